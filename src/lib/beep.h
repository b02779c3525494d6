#pragma once

#include <functional>

namespace lib {

// A short tone. The program beeps on link errors and port openings; no sound library is linked,
// so the default sink is silent but keeps the tone's duration (a real tone blocks the caller
// for that long, and the total-gas reader's retry pace counts on it). Tests swap in a recorder.
void beep(int frequency, int ms);

using BeepSink = std::function<void(int frequency, int ms)>;
// Installs a sink (an empty one restores the default) and returns the previous one.
BeepSink set_beep_sink(BeepSink sink);

}  // namespace lib
