// Label: threads
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <stop_token>
#include <vector>

using namespace platform::thread;

namespace {

// Generous bound for waits on real threads: never reached unless something is broken.
constexpr std::int64_t kPatienceMs = 20'000;
constexpr std::int64_t kNsPerMs = 1'000'000;

// Records every tick call; a call can be held until the test lets it go.
struct TickLog {
  std::mutex mutex;
  std::vector<std::uint32_t> calls;
  std::atomic<bool> holdNext{false};
  Event entered;
  Event release;

  void operator()(std::uint32_t ticks) {
    {
      std::lock_guard lock(mutex);
      calls.push_back(ticks);
    }
    if (holdNext.exchange(false)) {
      entered.Set();
      release.Wait();
    }
  }
  std::vector<std::uint32_t> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

}  // namespace

TEST(PeriodicTimer, TicksOnDeadlinesAndFoldsMissedTicksIntoTheNextCall) {
  ManualClock clock;
  TickLog log;
  PeriodicTimer timer(clock);
  timer.Start(10, [&](std::uint32_t n) { log(n); });

  clock.WaitForSleepers(1);
  clock.AdvanceMs(9);
  clock.WaitForSleepers(1);
  EXPECT_TRUE(log.Calls().empty());

  clock.AdvanceMs(1);  // t = 10
  clock.WaitForSleepers(1);
  clock.AdvanceMs(25);  // t = 35: deadlines 20 and 30 passed while the thread slept
  clock.WaitForSleepers(1);
  EXPECT_EQ(log.Calls(), (std::vector<std::uint32_t>{1, 2}));

  log.holdNext = true;
  clock.AdvanceMs(5);  // t = 40: this call overruns
  ASSERT_TRUE(log.entered.WaitMs(kPatienceMs));
  clock.AdvanceMs(30);  // deadlines 50, 60 and 70 pass during the call
  log.release.Set();
  clock.WaitForSleepers(1);
  EXPECT_EQ(log.Calls().size(), 3u) << "a deadline passed during a call gets no call of its own";

  clock.AdvanceMs(10);  // t = 80
  clock.WaitForSleepers(1);
  EXPECT_EQ(log.Calls(), (std::vector<std::uint32_t>{1, 2, 1, 4}));

  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  clock.AdvanceMs(100);
  EXPECT_EQ(log.Calls().size(), 4u);
}

TEST(PeriodicTimer, ACallThatRestsIsCalledAtTheDeadlineItNamesAndAWakeEndsTheRest) {
  ManualClock clock;
  PeriodicTimer timer(clock);
  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, std::int64_t>> calls;  // ticks, deadline (ms)
  std::atomic<std::uint32_t> rest{1};
  timer.Start(10, [&](std::uint32_t n) {
    std::lock_guard lock(mutex);
    calls.emplace_back(n, timer.CallDeadlineNs() / 1'000'000);
    timer.RestFor(rest.exchange(1));
  });
  // The calls once at least `count` have come and the thread sleeps again.
  auto seen = [&](std::size_t count) {
    const std::int64_t until = MonotonicMs() + kPatienceMs;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (calls.size() >= count || MonotonicMs() > until) break;
      }
      std::this_thread::yield();
    }
    clock.WaitForSleepers(1);
    std::lock_guard lock(mutex);
    return calls;
  };
  using Calls = std::vector<std::pair<std::uint32_t, std::int64_t>>;

  rest = 3;
  clock.AdvanceMs(10);
  EXPECT_EQ(seen(1), (Calls{{1, 10}}));
  clock.AdvanceMs(20);  // t = 30: deadlines 20 and 30 pass in the rest
  EXPECT_EQ(seen(1), (Calls{{1, 10}}));
  clock.AdvanceMs(10);  // t = 40: the call the rest named stands for all three
  EXPECT_EQ(seen(2), (Calls{{1, 10}, {3, 40}}));

  rest = 5;
  clock.AdvanceMs(10);  // t = 50: resting until 100
  EXPECT_EQ(seen(3).size(), 3u);
  clock.AdvanceMs(22);  // t = 72
  EXPECT_EQ(seen(3).size(), 3u);
  timer.Wake();  // deadlines 60 and 70 come at once
  EXPECT_EQ(seen(4), (Calls{{1, 10}, {3, 40}, {1, 50}, {2, 70}}));
  timer.Wake();  // nothing has fallen due since: the next deadline brings the next call
  clock.AdvanceMs(3);
  EXPECT_EQ(seen(4).size(), 4u);
  clock.AdvanceMs(5);  // t = 80
  EXPECT_EQ(seen(5), (Calls{{1, 10}, {3, 40}, {1, 50}, {2, 70}, {1, 80}}));
}

