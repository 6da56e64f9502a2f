#include "platform/pulsesink.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <vector>

namespace platform::audio {
namespace {

constexpr std::size_t kFrameBytes = 4;  // signed 16-bit stereo

// A time limit on the main loop, under its lock: once it has passed it wakes whoever waits on the loop, as a state
// change would.
class AnswerLimit {
public:
  AnswerLimit(pa_threaded_mainloop* loop, pa_context* context, std::uint32_t ms)
      : loop_(loop),
        event_(pa_context_rttime_new(context, pa_rtclock_now() + static_cast<pa_usec_t>(ms) * 1000, &Pass, this)) {}
  ~AnswerLimit() {
    if (event_ != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(event_);
  }
  AnswerLimit(const AnswerLimit&) = delete;
  AnswerLimit& operator=(const AnswerLimit&) = delete;
  bool Passed() const { return passed_; }

private:
  static void Pass(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* limit = static_cast<AnswerLimit*>(self);
    limit->passed_ = true;
    pa_threaded_mainloop_signal(limit->loop_, 0);
  }
  pa_threaded_mainloop* loop_;
  pa_time_event* event_;
  bool passed_ = false;
};

bool Refuse(std::string& why, std::string reason) {
  why = std::move(reason);
  return false;
}

pa_buffer_attr Attributes(const PulseSink::Buffering& b) {
  pa_buffer_attr attr{};
  attr.maxlength = attr.prebuf = attr.fragsize = static_cast<std::uint32_t>(-1);  // the server's choice
  attr.tlength = b.targetFrames * static_cast<std::uint32_t>(kFrameBytes);
  attr.minreq = b.requestFrames * static_cast<std::uint32_t>(kFrameBytes);
  return attr;
}

std::string ContextError(const char* what, pa_context* context) {
  return std::string(what) + ": " + pa_strerror(pa_context_errno(context));
}

}  // namespace

std::unique_ptr<PulseSink> PulseSink::Open(Mixer& mixer, std::string* error, std::uint32_t answerLimitMs) {
  std::unique_ptr<PulseSink> sink(new PulseSink(mixer));
  std::string why;
  if (sink->Connect(why, answerLimitMs)) return sink;
  if (error != nullptr) *error = why;
  return nullptr;
}

bool PulseSink::Connect(std::string& why, std::uint32_t answerLimitMs) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return Refuse(why, "cannot make the PulseAudio main loop");
  pa_threaded_mainloop_set_name(loop_, "audio");
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "qorm");
  if (context_ == nullptr) return Refuse(why, "cannot make the PulseAudio context");
  pa_context_set_state_callback(context_, &PulseSink::OnContextState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return Refuse(why, ContextError("no PulseAudio server", context_));
  if (pa_threaded_mainloop_start(loop_) < 0) return Refuse(why, "cannot start the PulseAudio main loop");
  pa_threaded_mainloop_lock(loop_);
  const bool playing = StartStream(why, answerLimitMs);
  pa_threaded_mainloop_unlock(loop_);
  return playing;
}

// Under the main loop's lock: once the server has answered, asks it for the stream and waits until it plays.
bool PulseSink::StartStream(std::string& why, std::uint32_t answerLimitMs) {
  const AnswerLimit limit(loop_, context_, answerLimitMs);
  // Waits for `ready` while `good` holds and the limit has not passed.
  auto await = [&](auto state, auto ready, auto good, const char* failure) {
    for (auto now = state(); now != ready; now = state()) {
      if (!good(now)) return Refuse(why, ContextError(failure, context_));
      if (limit.Passed()) return Refuse(why, "the PulseAudio server did not answer");
      pa_threaded_mainloop_wait(loop_);
    }
    return true;
  };
  if (!await([&] { return pa_context_get_state(context_); }, PA_CONTEXT_READY,
             [](pa_context_state_t s) { return PA_CONTEXT_IS_GOOD(s); }, "no PulseAudio server"))
    return false;
  const pa_sample_spec spec{PA_SAMPLE_S16NE, kOutputRate, 2};
  stream_ = pa_stream_new(context_, "game sound", &spec, nullptr);
  if (stream_ == nullptr) return Refuse(why, ContextError("cannot make a PulseAudio stream", context_));
  pa_stream_set_state_callback(stream_, &PulseSink::OnStreamState, this);
  pa_stream_set_write_callback(stream_, &PulseSink::OnWritable, this);
  const pa_buffer_attr attr = Attributes(kRelaxed);
  // The server sets its output's latency after what the stream asks for as a whole; the timing reports let the
  // mix know what it holds.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
    return Refuse(why, ContextError("cannot play through PulseAudio", context_));
  if (!await([&] { return pa_stream_get_state(stream_); }, PA_STREAM_READY,
             [](pa_stream_state_t s) { return PA_STREAM_IS_GOOD(s); }, "cannot play through PulseAudio"))
    return false;
  playing_ = true;
  latencyFrames_ = kRelaxed.targetFrames - kRelaxed.requestFrames;
  return true;
}

void PulseSink::SetResponsive(bool responsive) {
  pa_threaded_mainloop_lock(loop_);
  if (playing_ && !lost_ && responsive != responsive_) {
    responsive_ = responsive;
    const Buffering& b = responsive ? kResponsive : kRelaxed;
    const pa_buffer_attr attr = Attributes(b);
    if (pa_operation* o = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr)) pa_operation_unref(o);
    latencyFrames_ = b.targetFrames - b.requestFrames;
  }
  pa_threaded_mainloop_unlock(loop_);
}

