// Plays the mixer through a PulseAudio server (or PipeWire's service for PulseAudio clients), the sound output of a
// player's desktop, mixing each piece when the server asks for it.
//
// Why not SDL's driver for PulseAudio: it asks for a stream as long as its buffer (512 frames, 11.6 ms) and leaves
// the size of the requests to the server, which then asks for a quarter of it at a time; SDL's thread wakes for each
// request, and the sound it mixed for the whole buffer waits in it until the server has taken the last quarter.
// Here the server is asked for requests of a size the sink names and each is mixed when it comes: while the game
// needs its sounds at once (SetResponsive) fewer than half the wake-ups and a key tone heard sooner, and a sixth of
// them otherwise.
//
// Threads: the mix runs on libpulse's mainloop thread ("audio"). If the server goes away while the game runs, a
// thread of the sink's own keeps pulling the mixer at the output rate, unheard, so that sounds still end and their
// notifications still fire.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/audio.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace platform::audio {

class PulseSink final : public AudioSink {
public:
  // The size of the server's requests and the most it is asked to hold, its output's latency included. The server
  // keeps two requests' worth as a margin against a late answer and gives its output what is left (2.9 ms), so that
  // a piece mixed on request is heard at most `target - request` frames later; a sound started waits for the next
  // request besides.
  struct Buffering {
    std::uint32_t requestFrames;
    std::uint32_t targetFrames;
  };
  // While responsive: a wake-up every 5.8 ms; a sound is heard 9-17 ms after its start.
  static constexpr Buffering kResponsive{256, 768};
  // Otherwise: a request every 23.2 ms; a sound is heard 26-52 ms after its start. (The server also tells when it
  // has played each piece, another wake-up, which while responsive comes with the next request.)
  static constexpr Buffering kRelaxed{1024, 2304};

  // Null with a reason in *error when no server answers within `answerLimitMs` (the caller then tries another
  // output). A server is never started for the game.
  static std::unique_ptr<PulseSink> Open(Mixer& mixer, std::string* error, std::uint32_t answerLimitMs = 3000);
  ~PulseSink() override;
  PulseSink(const PulseSink&) = delete;
  PulseSink& operator=(const PulseSink&) = delete;

  // What the server holds when it asks for a piece, by the stream's settings.
  std::uint32_t LatencyFrames() const override { return latencyFrames_; }
  // The new settings hold from the server's next request; going responsive, the sound already held plays out first.
  void SetResponsive(bool responsive) override;

private:
  explicit PulseSink(Mixer& mixer) : mixer_(mixer) {}
  bool Connect(std::string& why, std::uint32_t answerLimitMs);
  bool StartStream(std::string& why, std::uint32_t answerLimitMs);
  void Fill(std::size_t bytes);
  std::uint32_t HeldFrames();
  void Lost();
  void PullUnheard();

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWritable(pa_stream* stream, std::size_t bytes, void* self);

  Mixer& mixer_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::atomic<std::uint32_t> latencyFrames_{0};
  bool playing_ = false;  // the stream came up (under the main loop's lock)
  bool responsive_ = false;  // under the main loop's lock
  std::atomic<bool> lost_{false};
  std::atomic<bool> closing_{false};
  std::thread unheard_;  // pulls the mixer after the server went away
};

}  // namespace platform::audio
