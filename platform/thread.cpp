#include "platform/thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <limits>

namespace platform::thread {

void NameCurrentThread(const char* name) {
  char kept[16] = {};
  std::strncpy(kept, name, sizeof kept - 1);
  pthread_setname_np(pthread_self(), kept);
}

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
// A manual clock cannot notify foreign condition variables; their timed waits look at it this often.
constexpr auto kManualPoll = std::chrono::milliseconds(1);

timespec ToTimespec(std::int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

// --- RealClock -------------------------------------------------------------------------------------------------

std::int64_t RealClock::NowNs() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool RealClock::SleepUntil(std::int64_t deadlineNs, std::stop_token stop) {
  // A deadline that has passed (even one before the clock's zero, which no timespec can name) is no sleep at all.
  if (deadlineNs <= NowNs()) return !stop.stop_requested();
  const timespec target = ToTimespec(deadlineNs);
  if (!stop.stop_possible()) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
    return true;
  }
  // A stop request wakes the sleeper at once, so the sleep is never cut into polls. The request's thread wakes it
  // through a futex word of the sleeper's own, with no lock between the two: a sleeper notified under a lock that
  // its waker still held would wake only to wait for that lock, two wake-ups and a switch more each time.
  std::atomic<std::uint32_t> rung{0};
  const std::stop_callback ring(stop, [&rung] {
    rung.store(1);
    syscall(SYS_futex, &rung, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  });
  while (rung.load() == 0) {
    // Absolute on CLOCK_MONOTONIC. A wake, a signal (EINTR) and a word no longer 0 (EAGAIN) go round the loop, which
    // ends once the word is rung; the deadline's passing (ETIMEDOUT), or any failure, ends the sleep.
    if (syscall(SYS_futex, &rung, FUTEX_WAIT_BITSET_PRIVATE, 0, &target, nullptr, FUTEX_BITSET_MATCH_ANY) != 0 &&
        errno != EINTR && errno != EAGAIN)
      break;
  }
  return !stop.stop_requested();
}

void RealClock::WaitStep(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         std::int64_t deadlineNs) const {
  // steady_clock is CLOCK_MONOTONIC here, and its waits are absolute on that clock.
  cv.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs)));
}

Clock& MonotonicClock() {
  static RealClock clock;
  return clock;
}

// --- ManualClock -----------------------------------------------------------------------------------------------

std::int64_t ManualClock::NowNs() const {
  std::lock_guard lock(mutex_);
  return now_;
}

bool ManualClock::SleepUntil(std::int64_t deadlineNs, std::stop_token stop) {
  // Built before the lock is taken: it runs at once when the stop is already requested, and takes the lock.
  std::stop_callback wake(stop, [this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  if (stop.stop_requested()) return false;  // a thread on its way out is no sleeper
  const auto entry = AddSleeper(deadlineNs);
  changed_.wait(lock, [&] { return stop.stop_requested() || now_ >= deadlineNs; });
  sleepers_.erase(entry);
  return !stop.stop_requested();
}

void ManualClock::WaitStep(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           std::int64_t deadlineNs) const {
  std::multiset<std::int64_t>::iterator entry;
  {
    std::lock_guard own(mutex_);
    entry = AddSleeper(deadlineNs);
  }
  cv.wait_for(lock, kManualPoll);
  std::lock_guard own(mutex_);
  sleepers_.erase(entry);
}

std::multiset<std::int64_t>::iterator ManualClock::AddSleeper(std::int64_t deadlineNs) const {
  const auto entry = sleepers_.insert(deadlineNs);
  changed_.notify_all();
  return entry;
}

void ManualClock::AdvanceNs(std::int64_t ns) {
  std::lock_guard lock(mutex_);
  now_ += ns;
  changed_.notify_all();
}

void ManualClock::WaitForSleepers(int count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return FutureSleepersLocked() >= count; });
}

int ManualClock::FutureSleepers() const {
  std::lock_guard lock(mutex_);
  return FutureSleepersLocked();
}

int ManualClock::FutureSleepersLocked() const {
  return static_cast<int>(std::distance(sleepers_.upper_bound(now_), sleepers_.end()));
}

// --- RecursiveMutex --------------------------------------------------------------------------------------------

void RecursiveMutex::Lock() { Reacquire(1); }

bool RecursiveMutex::TryLock() {
  std::lock_guard lock(mutex_);
  const auto self = std::this_thread::get_id();
  if (depth_ > 0 && owner_ != self) return false;
  owner_ = self;
  ++depth_;
  return true;
}

