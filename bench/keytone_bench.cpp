// What a player hears of a key tone's latency: the time from the tone's Play (what a key press in the music game
// does in its frame step) to the moment its first frame is heard, through a real sound server. The game's sound
// output plays into a PulseAudio null sink of the benchmark's own, and a recorder on the sink's monitor finds each
// tone's first frame; the server's timing reports tell when a recorded frame is heard (the monitor hands frames
// over before the sink plays them, and says how long before). Tones of 30 ms start 100-200 ms apart, at random
// times against the output's pulls, on silence.
//
// Outputs: the game's own choice on a desktop (its PulseAudio output) as the music game sets it (responsive) and
// as everywhere else (menus, the story), and SDL's PulseAudio driver (what the game plays through when
// SDL_AUDIODRIVER leaves the choice to SDL). Counters: mean, median, 90th percentile, least and largest latency in
// milliseconds, and the tones played and heard.
#include <benchmark/benchmark.h>

#include <pulse/pulseaudio.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/nullsoundserver.h"
#include "platform/audio.h"
#include "platform/mixer.h"

namespace {

using namespace platform::audio;

std::int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);  // libpulse's clock too
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Records the null sink's monitor and keeps the time each tone's first frame is heard: the first loud frame after at
// least 20 ms of silence.
class Recorder {
public:
  explicit Recorder(const std::string& server) {
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "keytone_bench");
    pa_context_set_state_callback(context_, &Recorder::Signal, this);
    pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_start(loop_);
    pa_threaded_mainloop_lock(loop_);
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && pa_context_get_state(context_) != PA_CONTEXT_READY)
      pa_threaded_mainloop_wait(loop_);
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
      const pa_sample_spec spec{PA_SAMPLE_S16NE, kOutputRate, 2};
      stream_ = pa_stream_new(context_, "monitor", &spec, nullptr);
      pa_stream_set_state_callback(stream_, &Recorder::StreamSignal, this);
      pa_stream_set_read_callback(stream_, &Recorder::OnRead, this);
      // No latency asked for: the recorder must not change the sink's.
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<std::uint32_t>(-1);
      attr.fragsize = 256 * 4;
      const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
      pa_stream_connect_record(stream_, NullSoundServer::kMonitor, &attr, flags);
      while (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) && pa_stream_get_state(stream_) != PA_STREAM_READY)
        pa_threaded_mainloop_wait(loop_);
      ok_ = pa_stream_get_state(stream_) == PA_STREAM_READY;
    }
    pa_threaded_mainloop_unlock(loop_);
  }
  ~Recorder() {
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  bool Ok() const { return ok_; }
  std::vector<std::int64_t> Onsets() const {
    const std::lock_guard hold(lock_);
    return onsets_;
  }

private:
  static void Signal(pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<Recorder*>(self)->loop_, 0); }
  static void StreamSignal(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Recorder*>(self)->loop_, 0);
  }
  static void OnRead(pa_stream* stream, std::size_t, void* self) {
    auto* r = static_cast<Recorder*>(self);
    // Fresh timing reports keep the heard times from drifting after the sink's output ran dry.
    if (const std::int64_t now = NowNs(); now - r->lastUpdate_ > 20'000'000) {
      r->lastUpdate_ = now;
      if (pa_operation* o = pa_stream_update_timing_info(stream, nullptr, nullptr)) pa_operation_unref(o);
    }
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
      pa_usec_t usec = 0;
      int negative = 0;
      const bool timed = pa_stream_get_latency(stream, &usec, &negative) == 0;
      // The first frame peeked is heard `usec` from now when the latency is negative (a monitor's), `usec` ago else.
      const std::int64_t firstHeard = NowNs() + (negative != 0 ? 1 : -1) * static_cast<std::int64_t>(usec) * 1000;
      const auto* samples = static_cast<const std::int16_t*>(data);
      for (std::size_t f = 0; data != nullptr && f < bytes / 4; ++f) r->Take(samples[2 * f], timed, firstHeard, f);
      pa_stream_drop(stream);
    }
  }
  void Take(std::int16_t left, bool timed, std::int64_t firstHeard, std::size_t frame) {
    constexpr int kLoud = 1000;
    constexpr std::uint32_t kSilentFrames = 882;  // 20 ms
    if (std::abs(left) < kLoud) {
      ++silent_;
      return;
    }
    if (silent_ >= kSilentFrames && timed) {
      const std::lock_guard hold(lock_);
      onsets_.push_back(firstHeard + FramesToNs(static_cast<std::int64_t>(frame)));
    }
    silent_ = 0;
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool ok_ = false;
  std::uint32_t silent_ = 0;
  std::int64_t lastUpdate_ = 0;
  mutable std::mutex lock_;
  std::vector<std::int64_t> onsets_;
};

