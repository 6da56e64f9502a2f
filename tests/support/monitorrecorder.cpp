#include "support/monitorrecorder.h"

#include <pulse/pulseaudio.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

std::int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);  // libpulse's clock too
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t FramesNs(std::int64_t frames) { return frames * 1'000'000'000 / MonitorRecorder::kRate; }

constexpr std::int64_t kTimingEveryNs = 20'000'000;

// A piece's first frame and when it was heard.
struct Mark {
  std::int64_t frame;
  std::int64_t heardNs;
};

}  // namespace

struct MonitorRecorder::Impl {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  bool timed = false;
  std::string why;
  std::int64_t readyNs = 0;
  std::int64_t lastTimingNs = 0;  // on the loop thread
  mutable std::mutex lock;
  std::vector<std::int16_t> samples;  // guarded by lock, as everything below
  std::int64_t soundFrames = 0;
  std::int64_t firstSoundNs = 0;
  std::int64_t lostFrames = 0;
  std::vector<Mark> marks;

  static void Signal(pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0); }
  static void StreamSignal(pa_stream*, void* self) { pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0); }
  static void OnRead(pa_stream* stream, std::size_t, void* self) {
    auto* r = static_cast<Impl*>(self);
    // Fresh timing reports keep the heard times from drifting after the sink's output ran dry.
    if (const std::int64_t now = NowNs(); r->timed && now - r->lastTimingNs > kTimingEveryNs) {
      r->lastTimingNs = now;
      if (pa_operation* o = pa_stream_update_timing_info(stream, nullptr, nullptr)) pa_operation_unref(o);
    }
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
      r->Take(stream, static_cast<const std::int16_t*>(data), bytes / 2);
      pa_stream_drop(stream);
    }
  }
  // A hole in the stream (no data) is silence the recorder did not get: it is kept as silence.
  void Take(pa_stream* stream, const std::int16_t* s, std::size_t count) {
    pa_usec_t usec = 0;
    int negative = 0;
    const bool known = timed && pa_stream_get_latency(stream, &usec, &negative) == 0;
    const std::int64_t now = NowNs();
    const std::lock_guard hold(lock);
    const auto first = static_cast<std::int64_t>(samples.size() / 2);
    // The piece's first frame is heard `usec` from now when the latency is negative (a monitor's), `usec` ago else.
    if (known) marks.push_back({first, now + (negative != 0 ? 1 : -1) * static_cast<std::int64_t>(usec) * 1000});
    if (s == nullptr) {
      samples.resize(samples.size() + count, 0);
      lostFrames += static_cast<std::int64_t>(count / 2);
      return;
    }
    samples.insert(samples.end(), s, s + count);
    const std::int64_t sounding = SoundingFrames(s, count);
    if (firstSoundNs == 0 && sounding > 0) firstSoundNs = now;
    soundFrames += sounding;
  }
  static std::int64_t SoundingFrames(const std::int16_t* s, std::size_t count) {
    std::int64_t n = 0;
    for (std::size_t i = 0; i + 1 < count; i += 2) n += s[i] != 0 || s[i + 1] != 0 ? 1 : 0;
    return n;
  }
};

MonitorRecorder::MonitorRecorder(const std::string& server, const std::string& source)
    : MonitorRecorder(server, source, Options{}) {}