bool RecursiveMutex::Unlock() {
  std::lock_guard lock(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
  if (--depth_ == 0) {
    owner_ = {};
    freed_.notify_one();
  }
  return true;
}

int RecursiveMutex::ReleaseAll() {
  std::lock_guard lock(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return 0;
  const int depth = depth_;
  depth_ = 0;
  owner_ = {};
  freed_.notify_one();
  return depth;
}

void RecursiveMutex::Reacquire(int depth) {
  if (depth <= 0) return;
  std::unique_lock lock(mutex_);
  const auto self = std::this_thread::get_id();
  if (!(depth_ > 0 && owner_ == self)) {
    freed_.wait(lock, [&] { return depth_ == 0; });
    owner_ = self;
  }
  depth_ += depth;
}

bool RecursiveMutex::IsHeldByCurrentThread() const {
  std::lock_guard lock(mutex_);
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}

int RecursiveMutex::Depth() const {
  std::lock_guard lock(mutex_);
  return depth_;
}

// --- Event -----------------------------------------------------------------------------------------------------

namespace {

int TakeLowest(std::span<Event* const> events, bool (*take)(Event&)) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i] != nullptr && take(*events[i])) return static_cast<int>(i);
  }
  return kWaitTimeout;
}

}  // namespace

void Event::Set() {
  std::lock_guard lock(mutex_);
  signalled_ = true;
  cv_.notify_one();
  for (AnyWaiter* waiter : anyWaiters_) {
    std::lock_guard own(waiter->mutex);
    waiter->woken = true;
    waiter->cv.notify_all();
  }
}

void Event::AddAnyWaiter(AnyWaiter* waiter) {
  std::lock_guard lock(mutex_);
  anyWaiters_.push_back(waiter);
}

void Event::RemoveAnyWaiter(AnyWaiter* waiter) {
  std::lock_guard lock(mutex_);
  anyWaiters_.erase(std::find(anyWaiters_.begin(), anyWaiters_.end(), waiter));
}

bool Event::IsSet() {
  std::lock_guard lock(mutex_);
  return signalled_;
}

bool Event::TakeSignal() {
  std::lock_guard lock(mutex_);
  const bool was = signalled_;
  signalled_ = false;
  return was;
}