// Each tone's latency: from its Play to the first onset heard after it (none when it was not heard before the next).
std::vector<double> Latencies(const std::vector<std::int64_t>& plays, const std::vector<std::int64_t>& onsets) {
  std::vector<double> ms;
  for (std::size_t i = 0; i < plays.size(); ++i) {
    const std::int64_t next = i + 1 < plays.size() ? plays[i + 1] : plays[i] + 1'000'000'000;
    const auto heard = std::find_if(onsets.begin(), onsets.end(), [&](std::int64_t t) { return t >= plays[i]; });
    if (heard != onsets.end() && *heard < next) ms.push_back(static_cast<double>(*heard - plays[i]) / 1e6);
  }
  return ms;
}

// `sdlDriver`: play through SDL's PulseAudio driver instead of the game's own choice; `responsive`: the output set as
// the music game sets it.
void BM_KeyToneHeard(benchmark::State& state, bool sdlDriver, bool responsive) {
  const NullSoundServer server;
  if (server.Server().empty()) return state.SkipWithError(server.Why().c_str());
  server.PlayThrough(sdlDriver);
  const Recorder recorder(server.Server());
  if (!recorder.Ok()) return state.SkipWithError("the sink's monitor cannot be recorded");
  Mixer mixer;
  std::string error;
  std::unique_ptr<AudioSink> output = OpenOutputSink(mixer, &error);
  if (!output) return state.SkipWithError(error.c_str());
  output->SetResponsive(responsive);
  // A 30 ms tone at a quarter of full scale, loud from its first frame.
  const VoiceFormat format{2, kOutputRate, 16};
  constexpr std::uint32_t kToneFrames = 1323;
  std::unique_ptr<Voice> tone = mixer.CreateVoice(format, kToneFrames * 4);
  std::vector<std::uint8_t> bytes(kToneFrames * 4);
  for (std::uint32_t f = 0; f < kToneFrames; ++f) {
    const auto v = static_cast<std::int16_t>((f / 50) % 2 == 0 ? 8000 : -8000);
    for (int c = 0; c < 2; ++c) {
      bytes[4 * f + 2 * c] = static_cast<std::uint8_t>(v & 0xFF);
      bytes[4 * f + 2 * c + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
  }
  tone->Write(0, bytes);
  // In the first seconds of the streams the monitor tells tones heard 100-250 ms late or misses them, on every
  // output alike, while the server settles its output.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::mt19937 random(44);
  std::vector<std::int64_t> plays;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(100'000 + random() % 100'000));
    tone->Stop();
    tone->SetCurrentPosition(0);
    plays.push_back(NowNs());
    tone->Play(false);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last tone is heard
  std::vector<double> ms = Latencies(plays, recorder.Onsets());
  output.reset();
  if (ms.empty()) return state.SkipWithError("no tone was heard");
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  state.counters["mean_ms"] = sum / static_cast<double>(ms.size());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
  state.counters["min_ms"] = ms.front();
  state.counters["max_ms"] = ms.back();
  state.counters["heard"] = static_cast<double>(ms.size());
  state.counters["played"] = static_cast<double>(plays.size());
}
BENCHMARK_CAPTURE(BM_KeyToneHeard, game_output_music_game, false, true)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeyToneHeard, game_output_elsewhere, false, false)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeyToneHeard, sdl_pulse_driver, true, true)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