TEST(PeriodicTimer, StopFromInsideItsOwnTickEndsTheThread) {
  ManualClock clock;
  Event stopped;
  std::atomic<int> calls{0};
  {
    PeriodicTimer timer(clock);
    timer.Start(5, [&](std::uint32_t) {
      ++calls;
      timer.Stop();
      stopped.Set();
    });
    clock.WaitForSleepers(1);
    clock.AdvanceMs(5);
    ASSERT_TRUE(stopped.WaitMs(kPatienceMs));
    EXPECT_FALSE(timer.IsRunning());
    clock.AdvanceMs(50);
  }  // the destructor joins the finished thread
  EXPECT_EQ(calls, 1);
}

TEST(PeriodicTimer, AThreadStartedFromATickCallsOnlyAfterThatTickHasReturned) {
  ManualClock clock;
  TickLog log;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> restarted{false};
  PeriodicTimer timer(clock);
  std::function<void(std::uint32_t)> tick = [&](std::uint32_t n) {
    if (++inside > 1) overlapped = true;
    if (!restarted.exchange(true)) timer.Start(10, tick);  // at t = 5: deadlines 15, 25, ...
    log(n);
    --inside;
  };
  timer.Start(5, tick);
  clock.WaitForSleepers(1);
  log.holdNext = true;
  clock.AdvanceMs(5);
  ASSERT_TRUE(log.entered.WaitMs(kPatienceMs));
  clock.AdvanceMs(30);  // t = 35: three deadlines of the new thread pass during the old call
  log.release.Set();
  clock.WaitForSleepers(1);
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(log.Calls(), (std::vector<std::uint32_t>{1, 3}));
}

TEST(PeriodicTimer, RunsOnTheRealClock) {
  PeriodicTimer timer;
  std::atomic<int> ticks{0};
  Event third;
  timer.Start(1, [&](std::uint32_t n) {
    if ((ticks += static_cast<int>(n)) >= 3) third.Set();
  });
  EXPECT_TRUE(third.WaitMs(kPatienceMs));
  timer.Stop();
  const int after = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ticks, after) << "Stop joins the thread";
}

namespace {

// A sleep on the real clock on a thread of its own, so that the test sees whether it has returned. The thread's stop
// source wakes a sleep that went wrong; a sleep whose wake was lost keeps the thread until `deadlineNs`.
struct RealSleeper {
  RealClock clock;
  Event returned;
  std::atomic<int> result{-1};
  std::jthread thread;

  explicit RealSleeper(std::int64_t deadlineNs)
      : thread([this, deadlineNs](std::stop_token stop) {
          result = clock.SleepUntil(deadlineNs, stop) ? 1 : 0;
          returned.Set();
        }) {}
};

}  // namespace

TEST(RealClock, ADeadlineThatHasPassedIsNoSleep) {
  RealClock clock;
  const std::int64_t passed[] = {clock.NowNs() - 1'000'000'000, clock.NowNs(), 0, -1, -1'500'000'000,
                                 std::numeric_limits<std::int64_t>::min()};
  for (const std::int64_t deadline : passed) {
    SCOPED_TRACE(deadline);
    RealSleeper sleeper(deadline);
    ASSERT_TRUE(sleeper.returned.WaitMs(kPatienceMs)) << "the sleeper is still on its core";
    EXPECT_EQ(sleeper.result, 1) << "nobody asked it to stop";
    EXPECT_TRUE(clock.SleepUntil(deadline, std::stop_token{}));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(clock.SleepUntil(deadline, stopped.get_token()));
  }
}

