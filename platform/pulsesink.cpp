#include "platform/pulsesink.h"

#include <SDL.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace platform::audio {
namespace {

constexpr std::size_t kFrameBytes = 4;  // signed 16-bit stereo
// The lowest real-time priority: above every thread of the desktop's ordinary programs (and the busy ones), below
// the sound server's own threads.
constexpr int kRealtimePriority = 1;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

// Holds the main loop's lock for a scope.
class LoopHold {
public:
  explicit LoopHold(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopHold() { pa_threaded_mainloop_unlock(loop_); }
  LoopHold(const LoopHold&) = delete;
  LoopHold& operator=(const LoopHold&) = delete;

private:
  pa_threaded_mainloop* loop_;
};

pa_buffer_attr Attributes(std::uint32_t targetBytes, std::uint32_t requestBytes) {
  pa_buffer_attr attr{};
  attr.maxlength = attr.prebuf = attr.fragsize = static_cast<std::uint32_t>(-1);  // the server's choice
  attr.tlength = targetBytes;
  attr.minreq = requestBytes;
  return attr;
}

pa_buffer_attr Attributes(const PulseSink::Buffering& b, std::uint32_t growth) {
  constexpr auto kBytes = static_cast<std::uint32_t>(kFrameBytes);
  return Attributes((b.targetFrames + growth) * kBytes, b.requestFrames * kBytes);
}

std::string ContextError(const char* what, pa_context* context) {
  return std::string(what) + ": " + pa_strerror(pa_context_errno(context));
}

// A timing report now, ahead of the periodic ones.
void RequestTiming(pa_stream* stream) {
  if (pa_operation* o = pa_stream_update_timing_info(stream, nullptr, nullptr)) pa_operation_unref(o);
}

// A context that hands the server its sound inline rather than in shared memory. A piece in shared memory is handed
// back by a message of its own once the server has played it, and that message comes just after the server's next
// request: the mixing thread, real-time, takes the request at once and is asleep again when the message wakes it,
// twice a request. Inline, the sound is copied (a few KiB a request) and nothing comes back.
pa_context* NewContext(pa_mainloop_api* api) {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_CONTEXT_FORCE_DISABLE_SHM, "1");
  pa_context* context = pa_context_new_with_proplist(api, "qorm", properties);
  pa_proplist_free(properties);
  return context;
}

// Whether a thread (0: the calling one) runs at a real-time priority now.
bool RunsRealtime(pid_t thread = 0) {
  const int policy = sched_getscheduler(thread);
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

bool Failed(pa_context* context) { return context == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }
bool Failed(pa_stream* stream) { return stream != nullptr && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); }

}  // namespace

std::unique_ptr<PulseSink> PulseSink::Open(Mixer& mixer, std::string* error, std::uint32_t answerLimitMs,
                                           OutputWatcher watcher, Trial trial) {
  std::unique_ptr<PulseSink> sink(new PulseSink(mixer, std::move(watcher), trial.attemptLimitMs));
  std::string why;
  Answer answer = Answer::kRefused;
  if (sink->StartLoop(why)) {
    LoopHold hold(sink->loop_);
    sink->StartAttempt();
    answer = sink->AwaitFirstAnswer(why, answerLimitMs);
    // Still under the lock: a server that answers now is seen by the loop thread only once the sink is unheard and
    // has told so, and it then marks the sink heard and tells that.
    if (answer == Answer::kSilent) {
      if (trial.gaveUp) trial.gaveUp();
      sink->GoUnheard(State::kOpening, OutputNews::kUnavailable, why);
    }
  }
  if (answer == Answer::kPlays) {
    sink->AskForRealtime();
    return sink;
  }
  if (error != nullptr) *error = why;
  return answer == Answer::kRefused ? nullptr : std::move(sink);
}

