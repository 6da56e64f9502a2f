// The movie playing path on arbitrary bytes (held in a memory file, since the player opens a path): the first byte
// picks the pixel layout. Whatever opens plays with its sound through a mixer on a manual clock and a manual sound
// output: run from the start, pictures taken while the sound is heard a frame's time at a time, then run again from
// the middle. The decoding thread reads packets, decodes and resamples the sound into the voice and queues pictures
// meanwhile. Every picture taken must lie inside its pixels; large pictures are only opened, to keep each run short.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/audio.h"
#include "platform/mixer.h"
#include "platform/movie.h"
#include "platform/thread.h"

namespace {

namespace movie = platform::movie;

constexpr std::uint32_t kStepFrames = platform::audio::kOutputRate / 30;
constexpr int kSteps = 45;  // a second and a half of each run

void CheckFrame(const movie::Frame& frame) {
  if (frame.width <= 0 || frame.height <= 0 || frame.pitch <= 0 ||
      frame.pixels.size() < static_cast<std::size_t>(frame.pitch) * static_cast<std::size_t>(frame.height))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const int fd = memfd_create("movie_play_fuzz", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) std::abort();
  platform::thread::ManualClock wall, heard;
  platform::audio::Mixer mixer(heard);
  platform::audio::ManualSink sink(mixer);
  movie::Options options;
  options.layout = static_cast<movie::PixelLayout>(data[0] % 3);
  options.mixer = &mixer;
  options.clock = &wall;
  options.queueFrames = 2;
  options.decoderThreads = 1;
  auto m = movie::Movie::Open("/proc/self/fd/" + std::to_string(fd), options);
  if (m == nullptr) return 0;
  if (m->Width() <= 0 || m->Height() <= 0) std::abort();
  if (static_cast<std::int64_t>(m->Width()) * m->Height() > 256 * 256) return 0;
  for (const std::int64_t start : {std::int64_t{0}, m->DurationNs() / 2}) {
    if (!m->Run(start)) break;
    for (int step = 0; step < kSteps; ++step) {
      sink.Pump(kStepFrames);
      heard.AdvanceNs(platform::audio::FramesToNs(kStepFrames));
      wall.AdvanceNs(platform::audio::FramesToNs(kStepFrames));
      const movie::Poll poll = m->TakeFrame();
      if (poll == movie::Poll::End) break;
      if (poll == movie::Poll::Frame) CheckFrame(m->Current());
    }
    m->Stop();
  }
  m.reset();  // the voice goes before the mixer
  return 0;
}
