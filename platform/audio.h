// Sound output: a sink pulls mixed sound from the Mixer and hands it to whatever plays it. The SDL sink plays it
// on the default output device; the manual sink lets tests pump the mixer by hand, with no device and no real time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mixer.h"

namespace platform::audio {

// A change of the sound output that the player must be told of, with the reason in English (for standard error).
struct OutputNews {
  enum Kind {
    kUnavailable,  // opened without a device to play through: the mix runs unheard while it is tried again
    kLost,         // the device went away: the mix runs unheard while it is tried again
    kBack,         // the sound is heard again
  };
  Kind kind;
  std::string reason;
};
// Called on the output's own threads (or the opening one) when a change comes; it must not call into the sink. One of
// those threads mixes the sound in real time: the watcher does no I/O and takes no lock that may be held across I/O.
using OutputWatcher = std::function<void(const OutputNews&)>;

class AudioSink {
public:
  virtual ~AudioSink() = default;
  // Output frames the device holds, not yet heard, when the mixer is asked for more.
  virtual std::uint32_t LatencyFrames() const = 0;
  // Whether a sound started now must be heard at once (a music game's key tones) or may come a few tens of
  // milliseconds late (menus, music, the story): an output that can hold more sound ahead then wakes less often.
  // Outputs that hold a fixed amount ignore it. Not responsive when opened.
  virtual void SetResponsive(bool) {}
};

// Plays the mixer on the default output device at 44,100 Hz, signed 16-bit stereo; SDL converts when the device
// wants another format. The mixer runs in SDL's audio callback.
class SdlSink final : public AudioSink {
public:
  // Null with a reason in *error when there is no usable device (the caller can then run silent).
  static std::unique_ptr<SdlSink> Open(Mixer& mixer, std::string* error, std::uint16_t bufferFrames = 512);
  ~SdlSink() override;
  SdlSink(const SdlSink&) = delete;
  SdlSink& operator=(const SdlSink&) = delete;

  // The device buffer being played while the next one is mixed.
  std::uint32_t LatencyFrames() const override { return latencyFrames_; }

private:
  SdlSink(Mixer& mixer) : mixer_(mixer) {}
  static void Callback(void* self, std::uint8_t* stream, int bytes);

  Mixer& mixer_;
  std::uint32_t device_ = 0;
  std::uint32_t latencyFrames_ = 0;
};

// The game's sound output: a PulseAudio server's (a player's desktop, PipeWire's included) when one answers, else
// SDL's default device. SDL_AUDIODRIVER, when set, names SDL's driver and leaves PulseAudio to it. A PulseAudio
// server that takes the connection and does not answer is not tried through SDL (its ways to the server would hang
// as well): the output then plays unheard and tries the server again (PulseSink), with the reason in *error. Null
// with every output's reason in *error when none plays (the caller can then run silent). `watcher` hears of the
// output's changes from then on (outputs that cannot change never call it).
std::unique_ptr<AudioSink> OpenOutputSink(Mixer& mixer, std::string* error, OutputWatcher watcher = {});

// Mixes on request: each Pump mixes the next frames as if the device still held LatencyFrames before them. A Pump
// that comes later than the device's hold lasted after the one before finds the device run dry: what it mixes is
// heard from then on, after the hold, and the silence in between delays everything heard after it.
class ManualSink final : public AudioSink {
public:
  explicit ManualSink(Mixer& mixer, std::uint32_t latencyFrames = 0) : mixer_(mixer), latency_(latencyFrames) {}

  // Mixes `frames` frames; returns them as interleaved left/right samples.
  const std::vector<std::int16_t>& Pump(std::uint32_t frames);

  std::uint32_t LatencyFrames() const override { return latency_; }
  void SetLatencyFrames(std::uint32_t frames) { latency_ = frames; }

private:
  Mixer& mixer_;
  std::uint32_t latency_;
  std::vector<std::int16_t> output_;
};

}  // namespace platform::audio
