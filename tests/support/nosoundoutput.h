// A test's environment in which no sound output opens: no PulseAudio server where PULSE_SERVER points, and no device
// that SDL can open (ALSA knows no device, OSS and sndio find none, PipeWire has no socket). The old environment
// comes back when it ends.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "support/environment.h"
#include "support/tempdir.h"

class NoSoundOutput {
public:
  NoSoundOutput() {
    const std::string none = (dir_.path() / "none").string();
    std::ofstream(dir_.path() / "alsa.conf") << "\n";
    env_.Set("SDL_AUDIODRIVER", nullptr);
    env_.Set("PULSE_SERVER", ("unix:" + none).c_str());
    env_.Set("XDG_RUNTIME_DIR", dir_.path().c_str());
    env_.Set("ALSA_CONFIG_PATH", (dir_.path() / "alsa.conf").c_str());
    env_.Set("AUDIODEV", none.c_str());
    env_.Set("AUDIODEVICE", none.c_str());
  }

private:
  TempDir dir_;
  Environment env_;
};
