#include "lib/beep.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace lib {
namespace {

std::mutex sink_mutex;
std::shared_ptr<const BeepSink> current_sink;

void silent_tone(int /*frequency*/, int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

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