PulseSink::~PulseSink() {
  closing_ = true;
  if (loop_ != nullptr) {
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  if (unheard_.joinable()) unheard_.join();
}

void PulseSink::OnContextState(pa_context* context, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) sink->Lost();
  pa_threaded_mainloop_signal(sink->loop_, 0);
}

void PulseSink::OnStreamState(pa_stream* stream, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) sink->Lost();
  pa_threaded_mainloop_signal(sink->loop_, 0);
}

void PulseSink::OnWritable(pa_stream*, std::size_t bytes, void* self) { static_cast<PulseSink*>(self)->Fill(bytes); }

// Mixes what the server asked for straight into its memory.
void PulseSink::Fill(std::size_t bytes) {
  while (bytes >= kFrameBytes) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) return;
    size = std::min(size, bytes) / kFrameBytes * kFrameBytes;
    if (size == 0) {
      pa_stream_cancel_write(stream_);
      return;
    }
    const auto frames = static_cast<std::uint32_t>(size / kFrameBytes);
    mixer_.Mix(static_cast<std::int16_t*>(data), frames, HeldFrames());
    if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes -= size;
  }
}

// What the server holds not yet heard, its output's latency included, from its latest timing report; until the first
// report, what the stream's settings let it hold (LatencyFrames).
std::uint32_t PulseSink::HeldFrames() {
  pa_usec_t usec = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream_, &usec, &negative) < 0) return latencyFrames_.load();
  if (negative != 0) return 0;
  return static_cast<std::uint32_t>(usec * kOutputRate / 1'000'000);
}

// The server went away (or refused the stream while it played): the mix goes on unheard at the output rate.
void PulseSink::Lost() {
  if (!playing_ || lost_.exchange(true) || closing_) return;
  unheard_ = std::thread([this] { PullUnheard(); });
}

void PulseSink::PullUnheard() {
  constexpr std::uint32_t kFrames = kResponsive.requestFrames;
  std::vector<std::int16_t> scratch(static_cast<std::size_t>(kFrames) * 2);
  auto next = std::chrono::steady_clock::now();
  while (!closing_) {
    mixer_.Mix(scratch.data(), kFrames, 0);
    next += std::chrono::nanoseconds(FramesToNs(kFrames));
    std::this_thread::sleep_until(next);
  }
}

}  // namespace platform::audio