MonitorRecorder::MonitorRecorder(const std::string& server, const std::string& source, const Options& options)
    : impl_(std::make_unique<Impl>()) {
  Impl& r = *impl_;
  r.timed = options.timed;
  r.samples.reserve(static_cast<std::size_t>(kRate) * 2 * 60);
  r.loop = pa_threaded_mainloop_new();
  r.context = pa_context_new(pa_threaded_mainloop_get_api(r.loop), "monitor recorder");
  pa_context_set_state_callback(r.context, &Impl::Signal, &r);
  pa_context_connect(r.context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
  pa_threaded_mainloop_start(r.loop);
  pa_threaded_mainloop_lock(r.loop);
  while (PA_CONTEXT_IS_GOOD(pa_context_get_state(r.context)) && pa_context_get_state(r.context) != PA_CONTEXT_READY)
    pa_threaded_mainloop_wait(r.loop);
  if (pa_context_get_state(r.context) != PA_CONTEXT_READY) {
    r.why = "cannot connect to " + server + ": " + pa_strerror(pa_context_errno(r.context));
  } else {
    const pa_sample_spec spec{PA_SAMPLE_S16NE, kRate, 2};
    r.stream = pa_stream_new(r.context, "monitor", &spec, nullptr);
    pa_stream_set_state_callback(r.stream, &Impl::StreamSignal, &r);
    pa_stream_set_read_callback(r.stream, &Impl::OnRead, &r);
    // Without a fragment size no latency is asked of the monitor; a latency asked of it is asked of the sink.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = options.fragmentFrames * 4;
    unsigned flags = options.timed ? PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE : 0;
    if (options.paceTheSink) flags |= PA_STREAM_ADJUST_LATENCY;
    pa_stream_connect_record(r.stream, source.c_str(), options.fragmentFrames > 0 ? &attr : nullptr,
                             static_cast<pa_stream_flags_t>(flags));
    while (PA_STREAM_IS_GOOD(pa_stream_get_state(r.stream)) && pa_stream_get_state(r.stream) != PA_STREAM_READY)
      pa_threaded_mainloop_wait(r.loop);
    if (pa_stream_get_state(r.stream) == PA_STREAM_READY)
      r.readyNs = NowNs();
    else
      r.why = "cannot record " + source + ": " + pa_strerror(pa_context_errno(r.context));
  }
  pa_threaded_mainloop_unlock(r.loop);
}

MonitorRecorder::~MonitorRecorder() {
  Impl& r = *impl_;
  pa_threaded_mainloop_lock(r.loop);
  if (r.stream != nullptr) {
    pa_stream_set_read_callback(r.stream, nullptr, nullptr);
    pa_stream_set_state_callback(r.stream, nullptr, nullptr);
    pa_stream_disconnect(r.stream);
    pa_stream_unref(r.stream);
  }
  pa_context_set_state_callback(r.context, nullptr, nullptr);
  pa_context_disconnect(r.context);
  pa_context_unref(r.context);
  pa_threaded_mainloop_unlock(r.loop);
  pa_threaded_mainloop_stop(r.loop);
  pa_threaded_mainloop_free(r.loop);
}

const std::string& MonitorRecorder::Why() const { return impl_->why; }
std::int64_t MonitorRecorder::ReadyNs() const { return impl_->readyNs; }

std::int64_t MonitorRecorder::Frames() const {
  const std::lock_guard hold(impl_->lock);
  return static_cast<std::int64_t>(impl_->samples.size() / 2);
}

std::int64_t MonitorRecorder::SoundFrames() const {
  const std::lock_guard hold(impl_->lock);
  return impl_->soundFrames;
}

std::int64_t MonitorRecorder::FirstSoundArrivalNs() const {
  const std::lock_guard hold(impl_->lock);
  return impl_->firstSoundNs;
}

std::int64_t MonitorRecorder::LostFrames() const {
  const std::lock_guard hold(impl_->lock);
  return impl_->lostFrames;
}

std::vector<std::int16_t> MonitorRecorder::Samples() const {
  const std::lock_guard hold(impl_->lock);
  return impl_->samples;
}

std::int64_t MonitorRecorder::FrameAt(std::int64_t ns) const { return (ns - impl_->readyNs) * kRate / 1'000'000'000; }

std::optional<std::int64_t> MonitorRecorder::HeardNs(std::int64_t frame) const {
  const std::lock_guard hold(impl_->lock);
  const std::vector<Mark>& marks = impl_->marks;
  const auto after = std::upper_bound(marks.begin(), marks.end(), frame,
                                      [](std::int64_t f, const Mark& m) { return f < m.frame; });
  if (after == marks.begin()) return std::nullopt;
  const Mark& m = *(after - 1);
  return m.heardNs + FramesNs(frame - m.frame);
}

std::vector<std::int64_t> HeardOnsetFrames(const MonitorRecorder& recorder, int loud, std::uint32_t silentFrames) {
  const std::vector<std::int16_t> samples = recorder.Samples();
  std::vector<std::int64_t> onsets;
  std::uint32_t silent = 0;
  for (std::size_t f = 0; f < samples.size() / 2; ++f) {
    if (std::abs(samples[2 * f]) < loud) {
      ++silent;
      continue;
    }
    if (silent >= silentFrames) onsets.push_back(static_cast<std::int64_t>(f));
    silent = 0;
  }
  return onsets;
}

std::vector<std::int64_t> HeardOnsets(const MonitorRecorder& recorder, int loud, std::uint32_t silentFrames) {
  std::vector<std::int64_t> onsets;
  for (const std::int64_t frame : HeardOnsetFrames(recorder, loud, silentFrames))
    if (const auto heard = recorder.HeardNs(frame)) onsets.push_back(*heard);
  return onsets;
}

std::vector<double> LatenciesMs(const std::vector<std::int64_t>& starts, const std::vector<std::int64_t>& onsets) {
  std::vector<double> ms;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::int64_t next = i + 1 < starts.size() ? starts[i + 1] : starts[i] + 1'000'000'000;
    const auto heard = std::find_if(onsets.begin(), onsets.end(), [&](std::int64_t t) { return t >= starts[i]; });
    if (heard != onsets.end() && *heard < next) ms.push_back(static_cast<double>(*heard - starts[i]) / 1e6);
  }
  return ms;
}
