// The sound output's test hook: opens a PulseSink whose opening a test steps through (a call once the opening has
// given up) and whose attempts in the background wait as long as the test says; takes its mixing thread's real-time
// priority.
#pragma once

#include <sched.h>

#include <memory>
#include <string>

#include "platform/pulsesink.h"

namespace platform::audio {

class PulseSinkTrial {
public:
  using Trial = PulseSink::Trial;
  static std::unique_ptr<PulseSink> Open(Mixer& mixer, std::string* error, std::uint32_t answerLimitMs,
                                         OutputWatcher watcher, Trial trial) {
    return PulseSink::Open(mixer, error, answerLimitMs, std::move(watcher), std::move(trial));
  }
  // Takes the real-time priority from the sink's mixing thread, as a machine that grants none would give it.
  static bool DropRealtime(const PulseSink& sink) {
    const sched_param ordinary{0};
    return sink.loopThreadId_ != 0 && sched_setscheduler(sink.loopThreadId_, SCHED_OTHER, &ordinary) == 0;
  }
};

}  // namespace platform::audio
