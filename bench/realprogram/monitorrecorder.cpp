#include "monitorrecorder.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <mutex>

#include "cpusample.h"

struct MonitorRecorder::Impl {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::string why;
  std::int64_t readyNs = 0;
  mutable std::mutex lock;
  std::vector<std::int16_t> samples;  // guarded by lock
  std::int64_t firstSoundNs = 0;       // guarded by lock
  std::int64_t lostFrames = 0;         // guarded by lock

  static void Signal(pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0); }
  static void StreamSignal(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
  }
  static void OnRead(pa_stream* stream, std::size_t, void* self) {
    auto* r = static_cast<Impl*>(self);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
      {
        const std::lock_guard hold(r->lock);
        const auto* s = static_cast<const std::int16_t*>(data);
        // A hole in the stream (data == nullptr) is silence the recorder did not get: it is kept as silence.
        if (s != nullptr) {
          r->samples.insert(r->samples.end(), s, s + bytes / 2);
          if (r->firstSoundNs == 0 && std::any_of(s, s + bytes / 2, [](std::int16_t v) { return v != 0; }))
            r->firstSoundNs = MonotonicNs();
        } else {
          r->samples.resize(r->samples.size() + bytes / 2, 0);
          r->lostFrames += static_cast<std::int64_t>(bytes / 4);
        }
      }
      pa_stream_drop(stream);
    }
  }
};

MonitorRecorder::MonitorRecorder(const std::string& server, const std::string& source, std::uint32_t fragmentFrames)
    : impl_(std::make_unique<Impl>()) {
  Impl& r = *impl_;
  r.samples.reserve(static_cast<std::size_t>(kRate) * 2 * 60);
  r.loop = pa_threaded_mainloop_new();
  r.context = pa_context_new(pa_threaded_mainloop_get_api(r.loop), "heard_sound monitor");
  pa_context_set_state_callback(r.context, &Impl::Signal, &r);
  pa_context_connect(r.context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
  pa_threaded_mainloop_start(r.loop);
  pa_threaded_mainloop_lock(r.loop);
  while (PA_CONTEXT_IS_GOOD(pa_context_get_state(r.context)) && pa_context_get_state(r.context) != PA_CONTEXT_READY)
    pa_threaded_mainloop_wait(r.loop);
  if (pa_context_get_state(r.context) != PA_CONTEXT_READY) {
    r.why = std::string("cannot connect to ") + server + ": " + pa_strerror(pa_context_errno(r.context));
  } else {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
    r.stream = pa_stream_new(r.context, "monitor", &spec, nullptr);
    pa_stream_set_state_callback(r.stream, &Impl::StreamSignal, &r);
    pa_stream_set_read_callback(r.stream, &Impl::OnRead, &r);
    // Without a fragment size no latency is asked of the monitor, which would ask it of the sink.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = fragmentFrames * 4;
    pa_stream_connect_record(r.stream, source.c_str(), fragmentFrames > 0 ? &attr : nullptr,
                             fragmentFrames > 0 ? PA_STREAM_ADJUST_LATENCY : PA_STREAM_NOFLAGS);
    while (PA_STREAM_IS_GOOD(pa_stream_get_state(r.stream)) && pa_stream_get_state(r.stream) != PA_STREAM_READY)
      pa_threaded_mainloop_wait(r.loop);
    if (pa_stream_get_state(r.stream) == PA_STREAM_READY)
      r.readyNs = MonotonicNs();
    else
      r.why = "cannot record " + source + ": " + pa_strerror(pa_context_errno(r.context));
  }
  pa_threaded_mainloop_unlock(r.loop);
}

MonitorRecorder::~MonitorRecorder() {
  Impl& r = *impl_;
  pa_threaded_mainloop_lock(r.loop);
  if (r.stream != nullptr) {
    pa_stream_disconnect(r.stream);
    pa_stream_unref(r.stream);
  }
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

std::int64_t MonitorRecorder::FrameAt(std::int64_t ns) const {
  return (ns - impl_->readyNs) * kRate / 1'000'000'000;
}