TEST(RealClock, SleepsToItsDeadlineWithOrWithoutAStopThatCanCome) {
  RealClock clock;
  const std::stop_source unused;
  for (const std::stop_token& stop : {std::stop_token{}, unused.get_token()}) {
    const std::int64_t deadline = clock.NowNs() + 2'000'000;
    EXPECT_TRUE(clock.SleepUntil(deadline, stop));
    EXPECT_GE(clock.NowNs(), deadline);
  }
}

TEST(RealClock, AStopWakesTheSleeperWhereverItHasGot) {
  // The request lands before, during and after the sleeper's setting up, as the threads happen to run; a wake lost
  // in any of those places leaves the sleeper asleep until long after the test has given up on it.
  RealClock clock;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    RealSleeper sleeper(clock.NowNs() + 3 * kPatienceMs * kNsPerMs);
    for (int i = 0; i < round % 4; ++i) std::this_thread::yield();
    sleeper.thread.request_stop();
    ASSERT_TRUE(sleeper.returned.WaitMs(kPatienceMs)) << "the stop's wake was lost";
    EXPECT_EQ(sleeper.result, 0);
  }
}

TEST(RecursiveMutex, NestsForItsOwnerAndIgnoresOtherThreadsReleases) {
  RecursiveMutex m;
  m.Lock();
  EXPECT_TRUE(m.TryLock());
  EXPECT_EQ(m.Depth(), 2);

  std::thread other([&] {
    EXPECT_FALSE(m.TryLock());
    EXPECT_FALSE(m.Unlock());
    EXPECT_EQ(m.ReleaseAll(), 0);
    EXPECT_FALSE(m.IsHeldByCurrentThread());
  });
  other.join();
  EXPECT_TRUE(m.IsHeldByCurrentThread());
  EXPECT_EQ(m.Depth(), 2);

  EXPECT_TRUE(m.Unlock());
  EXPECT_TRUE(m.Unlock());
  EXPECT_FALSE(m.Unlock());
  EXPECT_EQ(m.Depth(), 0);
}

TEST(RecursiveMutex, AWaitGivesTheLockUpCompletelyAndTakesItBackToTheSameDepth) {
  RecursiveMutex m;
  for (int i = 0; i < 3; ++i) m.Lock();
  std::atomic<bool> otherHeld{false};
  {
    ScopedRelease released(m);
    EXPECT_FALSE(m.IsHeldByCurrentThread());
    std::thread other([&] {
      m.Lock();
      otherHeld = true;
      m.Unlock();
    });
    other.join();
  }
  EXPECT_TRUE(otherHeld);
  EXPECT_TRUE(m.IsHeldByCurrentThread());
  EXPECT_EQ(m.Depth(), 3);
  EXPECT_EQ(m.ReleaseAll(), 3);
}

TEST(Event, SetIsTakenByOneWaitAndAPulseWithoutWaitersIsLost) {
  Event e;
  e.Set();
  EXPECT_TRUE(e.WaitMs(0));
  EXPECT_FALSE(e.WaitMs(0)) << "auto-reset";

  e.Pulse();
  EXPECT_FALSE(e.WaitMs(0));

  e.Set();
  e.Reset();
  EXPECT_FALSE(e.WaitMs(0));
}

TEST(Event, APulseWakesAThreadThatWaits) {
  Event e;
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    e.Wait();
    woke = true;
  });
  const std::int64_t giveUp = MonotonicMs() + kPatienceMs;
  while (!woke && MonotonicMs() < giveUp) {
    e.Pulse();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(e.WaitMs(0)) << "pulses never leave the event signalled";
}

TEST(Event, TimedWaitEndsWhenTheManualClockReachesTheDeadline) {
  ManualClock clock;
  Event e(clock);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = e.WaitMs(100) ? 1 : 0; });
  clock.WaitForSleepers(1);  // the waiter has taken its deadline, t = 100
  clock.AdvanceMs(99);
  clock.WaitForSleepers(1);
  EXPECT_EQ(result, -1) << "only manual time ends the wait";
  clock.AdvanceMs(1);
  waiter.join();
  EXPECT_EQ(result, 0);
}
