#include "lib/beep.h"

#include <memory>
#include <mutex>
#include <utility>

namespace lib {
namespace {

std::mutex sink_mutex;
std::shared_ptr<const BeepSink> current_sink;

// No sound device: no tone, and no wait either. The callers are link and reader threads whose
// time belongs to the line (and the tick), not to a tone nobody hears.
void silent_tone(int /*frequency*/, int /*ms*/) {}

}  // namespace

void beep(int frequency, int ms) {
    std::shared_ptr<const BeepSink> sink;
    {
        std::lock_guard<std::mutex> g(sink_mutex);
        sink = current_sink;
    }
    if (sink)
        (*sink)(frequency, ms);
    else
        silent_tone(frequency, ms);
}

BeepSink set_beep_sink(BeepSink sink) {
    std::lock_guard<std::mutex> g(sink_mutex);
    BeepSink previous = current_sink ? *current_sink : BeepSink{};
    current_sink = sink ? std::make_shared<const BeepSink>(std::move(sink)) : nullptr;
    return previous;
}

}  // namespace lib
