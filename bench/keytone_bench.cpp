// What the sound output adds to a key tone's latency: the time from the tone's Play (what a key press in the music
// game does as the key comes in) to the moment its first frame is heard, through a real sound server (the key press
// at the X server to its tone heard, as a player meets it: heard_sound key-tone). The game's sound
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

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/monitorrecorder.h"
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

// `sdlDriver`: play through SDL's PulseAudio driver instead of the game's own choice; `responsive`: the output set as
// the music game sets it.
void BM_KeyToneHeard(benchmark::State& state, bool sdlDriver, bool responsive) {
  const NullSoundServer server;
  if (server.Server().empty()) return state.SkipWithError(server.Why().c_str());
  server.PlayThrough(sdlDriver);
  // Pieces of 256 frames, at the sink's own pace: the recorder must not change the sink's latency.
  const MonitorRecorder recorder(server.Server(), NullSoundServer::kMonitor, {.fragmentFrames = 256, .timed = true});
  if (!recorder.Why().empty()) return state.SkipWithError(recorder.Why().c_str());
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
  std::vector<double> ms = LatenciesMs(plays, HeardOnsets(recorder));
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