int Event::WaitAny(std::span<Event* const> events, std::int64_t timeoutMs, Clock& clock) {
  const std::int64_t deadline = clock.NowNs() + std::max<std::int64_t>(timeoutMs, 0) * kNsPerMs;
  auto take = [](Event& e) { return e.TakeSignal(); };
  // Registered before the first look: a Set after that look wakes this thread (and no thread waiting elsewhere).
  AnyWaiter waiter;
  for (Event* e : events)
    if (e != nullptr) e->AddAnyWaiter(&waiter);
  int index = kWaitTimeout;
  for (;;) {
    {
      std::lock_guard lock(waiter.mutex);
      waiter.woken = false;
    }
    index = TakeLowest(events, take);
    if (index != kWaitTimeout) break;
    std::unique_lock lock(waiter.mutex);
    while (!waiter.woken && clock.NowNs() < deadline) clock.WaitStep(waiter.cv, lock, deadline);
    if (!waiter.woken) break;
  }
  for (Event* e : events)
    if (e != nullptr) e->RemoveAnyWaiter(&waiter);
  return index;
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

void Event::Pulse() {
  std::lock_guard lock(mutex_);
  if (pulses_ >= waiting_) return;  // nobody left to wake: the pulse is lost
  ++pulses_;
  cv_.notify_all();
}

bool Event::TakeLocked() {
  if (signalled_) {
    signalled_ = false;
    return true;
  }
  if (pulses_ > 0) {
    --pulses_;
    return true;
  }
  return false;
}

void Event::Wait() {
  std::unique_lock lock(mutex_);
  ++waiting_;
  cv_.wait(lock, [&] { return TakeLocked(); });
  --waiting_;
}

bool Event::WaitMs(std::int64_t timeoutMs) {
  const std::int64_t deadline = clock_.NowNs() + std::max<std::int64_t>(timeoutMs, 0) * kNsPerMs;
  std::unique_lock lock(mutex_);
  ++waiting_;
  bool taken = false;
  while (!(taken = TakeLocked()) && clock_.NowNs() < deadline) clock_.WaitStep(cv_, lock, deadline);
  --waiting_;
  pulses_ = std::min(pulses_, waiting_);  // a pulse meant for this waiter dies with its wait
  return taken;
}

// --- PeriodicTimer ---------------------------------------------------------------------------------------------

PeriodicTimer::~PeriodicTimer() {
  Stop();
  // Destroyed from its own tick: the thread needs nothing of this object any more, so it may finish on its own.
  if (retired_.joinable() && retired_.get_id() == std::this_thread::get_id()) retired_.detach();
}

void PeriodicTimer::Start(std::uint32_t periodMs, Tick tick) {
  Stop();
  const std::int64_t periodNs = std::max<std::int64_t>(periodMs, 1) * kNsPerMs;
  Clock& clock = clock_;
  const std::int64_t start = clock.NowNs();  // the first deadline is one period after Start, however late the thread
  // Started from a tick of the thread just retired: that tick is still running.
  std::shared_ptr<RunEnd> predecessor = retired_.joinable() ? retiredEnd_ : nullptr;
  auto end = std::make_shared<RunEnd>();
  auto rest = std::make_shared<Rest>();
  thread_ = std::jthread(
      [&clock, start, periodNs, tick = std::move(tick), predecessor, end, rest](std::stop_token stop) {
        NameCurrentThread("timer");
        if (predecessor == nullptr || predecessor->Wait(stop)) Run(stop, clock, start, periodNs, tick, *rest);
        end->Finish();
      });
  threadEnd_ = std::move(end);
  std::lock_guard lock(restLock_);
  rest_ = std::move(rest);
}

thread_local PeriodicTimer::Rest* PeriodicTimer::tickRest_ = nullptr;

void PeriodicTimer::RestFor(std::uint32_t periods) {
  if (tickRest_ != nullptr) tickRest_->periods = std::max<std::uint32_t>(periods, 1);
}

void PeriodicTimer::Wake() {
  std::shared_ptr<Rest> rest;
  {
    std::lock_guard lock(restLock_);
    rest = rest_;
  }
  if (rest != nullptr) rest->wakeup.Ring();
}

std::int64_t PeriodicTimer::CallDeadlineNs() const {
  return tickRest_ != nullptr ? tickRest_->callDeadlineNs.load() : 0;
}

void PeriodicTimer::Stop() {
  JoinRetired();
  if (!thread_.joinable()) return;
  thread_.request_stop();
  if (thread_.get_id() == std::this_thread::get_id()) {
    retired_ = std::move(thread_);
    retiredEnd_ = std::move(threadEnd_);
    return;
  }
  thread_.join();
  threadEnd_.reset();
}

void PeriodicTimer::JoinRetired() {
  if (!retired_.joinable() || retired_.get_id() == std::this_thread::get_id()) return;
  retired_.join();
  retiredEnd_.reset();
}

void PeriodicTimer::RunEnd::Finish() {
  std::lock_guard lock(mutex_);
  done_ = true;
  finished_.notify_all();
}

bool PeriodicTimer::RunEnd::Wait(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return finished_.wait(lock, stop, [this] { return done_; });
}

void PeriodicTimer::Run(std::stop_token stop, Clock& clock, std::int64_t start, std::int64_t periodNs,
                        const Tick& tick, Rest& rest) {
  constexpr std::int64_t kMaxTicks = std::numeric_limits<std::uint32_t>::max();
  const std::stop_callback ending(stop, [&rest] { rest.wakeup.Ring(); });
  tickRest_ = &rest;
  std::int64_t last = start;  // the latest deadline accounted for
  std::int64_t skipped = 0;   // deadlines that passed while the previous call ran
  std::uint32_t periods = 1;  // until the next call
  for (;;) {
    clock.SleepUntil(last + periods * periodNs, rest.wakeup.Token());
    const bool woken = rest.wakeup.Take();
    if (stop.stop_requested()) return;
    if (woken) {
      periods = 1;  // the deadlines that passed come now, else the next one brings the call
      if (clock.NowNs() < last + periodNs) continue;
    }
    const std::int64_t due = (clock.NowNs() - last) / periodNs;
    last += due * periodNs;
    rest.callDeadlineNs = last;
    rest.periods = 1;
    tick(static_cast<std::uint32_t>(std::min(due + skipped, kMaxTicks)));
    periods = rest.periods;
    skipped = (clock.NowNs() - last) / periodNs;
    last += skipped * periodNs;
    // The rest counts from the deadline the call stood for; deadlines skipped meanwhile shorten it.
    periods = static_cast<std::uint32_t>(std::max<std::int64_t>(1, periods - skipped));
  }
}

// --- Wakeup ----------------------------------------------------------------------------------------------------

std::stop_token Wakeup::Token() {
  std::lock_guard lock(mutex_);
  return source_.get_token();
}

// The sleeper is woken outside the lock, which it takes as soon as it wakes (Take). A Take between the copy and
// the request finds the earlier ring it answers, or none: then this one ends the next sleep.
void Wakeup::Ring() {
  std::stop_source source;
  {
    std::lock_guard lock(mutex_);
    source = source_;
  }
  source.request_stop();
}

bool Wakeup::Take() {
  std::lock_guard lock(mutex_);
  if (!source_.stop_requested()) return false;
  source_ = std::stop_source();
  return true;
}

}  // namespace platform::thread
