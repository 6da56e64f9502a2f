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
// A loaded desktop: the mixing thread asks for real-time scheduling (directly, else through RealtimeKit by SDL when
// the game runs SDL's video; refused quietly), and each time the server reports that the stream ran dry it is asked
// to hold one request more, up to a bound, for as long as the sink lives. A change of the stream's settings runs
// nothing dry: every one goes through ChangeStream, which first sends what the change takes from the stream.
// LatencyFrames follows what it holds, and the mixer's heard positions follow the server's timing reports, so what
// is held moves no note.
//
// A server that goes away, or does not answer: the mix goes on unheard at the output rate, so that sounds still end
// and their notifications still fire, and the server is tried again in the background every half second (an attempt
// that gets no answer is given up after a few seconds); once one plays, the sound is heard again. The watcher is told
// of each change.
//
// Threads and what they touch:
// - libpulse's main loop thread ("audio"): runs every libpulse callback, so the mix while heard (Fill), the underflow
//   growth, Lost and MarkHeard. `context_`, `stream_`, `responsive_`, `growth_`, `attemptStartMs_`, `everHeard_` and
//   `failure_` are touched only under the main loop's lock (pa_threaded_mainloop_lock), by this thread or another;
//   `latencyFrames_` is written there and read anywhere.
// - the keeper thread ("keeper"): sleeps while the sound is heard; otherwise pulls the mixer unheard at the output
//   rate and starts the attempts to connect again (under the main loop's lock, never holding the keeper's lock).
//   `state_` is under `keeperLock_`: the keeper pulls only while it holds that lock and finds the state unheard, and
//   the main loop thread marks the stream heard under it before the stream's first request, so that the mixer is
//   never pulled from both threads for the same stretch. Every change but the closing one is made under the main
//   loop's lock as well, and each from the state it expects, so that none undoes another made on another thread.
// - the thread that opens and closes the sink (the game's), and SetResponsive from a game thread.
// Lock order: libpulse's main loop lock, then the keeper's lock, then the mixer's lock. The keeper's lock is never
// held while the main loop's lock is taken.
//
// Shutdown: the destructor marks the state closing under the keeper's lock and joins the keeper (which may be inside
// an attempt, under the main loop's lock: it finishes it and sees the state), so no thread pulls the mixer unheard
// once the destructor goes on; then, under the main loop's lock, it takes the callbacks off the stream and the
// context and lets both go, and stops the main loop thread (which joins it). Neither thread outlives the sink, and
// the watcher is not called once closing has begun.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/audio.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace platform::audio {

class PulseSink final : public AudioSink {
public:
  // The size of the server's requests and the most it is asked to hold, its output's latency included. The server
  // keeps two requests' worth as a margin against a late answer and gives its output half of the rest, so that a
  // piece mixed on request is heard at most `target - request` frames later; a sound started waits for the next
  // request besides. The output wakes the server each time what it holds has played (on a desktop it holds the
  // least that any program playing asks for).
  struct Buffering {
    std::uint32_t requestFrames;
    std::uint32_t targetFrames;
    std::uint32_t mostTargetFrames;  // what an underflow may grow the target to
  };
  // While responsive: a wake-up every 5.8 ms, the output holding 2.9 ms; a sound is heard 9-17 ms after its start,
  // and at most 23 ms after it once the target has grown to its most: a key tone that follows Play by more than
  // 25 ms is heard as late, so the growth stops at one request.
  static constexpr Buffering kResponsive{256, 768, 1024};
  // The same where the mixing thread got no real-time scheduling: a busy machine then keeps it from its requests
  // for longer than one request covers, so underflows grow the target further, to 46 ms (a key tone heard at most
  // 46 ms after it starts, where the bound above would have it heard with a hole in the music now and then).
  static constexpr Buffering kResponsiveUnscheduled{256, 768, 2048};
  // Otherwise: a request every 17.4 ms, the output holding as much, so that it wakes the server no more often than
  // the requests do (holding 2.9 ms, it woke it 345 times a second at the title); a sound is heard 52-70 ms after
  // its start, a menu's sound within 75 ms of its key. The server holds 52 ms when it asks, margin enough that the
  // growth stops at one request. (The server gives its output half of what the target holds beyond two requests:
  // the target is four requests, so that the output holds one.)
  static constexpr Buffering kRelaxed{768, 3072, 3840};

  // A change of a playing stream's settings (ChangeStream): what the server is asked to hold and to request, and
  // what is mixed and sent ahead of the change so that the server's output, which takes its new hold at once, finds
  // it in the stream; `send` false when it would change nothing.
  struct StreamChange {
    bool send = false;
    std::uint32_t targetBytes = 0, requestBytes = 0;
    std::uint32_t aheadBytes = 0;
  };
  static StreamChange PlanChange(const Buffering& b, std::uint32_t growthFrames, std::uint32_t streamTargetBytes,
                                 std::uint32_t streamRequestBytes);

