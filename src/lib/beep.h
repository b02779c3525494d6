#pragma once

#include <functional>

namespace lib {

// A short tone. The program beeps on link errors and port openings; no sound library is linked,
// so the default sink is silent and returns at once (nothing may pace itself on a tone). Tests
// swap in a recorder.
void beep(int frequency, int ms);

using BeepSink = std::function<void(int frequency, int ms)>;
// Installs a sink (an empty one restores the default) and returns the previous one.
BeepSink set_beep_sink(BeepSink sink);

}  // namespace lib
