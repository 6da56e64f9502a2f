// The sound output's test hook: opens a PulseSink whose opening a test steps through (a call once the opening has
// given up) and whose attempts in the background wait as long as the test says.
#pragma once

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
};

}  // namespace platform::audio