bool PulseSink::StartLoop(std::string& why) {
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  if (loop == nullptr) {
    why = "cannot make the PulseAudio main loop";
    return false;
  }
  pa_threaded_mainloop_set_name(loop, "audio");
  // The first thing the loop thread does.
  pa_mainloop_api_once(
      pa_threaded_mainloop_get_api(loop),
      [](pa_mainloop_api*, void* self) {
        auto* sink = static_cast<PulseSink*>(self);
        sink->loopThreadId_ = gettid();
        const sched_param param{kRealtimePriority};
        sink->realtime_ = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
      },
      this);
  if (pa_threaded_mainloop_start(loop) < 0) {
    pa_threaded_mainloop_free(loop);
    why = "cannot start the PulseAudio main loop";
    return false;
  }
  loop_ = loop;
  keeper_ = std::thread([this] { Keep(); });
  return true;
}

// On the opening thread, once the stream plays: unless the main loop thread got real-time scheduling by itself,
// RealtimeKit is asked for it. SDL asks over D-Bus; only where SDL's video runs in this process (on this thread),
// which has set D-Bus up already. A refusal is quiet: the sink plays as before.
void PulseSink::AskForRealtime() {
  if (realtime_ || loopThreadId_ == 0 || SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  realtime_ = true;
  SDL_LinuxSetThreadPriorityAndPolicy(loopThreadId_, SDL_THREAD_PRIORITY_LOW, SCHED_RR);
}

// Under the main loop's lock: lets the attempt before go and connects anew; its outcome comes to the callbacks.
void PulseSink::StartAttempt() {
  DropAttempt();
  attemptStartMs_ = NowMs();
  failure_.clear();
  context_ = NewContext(pa_threaded_mainloop_get_api(loop_));
  if (context_ == nullptr) {
    failure_ = "cannot make the PulseAudio context";
    return;
  }
  pa_context_set_state_callback(context_, &PulseSink::OnContextState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    failure_ = ContextError("no PulseAudio server", context_);
}

// Under the main loop's lock.
void PulseSink::DropAttempt() {
  if (stream_ != nullptr) {
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
}

// Under the main loop's lock: waits until the stream plays, the attempt fails, or the limit passes.
PulseSink::Answer PulseSink::AwaitFirstAnswer(std::string& why, std::uint32_t answerLimitMs) {
  if (!failure_.empty()) {
    why = failure_;
    return Answer::kRefused;
  }
  const AnswerLimit limit(loop_, context_, answerLimitMs);
  while (!everHeard_) {
    if (!failure_.empty()) {
      why = failure_;
      return Answer::kRefused;
    }
    if (limit.Passed()) {
      why = "the PulseAudio server did not answer within " + std::to_string(answerLimitMs) +
            " ms; the game goes on without sound and tries again";
      return Answer::kSilent;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  return Answer::kPlays;
}

// Under the main loop's lock, once the server has answered.
void PulseSink::StartStream() {
  const pa_sample_spec spec{PA_SAMPLE_S16NE, kOutputRate, 2};
  stream_ = pa_stream_new(context_, "game sound", &spec, nullptr);
  if (stream_ == nullptr) {
    failure_ = ContextError("cannot make a PulseAudio stream", context_);
    return;
  }
  pa_stream_set_state_callback(stream_, &PulseSink::OnStreamState, this);
  pa_stream_set_write_callback(stream_, &PulseSink::OnWritable, this);
  pa_stream_set_underflow_callback(stream_, &PulseSink::OnUnderflow, this);
  pa_stream_set_started_callback(stream_, &PulseSink::OnStarted, this);
  const Buffering& b = responsive_ ? kResponsive : kRelaxed;
  const pa_buffer_attr attr = Attributes(b, growth_[responsive_ ? 1 : 0]);
  streamTargetBytes_ = attr.tlength;
  streamRequestBytes_ = attr.minreq;
  // The server sets its output's latency after what the stream asks for as a whole; the timing reports let the
  // mix know what it holds. The played time between reports is interpolated, and a report may take it back: a
  // server held up (stopped, or starved of its core) played less than the interpolation assumed, and what it still
  // holds is heard later.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC);
  if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
    failure_ = ContextError("cannot play through PulseAudio", context_);
}

// Under the main loop's lock: the current settings, with what underflows added, for the stream and LatencyFrames.
void PulseSink::ApplyBuffering() {
  const Buffering& b = responsive_ ? kResponsive : kRelaxed;
  const std::uint32_t growth = growth_[responsive_ ? 1 : 0];
  latencyFrames_ = b.targetFrames + growth - b.requestFrames;
  if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
  const StreamChange change = PlanChange(b, growth, streamTargetBytes_, streamRequestBytes_);
  if (change.send) ChangeStream(change);
}

// The server's output takes the hold it gets from a change at once, from what the stream holds, while the piece the
// server asks for after the change comes a wake-up later: asked to hold more, the output would play the stream dry,
// count an underflow and grow the target for good. So what the new target holds beyond the old one goes ahead of
// the change, in order on the same connection; the server then asks for less.
PulseSink::StreamChange PulseSink::PlanChange(const Buffering& b, std::uint32_t growthFrames,
                                              std::uint32_t streamTargetBytes, std::uint32_t streamRequestBytes) {
  const pa_buffer_attr attr = Attributes(b, growthFrames);
  StreamChange change{.targetBytes = attr.tlength, .requestBytes = attr.minreq};
  change.send = attr.tlength != streamTargetBytes || attr.minreq != streamRequestBytes;
  if (change.send && attr.tlength > streamTargetBytes) change.aheadBytes = attr.tlength - streamTargetBytes;
  return change;
}

// Under the main loop's lock: every change of a playing stream's settings goes through here (see PlanChange).
void PulseSink::ChangeStream(const StreamChange& change) {
  if (change.aheadBytes > 0) Fill(change.aheadBytes);
  const pa_buffer_attr attr = Attributes(change.targetBytes, change.requestBytes);
  if (pa_operation* o = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr)) pa_operation_unref(o);
  streamTargetBytes_ = change.targetBytes;
  streamRequestBytes_ = change.requestBytes;
}

void PulseSink::SetResponsive(bool responsive) {
  LoopHold hold(loop_);
  if (responsive == responsive_) return;
  responsive_ = responsive;
  ApplyBuffering();
}

bool PulseSink::MixesInRealtime() const {
  const pid_t thread = loopThreadId_.load();
  return thread != 0 && RunsRealtime(thread);
}

bool PulseSink::Heard() const {
  const std::lock_guard hold(keeperLock_);
  return state_ == State::kHeard;
}

PulseSink::~PulseSink() {
  {
    const std::lock_guard hold(keeperLock_);
    state_ = State::kClosing;
  }
  keeperWake_.notify_all();
  if (keeper_.joinable()) keeper_.join();
  if (loop_ == nullptr) return;
  {
    LoopHold hold(loop_);
    DropAttempt();
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void PulseSink::OnContextState(pa_context* context, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: sink->StartStream(); break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
      const std::string why = ContextError("lost the PulseAudio server", context);
      if (sink->failure_.empty()) sink->failure_ = ContextError("no PulseAudio server", context);
      sink->Lost(why);
      break;
    }
    default: break;
  }
  pa_threaded_mainloop_signal(sink->loop_, 0);
}

void PulseSink::OnStreamState(pa_stream* stream, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: sink->MarkHeard(); break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED: {
      const std::string why = ContextError("the PulseAudio server ended the stream", sink->context_);
      if (sink->failure_.empty()) sink->failure_ = ContextError("cannot play through PulseAudio", sink->context_);
      sink->Lost(why);
      break;
    }
    default: break;
  }
  pa_threaded_mainloop_signal(sink->loop_, 0);
}

void PulseSink::OnWritable(pa_stream*, std::size_t bytes, void* self) { static_cast<PulseSink*>(self)->Fill(bytes); }

// The server played all it held and waited for more: it is asked to hold one request more from now on, and for a
// timing report, so that the mix after the dry spell knows what is held from the server's own count. The music
// game's bound depends on whether this thread runs real-time now (RealtimeKit may have granted it since the start).
void PulseSink::OnUnderflow(pa_stream* stream, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  RequestTiming(stream);
  const Buffering& b = !sink->responsive_ ? kRelaxed : RunsRealtime() ? kResponsive : kResponsiveUnscheduled;
  std::uint32_t& growth = sink->growth_[sink->responsive_ ? 1 : 0];
  if (b.targetFrames + growth + b.requestFrames > b.mostTargetFrames) return;
  growth += b.requestFrames;
  sink->ApplyBuffering();
}

// The server plays the stream again after a dry spell (or for the first time): it is asked for a timing report.
void PulseSink::OnStarted(pa_stream* stream, void*) { RequestTiming(stream); }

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

// On the main loop thread, before the stream's first request: the keeper stops pulling.
void PulseSink::MarkHeard() {
  ApplyBuffering();
  State was;
  {
    const std::lock_guard hold(keeperLock_);
    was = state_;
    if (was == State::kClosing) return;
    state_ = State::kHeard;
  }
  everHeard_ = true;
  if (was == State::kUnheard) Tell(OutputNews::kBack, "playing through the PulseAudio server again");
}

// The server went away (or ended the stream) while it played: the mix goes on unheard.
void PulseSink::Lost(const std::string& reason) {
  GoUnheard(State::kHeard, OutputNews::kLost, reason + "; the game goes on without sound and tries again");
}

// Under the main loop's lock: from `from` only, the keeper pulls the mixer from now on, and the watcher is told.
void PulseSink::GoUnheard(State from, OutputNews::Kind kind, const std::string& reason) {
  {
    const std::lock_guard hold(keeperLock_);
    if (state_ != from) return;
    state_ = State::kUnheard;
  }
  keeperWake_.notify_all();
  Tell(kind, reason);
}

void PulseSink::Tell(OutputNews::Kind kind, const std::string& reason) {
  if (watcher_) watcher_(OutputNews{kind, reason});
}

// The keeper thread: while unheard, pulls the mixer at the output rate and tries the server again.
void PulseSink::Keep() {
  constexpr std::uint32_t kFrames = kResponsive.requestFrames;
  std::vector<std::int16_t> scratch(static_cast<std::size_t>(kFrames) * 2);
  std::unique_lock hold(keeperLock_);
  for (;;) {
    keeperWake_.wait(hold, [&] { return state_ == State::kUnheard || state_ == State::kClosing; });
    auto next = std::chrono::steady_clock::now();
    while (state_ == State::kUnheard) {
      mixer_.Mix(scratch.data(), kFrames, 0);
      // A keeper held up for long (a suspended machine) goes on from now rather than catching up.
      next = std::max(next, std::chrono::steady_clock::now() - std::chrono::milliseconds(100)) +
             std::chrono::nanoseconds(FramesToNs(kFrames));
      hold.unlock();
      RetryIfDue(NowMs());
      hold.lock();
      keeperWake_.wait_until(hold, next, [&] { return state_ == State::kClosing; });
    }
    if (state_ == State::kClosing) return;
  }
}

// On the keeper thread, without its lock: every kRetryMs, an attempt that failed or waited too long is given up and
// the server tried anew.
void PulseSink::RetryIfDue(std::int64_t nowMs) {
  LoopHold hold(loop_);
  if (nowMs - attemptStartMs_ < kRetryMs) return;
  {
    const std::lock_guard keeper(keeperLock_);
    if (state_ != State::kUnheard) return;
  }
  const bool waiting = !Failed(context_) && !Failed(stream_) && failure_.empty();
  if (waiting && nowMs - attemptStartMs_ < attemptLimitMs_) return;
  StartAttempt();
}

}  // namespace platform::audio