  // How long the opening waits for the server's first answer, and how long an attempt in the background may wait
  // before it is given up and tried anew; attempts start at most every kRetryMs.
  static constexpr std::uint32_t kAnswerLimitMs = 1500;
  static constexpr std::uint32_t kAttemptLimitMs = 3000;
  static constexpr std::uint32_t kRetryMs = 500;

  // A sink that plays once the server answers within `answerLimitMs`. Null with the reason in *error when there is
  // no server to play through (nothing listens where it would be, or it refused the game): the caller then tries
  // another output. A server that took the connection but did not answer in time gives a sink that plays unheard and
  // tries again in the background, the reason in *error and told to the watcher (OutputNews::kUnavailable): no other
  // output is tried, since every other way to the same server would hang as well. A server is never started for the
  // game.
  //
  // The sink is marked unheard under the main loop's lock, and only while it is still opening: a server that answers
  // just as the opening gives up finds the state settled, marks it heard and tells so (OutputNews::kBack) at once.
  static std::unique_ptr<PulseSink> Open(Mixer& mixer, std::string* error,
                                         std::uint32_t answerLimitMs = kAnswerLimitMs, OutputWatcher watcher = {}) {
    return Open(mixer, error, answerLimitMs, std::move(watcher), Trial{});
  }
  ~PulseSink() override;
  PulseSink(const PulseSink&) = delete;
  PulseSink& operator=(const PulseSink&) = delete;

  // What the server holds when it asks for a piece, by the stream's settings (grown by underflows).
  std::uint32_t LatencyFrames() const override { return latencyFrames_; }
  // The new settings hold from the server's next request; going responsive, the sound already held plays out first;
  // going relaxed, what the server is to hold more is mixed and sent with the change, so that the switch runs
  // nothing dry and counts no underflow.
  void SetResponsive(bool responsive) override;
  // Whether a server plays the sound now (false while it plays unheard).
  bool Heard() const;
  // Whether the mixing thread runs at a real-time priority now (which bounds the music game's growth).
  bool MixesInRealtime() const;

private:
  // A test hook: the tests' PulseSinkTrial (tests/support/pulsesinktrial.h) opens a sink with these; the game
  // never does.
  friend class PulseSinkTrial;
  struct Trial {
    std::uint32_t attemptLimitMs = kAttemptLimitMs;
    // Called under the main loop's lock once the opening has given up, before the sink goes on unheard.
    std::function<void()> gaveUp;
  };
  static std::unique_ptr<PulseSink> Open(Mixer& mixer, std::string* error, std::uint32_t answerLimitMs,
                                         OutputWatcher watcher, Trial trial);

  enum class State { kOpening, kHeard, kUnheard, kClosing };
  // How the first attempt ended: the stream plays; the server is not there or refused; it took the connection and
  // said nothing within the limit.
  enum class Answer { kPlays, kRefused, kSilent };

  PulseSink(Mixer& mixer, OutputWatcher watcher, std::uint32_t attemptLimitMs)
      : mixer_(mixer), watcher_(std::move(watcher)), attemptLimitMs_(attemptLimitMs) {}
  bool StartLoop(std::string& why);
  void StartAttempt();
  void DropAttempt();
  Answer AwaitFirstAnswer(std::string& why, std::uint32_t answerLimitMs);
  void StartStream();
  void ApplyBuffering();
  void ChangeStream(const StreamChange& change);
  void Fill(std::size_t bytes);
  std::uint32_t HeldFrames();
  void MarkHeard();
  void Lost(const std::string& reason);
  void GoUnheard(State from, OutputNews::Kind kind, const std::string& reason);
  void Tell(OutputNews::Kind kind, const std::string& reason);
  void Keep();
  void RetryIfDue(std::int64_t nowMs);
  void AskForRealtime();

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWritable(pa_stream* stream, std::size_t bytes, void* self);
  static void OnUnderflow(pa_stream* stream, void* self);
  static void OnStarted(pa_stream* stream, void* self);

  Mixer& mixer_;
  const OutputWatcher watcher_;
  const std::uint32_t attemptLimitMs_;
  pa_threaded_mainloop* loop_ = nullptr;
  // Under the main loop's lock.
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::uint32_t streamTargetBytes_ = 0, streamRequestBytes_ = 0;  // what the stream was last given
  bool responsive_ = false;
  std::uint32_t growth_[2] = {0, 0};  // frames added to the target by underflows, relaxed and responsive
  std::int64_t attemptStartMs_ = 0;
  bool everHeard_ = false;
  std::string failure_;  // why the latest attempt failed

  std::atomic<std::uint32_t> latencyFrames_{0};
  mutable std::mutex keeperLock_;
  std::condition_variable keeperWake_;
  State state_ = State::kOpening;  // under keeperLock_
  std::thread keeper_;
  std::atomic<bool> realtime_{false};  // granted to the main loop thread, or asked of RealtimeKit
  std::atomic<pid_t> loopThreadId_{0};
};

}  // namespace platform::audio
