// Label: threads
#include "shell/gamef.h"

#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/vxfileman.h"
#include "core/vxpack.h"
#include "core/vxtimer.h"
#include "device/dinputu.h"
#include "device/zoddraw.h"
#include "graphics/zorgbbits.h"
#include "shell/noticebar.h"
#include "shell/playernews.h"
#include "support/damagedpack.h"
#include "support/gamewindow.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

using gamewindow::GameWindow;
using gamewindow::WhitePixels;

namespace {

// Records what the window's hooks and result hand-off receive, from whichever thread.
struct Recorder {
  std::mutex lock;
  std::vector<int> frames, inputFrames, results;
  std::vector<std::thread::id> frameThreads;
  int surfaceFrames = 0;
  bool throwOnDraw = false;

  void Frame(int n) {
    std::lock_guard g(lock);
    frames.push_back(n);
    frameThreads.push_back(std::this_thread::get_id());
  }
  void Input(int n, TDInputUnit*) {
    std::lock_guard g(lock);
    inputFrames.push_back(n);
  }
  void Surface(TZoRGBBits*) {
    std::lock_guard g(lock);
    ++surfaceFrames;
  }
  void Update(TZoRGBBits*, VXRectSet*) {
    if (throwOnDraw) throw std::runtime_error("draw failed");
  }
  void Bind(TGameForm& form) {
    form.SetOnFrame(VXCallback1<Recorder, void, int>(this, &Recorder::Frame));
    form.SetOnFrameInput(VXCallback2<Recorder, void, int, TDInputUnit*>(this, &Recorder::Input));
    form.SetResultHandler([this](int r) {
      std::lock_guard g(lock);
      results.push_back(r);
    });
  }
  std::size_t FrameCalls() {
    std::lock_guard g(lock);
    return frames.size();
  }
};

// A panel covering the screen under the root, created and visible, taking keys.
TZoRGBPanel* AddPanel(TGameForm& form) {
  auto* p = new TZoRGBPanel(nullptr);
  p->SetKeyControl(true);
  form.AttachPanel(p);
  p->SetCreated(true);
  return p;
}

// A transition that ends after `length` frames and counts what the window asks of it.
struct FakeTransition : TTransitionEffect {
  int length = 0, done = 0, starts = 0, clears = 0;
  TZoRGBBits *from = nullptr, *to = nullptr;
  bool Start(int, TZoRGBBits* f, TZoRGBBits* t, int) override {
    ++starts;
    from = f, to = t;
    return true;
  }
  void Advance(int frames) override { done += frames; }
  bool IsDone() const override { return done >= length; }
  void Draw(TZoRGBBits*, VXRectSet*) override {}
  void Clear() override {
    ++clears;
    MemMan->Delete(from);
    MemMan->Delete(to);
  }
};

// A window whose display cannot be set up full screen (or at all).
class FailingDisplay : public TGameForm {
public:
  FailingDisplay(const TGameFormSetup& setup, bool& failWindow) : TGameForm(nullptr, setup), failWindow_(failWindow) {}
  bool failFullScreen = false;

protected:
  bool SetupDisplay(bool window) override {
    if ((!window && failFullScreen) || (window && failWindow_)) return false;
    return TGameForm::SetupDisplay(window);
  }

private:
  bool& failWindow_;
};

// The game thread's frames on a thread of their own; Stop moves the clock on until the last frame's rest has ended.
class FrameThread {
public:
  explicit FrameThread(GameWindow& w) : w_(w) {}
  ~FrameThread() { Stop(); }
  FrameThread(const FrameThread&) = delete;
  FrameThread& operator=(const FrameThread&) = delete;

  bool Stop() {
    if (!thread_.joinable()) return true;
    stop_ = true;
    const bool ended = WaitFor([&] {
      w_.clock.AdvanceMs(5);
      return ended_.load();
    });
    thread_.join();
    return ended;
  }

private:
  GameWindow& w_;
  std::atomic<bool> stop_{false}, ended_{false};
  std::thread thread_{[this] {
    while (!stop_) GameFrame(w_.form.get());
    ended_ = true;
  }};
};

}  // namespace

TEST(GameWindow, StartsDrawsTheCursorAtThePointerAndHasNoWaitingThreads) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  EXPECT_GE(w.Presented(), 1u);
  EXPECT_TRUE(w.messages.empty());
  EXPECT_EQ(w.form->GetCursorType(), 0);
  w.MoveTo(100, 100);
  w.Step();
  EXPECT_EQ(w.Pixel(101, 101), 0x101010u);  // cell 0, hot spot at its corner
  EXPECT_EQ(w.Pixel(99, 99), 0x000000u);
  EXPECT_EQ(w.Pixel(120, 120), 0x000000u);  // the transparent part of the cell
}

// An incremental frame presents what changed; a frame in which nothing changed is not presented again.
TEST(GameWindow, OnlyFramesThatChangeSomethingArePresented) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  w.MoveTo(100, 100);
  w.Step();
  const std::size_t presented = w.Presented();
  w.Step();
  w.Step();
  EXPECT_EQ(w.Presented(), presented);
  w.MoveTo(140, 100);
  w.Step();
  EXPECT_EQ(w.Presented(), presented + 1);
  EXPECT_EQ(w.Pixel(101, 101), 0x000000u);  // the cursor left its old place
  EXPECT_EQ(w.Pixel(141, 101), 0x101010u);
  ShowFPS = 1;
  w.Step();
  EXPECT_EQ(w.Presented(), presented + 2);  // the figure appeared
}

// The game data may be a pack "Game.pak" in place of the folder "Game_Pak": the pack is used first.
TEST(GameWindow, ReadsItsDataFromThePackWhenThereIsOne) {
  GameWindow::Options o;
  o.cursor = false;
  GameWindow w(o);
  const std::string cursor = w.game.Write("source/Cursor.png", gamewindow::CursorPng());
  MakePack(w.game.str() + "/Game.pak", {{"Cursor.png", cursor}});
  ASSERT_TRUE(w.Start());
  w.MoveTo(100, 100);
  w.Step();
  EXPECT_EQ(w.Pixel(101, 101), 0x101010u);
}

TEST(GameWindow, WithoutACursorPictureAPlainArrowIsDrawn) {
  GameWindow::Options o;
  o.cursor = false;
  GameWindow w(o);
  ASSERT_TRUE(w.Start());
  w.MoveTo(200, 200);
  w.Step();
  EXPECT_EQ(w.Pixel(200, 200), 0x000000u);  // the outline
  EXPECT_EQ(w.Pixel(201, 206), 0xFFFFFFu);  // the inside
}

// Three frames fall due in every 100 ms, 30, 35 and 35 ms apart with the 5 ms timer.
TEST(FrameClock, ThreeFramesFallDueInEvery100Milliseconds) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  ASSERT_EQ(w.form->GetTimerInterval(), 5);
  w.form->ResetFrameClock();
  struct Step {
    int advance, due;
  } steps[] = {{25, 0}, {5, 1}, {30, 1}, {5, 2}, {30, 2}, {5, 3}, {30, 4}, {35, 5}, {35, 6}};
  for (const Step& s : steps) {
    w.AdvanceMs(s.advance);
    EXPECT_EQ(w.form->GetFramesDue(), s.due) << "after " << s.advance;
  }
}

// A timer call that stands for many ticks (the thread woke late) counts every one of them: the game clock and the
// frames keep step with the monotonic clock, in small steps and in large ones.
TEST(FrameClock, KeepsStepWithTheClockWhenTheTimerWakesLate) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  w.form->ResetFrameClock();
  const int start = w.form->GetGameClock();
  w.AdvanceMs(1000);
  EXPECT_EQ(w.form->GetGameClock() - start, 1000);
  EXPECT_EQ(w.form->GetFramesDue(), 30);
  for (int i = 0; i < 1000; ++i) w.AdvanceMs(7);
  EXPECT_EQ(w.form->GetGameClock() - start, 8000);
  EXPECT_EQ(w.form->GetFramesDue(), 240);
}

// Between two frames the timer rests, but the game clock reads the time to the millisecond; a reset in the rest
// counts the ticks before it, and the next frame falls due 30 ms after it.
TEST(FrameClock, TheTimerRestsBetweenFramesWhileTheGameClockCountsEveryTick) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  w.form->ResetFrameClock();
  w.AdvanceMs(30);
  ASSERT_EQ(w.form->GetFramesDue(), 1);
  const int counted = w.form->GetTimer()->GetCount();
  const int start = w.form->GetGameClock();
  w.AdvanceMs(5);
  EXPECT_EQ(w.form->GetGameClock(), start + 5);
  EXPECT_EQ(w.form->GetTimer()->GetCount(), counted) << "the timer was called between two frames";
  w.form->SetGameClock(1000);
  w.AdvanceMs(10);
  EXPECT_EQ(w.form->GetGameClock(), 1010);

  w.form->ResetFrameClock();
  EXPECT_EQ(w.form->GetGameClock(), 1010);
  w.AdvanceMs(25);
  EXPECT_EQ(w.form->GetFramesDue(), 0);
  EXPECT_EQ(w.form->GetGameClock(), 1035);
  w.AdvanceMs(5);
  EXPECT_EQ(w.form->GetFramesDue(), 1);
  EXPECT_EQ(w.form->GetGameClock(), 1040);

  // Set between two ticks (as the music game restarts it when its song starts), the clock reads the time since.
  w.AdvanceMs(2);
  w.form->SetGameClock(0);
  EXPECT_EQ(w.form->GetGameClock(), 0);
  w.AdvanceMs(3);
  EXPECT_EQ(w.form->GetGameClock(), 3) << "not the whole tick that began before the clock was set";
  w.AdvanceMs(4);
  EXPECT_EQ(w.form->GetGameClock(), 7);

  // Set within a millisecond, it counts from that moment, not from the whole millisecond before it.
  w.clock.AdvanceNs(600'000);
  w.form->SetGameClock(0);
  w.clock.AdvanceNs(700'000);
  EXPECT_EQ(w.form->GetGameClock(), 0);
  EXPECT_EQ(w.form->GetGameClockNs(), 700'000);
  w.clock.AdvanceNs(400'000);
  EXPECT_EQ(w.form->GetGameClock(), 1);
}

// "15FPS" draws only when two frames are due, "30FPS" when one is, "FULL" every tick; frames not drawn are handed
// to the next drawn tick. In "FULL" the per-frame hook also runs for no new frame, the input hook does not.
TEST(FrameClock, PacedModesSkipTicksAndHandOverTheFramesTheySkipped) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  Recorder r;
  r.Bind(*w.form);
  w.form->SetResultPending(false);

  w.form->SetFpsMode(kFps15);
  w.form->ResetFrameClock();
  const std::uint64_t composed = w.form->GetComposedFrames();
  w.AdvanceMs(30);
  w.Frame();
  EXPECT_EQ(w.form->GetComposedFrames(), composed);
  EXPECT_TRUE(r.frames.empty());
  w.AdvanceMs(35);
  w.Frame();
  EXPECT_EQ(w.form->GetComposedFrames(), composed + 1);
  EXPECT_EQ(r.frames, std::vector<int>{2});

  w.form->SetFpsMode(kFps30);
  w.Frame();
  EXPECT_EQ(r.frames.size(), 1u);
  w.AdvanceMs(35);
  w.Frame();
  EXPECT_EQ(r.frames.back(), 1);

  w.form->SetFpsMode(kFpsFull);
  w.Frame();
  EXPECT_EQ(r.frames, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(r.inputFrames, (std::vector<int>{2, 1}));
}

// A full-screen movie composes its frames itself when it has a new picture; the ticks between compose nothing,
// unless the display was made anew since the last picture.
TEST(FrameClock, TheMovieStateComposesOnlyNewPicturesAndForANewDisplay) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  Recorder r;
  w.form->SetOnDrawSurface(VXCallback1<Recorder, void, TZoRGBBits*>(&r, &Recorder::Surface));
  w.form->SetFpsMode(kFpsFull);
  w.form->BeginMovieMode();
  EXPECT_EQ(r.surfaceFrames, 1) << "the state begins with the movie's picture";
  const std::size_t presented = w.Presented();
  w.Step();
  w.Step();
  EXPECT_EQ(r.surfaceFrames, 1);
  EXPECT_EQ(w.Presented(), presented);
  w.form->DrawSurfaceFrame();  // the movie's next picture
  EXPECT_EQ(w.Presented(), presented + 1);

  ASSERT_TRUE(w.form->ChangeWindowMode(true));  // the display made anew: drawn at the next tick, and only then
  const std::size_t switched = w.Presented();
  w.Step();
  w.Step();
  EXPECT_EQ(r.surfaceFrames, 3);
  EXPECT_EQ(w.Presented(), switched + 1);
}

// Its ticks rest until the game's next frame or until the movie's next picture is due, whichever comes first, in
// the full-speed mode too (whose short rests would tick hundreds of times a second).
TEST(FrameClock, TheMovieStateRestsUntilTheMoviesNextPicture) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  struct Movie {
    TGameForm* form = nullptr;
    std::atomic<int> ticks{0};
    void Frame(int) {
      ++ticks;
      form->WakeFrameWithin(8'000'000);
    }
  } movie{w.form.get()};
  w.form->SetOnFrame(VXCallback1<Movie, void, int>(&movie, &Movie::Frame));
  w.form->SetResultPending(false);
  w.form->SetFpsMode(kFpsFull);
  w.form->BeginMovieMode();  // the game's next frame is two timer periods away at least
  w.form->WakeFrameWithin(0);
  FrameThread game(w);
  w.clock.WaitForSleepers(2);  // the timer, and the tick's rest after its first frame
  EXPECT_EQ(movie.ticks, 1);
  w.clock.AdvanceMs(7);
  w.clock.WaitForSleepers(2);
  EXPECT_EQ(movie.ticks, 1) << "no tick before the picture is due";
  w.clock.AdvanceMs(1);
  w.clock.WaitForSleepers(2);
  EXPECT_EQ(movie.ticks, 2);
  EXPECT_TRUE(game.Stop());
  w.form->SetOnFrame({});
}

// Once a result is handed to the game thread, nothing of the game runs until its next wait begins.
TEST(FrameClock, AfterAResultHandOffNoHookAnimationOrInputRuns) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  Recorder r;
  r.Bind(*w.form);
  TZoRGBPanel* panel = AddPanel(*w.form);
  int animations = 0;
  panel->OnAnime = [&](Classes::TComponent*) { ++animations; };
  w.form->SetResultPending(false);
  w.form->BeginPanelMode();

  w.form->NotifyMainThread(5);
  EXPECT_TRUE(w.form->IsResultPending());
  EXPECT_EQ(r.results, std::vector<int>{5});
  w.Step();
  EXPECT_TRUE(r.frames.empty());
  EXPECT_EQ(animations, 0);

  w.form->SetResultPending(false);
  w.Step();
  EXPECT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(animations, r.frames[0]);
  delete panel;
}

TEST(FrameClock, WithoutAGameThreadAResultGoesNowhere) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  w.form->SetResultPending(false);
  w.form->NotifyMainThread(3);
  EXPECT_FALSE(w.form->IsResultPending());
}

// A transition advances by frames and, once done, ends on the next tick: state 2 and result 0 for the game thread.
TEST(Transitions, ATransitionEndsOnTheTickAfterItIsDone) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  Recorder r;
  r.Bind(*w.form);
  EXPECT_FALSE(w.form->BeginTransition(0, nullptr, nullptr, 100));  // no pictures: it cannot start
  EXPECT_EQ(w.form->GetState(), lsRunning);

  auto owned = std::make_unique<FakeTransition>();
  FakeTransition* t = owned.get();
  t->length = 5;
  w.form->SetTransitionEffect(std::move(owned));
  w.form->SetResultPending(false);
  ASSERT_TRUE(w.form->BeginTransition(3, MemMan->CreateVCL<TZoRGBBits>(nullptr), MemMan->CreateVCL<TZoRGBBits>(nullptr), 100));
  EXPECT_EQ(w.form->GetState(), lsTransition);
  w.Step(100);  // three frames
  EXPECT_EQ(t->done, 3);
  EXPECT_EQ(w.form->GetState(), lsTransition);
  w.Step(100);
  EXPECT_EQ(t->done, 6);
  EXPECT_TRUE(r.results.empty());
  w.Step(0);
  EXPECT_EQ(w.form->GetState(), lsRunning);
  EXPECT_EQ(r.results, std::vector<int>{0});
  EXPECT_TRUE(r.frames.empty());  // a transition's frames run no per-frame hook
}

// Only the panel screens, the adventure and the movie take input; the rest drop it.
TEST(InputQueue, OnlyTheInputTakingStatesQueue) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  for (int n = lsRunning; n <= lsTransition; ++n) {
    const auto state = static_cast<TLoopState>(n);
    w.form->SetState(state);
    w.form->ClearInput();
    w.form->FormKeyDown('A', {});
    EXPECT_EQ(w.form->QueuedInput(), state == lsPanel || state == lsAdventure || state == lsMovie ? 1u : 0u) << n;
  }
  w.form->SetState(lsRunning);
}

TEST(InputQueue, MovesJoinAndTheQueueIsBounded) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  w.form->SetResultPending(false);
  w.form->BeginPanelMode();
  for (int i = 0; i < 1000; ++i) w.form->FormMouseMove({}, i % 640, 5);
  EXPECT_EQ(w.form->QueuedInput(), 1u);
  for (int i = 0; i < 5000; ++i) w.form->FormKeyDown('A', {});
  EXPECT_EQ(w.form->QueuedInput(), TGameForm::kMaxQueuedInput);

  TZoRGBPanel* panel = AddPanel(*w.form);
  std::vector<int> xs;
  panel->OnMouseMove = [&](Classes::TComponent*, TShiftState, int x, int) { xs.push_back(x); };
  w.form->ClearInput();
  w.form->FormMouseMove({}, 10, 5);
  w.form->FormMouseMove({}, 20, 5);
  w.form->FormKeyDown('B', {});
  w.form->FormMouseMove({}, 30, 5);
  w.Step();
  EXPECT_EQ(xs, (std::vector<int>{20, 30}));
  delete panel;
}

// Two clicks in one frame: the first makes the screen hand back its result, so the second never reaches it, and the
// next wait's entry drops it.
TEST(InputQueue, EventsAfterAResultHandOffStayForTheNextWait) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  Recorder r;
  r.Bind(*w.form);
  TZoRGBPanel* panel = AddPanel(*w.form);
  int clicks = 0;
  panel->OnClick = [&](Classes::TComponent*) {
    ++clicks;
    w.form->NotifyMainThread(1);
  };
  w.form->SetResultPending(false);
  w.form->BeginPanelMode();
  w.Click(100, 100);
  w.Click(110, 110);
  w.Step();
  EXPECT_EQ(clicks, 1);
  EXPECT_GT(w.form->QueuedInput(), 0u);
  w.form->SetResultPending(false);
  w.form->BeginAdventureMode();
  EXPECT_EQ(w.form->QueuedInput(), 0u);
  delete panel;
}

// Typed characters reach the panels byte by byte; bytes of 0x80 and above are negative characters.
TEST(InputQueue, TypedDoubleByteCharactersArriveAsTwoKeyPresses) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  TZoRGBPanel* panel = AddPanel(*w.form);
  std::vector<int> chars;
  panel->OnKeyPress = [&](Classes::TComponent*, char& c) { chars.push_back(c); };
  w.form->SetResultPending(false);
  w.form->BeginPanelMode();
  w.input.TextTyped("あa");  // CP932 82 A0, then 61
  w.RunMain();
  w.Step();
  EXPECT_EQ(chars, (std::vector<int>{static_cast<signed char>(0x82), static_cast<signed char>(0xA0), 'a'}));
  bool handled = false;
  w.form->FormMouseWheel({}, 120, 1, 1, handled);
  EXPECT_TRUE(handled);
  delete panel;
}

TEST(WaitModes, EnteringTheSameModeAgainDrawsNothingAndKeepsTheInput) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  w.form->BeginPanelMode();
  w.form->FormKeyDown('A', {});
  const std::size_t presented = w.Presented();
  w.form->BeginPanelMode();
  EXPECT_EQ(w.Presented(), presented);
  EXPECT_EQ(w.form->QueuedInput(), 1u);
}

// Alt+Enter switches between window and full screen; the screen-change callbacks hear of it before and after, and
// frames go on being presented either way.
TEST(Display, AltEnterSwitchesBetweenWindowAndFullScreen) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  struct Changes {
    std::vector<int> phases;
    void Changed(DirectX::TDDraw*, int phase) { phases.push_back(phase); }
  } changes;
  w.form->AddScreenChangeCallback(VXCallback2<Changes, void, DirectX::TDDraw*, int>(&changes, &Changes::Changed));
  w.MoveTo(300, 300);
  for (bool fullScreen : {true, false, true}) {
    w.form->OnHotKey(2);
    EXPECT_EQ(WindowMode.load(), fullScreen ? 0 : 1);
    EXPECT_EQ(w.form->GetDisplay()->GetFullScreen(), fullScreen);
    EXPECT_EQ(w.presenter.IsFullScreen(), fullScreen);
    w.Step();
    EXPECT_EQ(w.Pixel(301, 301), 0x101010u);
  }
  EXPECT_EQ(changes.phases, (std::vector<int>{1, 0, 1, 0, 1, 0}));

  // The configuration screen's request comes from the game thread and is carried out on the main thread; asking
  // for the mode already shown does nothing.
  w.form->RequestWindowMode(false);
  w.RunMain();
  EXPECT_EQ(changes.phases.size(), 6u);
  w.form->RequestWindowMode(true);
  EXPECT_EQ(WindowMode.load(), 0);
  w.RunMain();
  EXPECT_EQ(WindowMode.load(), 1);
  EXPECT_EQ(changes.phases.size(), 8u);
}

// A mode that cannot be set up leaves the one that worked; only a display that cannot come back ends the game.
TEST(Display, AFailedSwitchGoesBackToThePreviousMode) {
  GameWindow w;
  bool failWindow = false;
  FailingDisplay* form = nullptr;
  ASSERT_TRUE(w.Start([&](const TGameFormSetup& s) {
    auto f = std::make_unique<FailingDisplay>(s, failWindow);
    form = f.get();
    return f;
  }));
  form->failFullScreen = true;
  EXPECT_FALSE(w.form->ChangeWindowMode(false));
  EXPECT_EQ(WindowMode.load(), 1);
  EXPECT_TRUE(w.form->IsDisplayEnabled());
  w.form->OnHotKey(2);
  EXPECT_EQ(w.form->GetState(), lsRunning);
  w.MoveTo(50, 50);
  w.Step();
  EXPECT_EQ(w.Pixel(51, 51), 0x101010u);

  failWindow = true;
  w.form->OnHotKey(2);
  EXPECT_FALSE(w.form->IsDisplayEnabled());
  EXPECT_EQ(w.form->GetState(), lsClosing);  // no game thread: the window closes
  w.RunMain();
  EXPECT_TRUE(w.terminated);
}

// While the display is not ready the composer waits without keeping the draw lock, so the main thread's display
// work is not held up.
TEST(Display, WaitingForTheDisplayLetsTheDrawLockGo) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  w.form->OnHotKey(2);  // full screen: a flip chain whose buffers can be busy
  DirectX::TDSurface* buffer = w.form->GetDisplay()->GetBackBuffer();
  ASSERT_NE(buffer, nullptr);
  w.form->GetDrawLock().Enter();
  buffer->Lock();
  w.form->GetDrawLock().Leave();
  std::thread composer([&] { w.form->DrawFullFrame(); });
  w.clock.WaitForSleepers(2);  // the timer, and the composer between two looks at the display
  const bool free = w.form->GetDrawLock().TryEnter();
  if (free) {
    buffer->Unlock();
    w.form->GetDrawLock().Leave();
  }
  EXPECT_TRUE(free);
  for (int i = 0; i < 5 && !free; ++i) w.clock.AdvanceMs(1000);
  w.clock.AdvanceMs(1);
  composer.join();
}

// A reader between frames runs while a frame rests in its pacing on a clock that has not moved (the pacing is not
// part of the tick), and the frame it released waits until the reader is done.
TEST(FrameClock, AReaderBetweenFramesIsNeverInsideAFrame) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  w.form->SetFpsMode(kFpsFull);
  FrameThread game(w);
  w.clock.WaitForSleepers(2);  // the timer, and the frame pacing itself
  std::uint64_t before = 0, after = 0;
  WithinAMinute([&] {
    w.form->BetweenFrames([&] {
      before = w.form->GetComposedFrames();
      w.clock.AdvanceMs(10);  // the pacing ends; the tick must wait
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      after = w.form->GetComposedFrames();
    });
  });
  EXPECT_EQ(after, before);
  EXPECT_TRUE(WaitFor([&] {
    w.clock.AdvanceMs(5);
    return w.form->GetComposedFrames() > after;
  })) << "the frame went on after the reader";
  EXPECT_TRUE(game.Stop());
}

// Input reaches the panels and the frame hooks run under the game lock, in a frame of the game thread's own: a
// window-mode switch on the main thread marks the whole panel tree under that lock, while a hovered button or a
// fading dialog marks its panels from a frame.
TEST(Display, FramesHandInputAndRunTheirHooksUnderTheGameLock) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  struct Owner {
    TGameForm* form = nullptr;
    std::vector<bool> frame, input;
    void Frame(int) { frame.push_back(form->GetGameLock().IsOwner()); }
    void Input(int, TDInputUnit*) { input.push_back(form->GetGameLock().IsOwner()); }
  } owner;
  owner.form = w.form.get();
  w.form->SetOnFrame(VXCallback1<Owner, void, int>(&owner, &Owner::Frame));
  w.form->SetOnFrameInput(VXCallback2<Owner, void, int, TDInputUnit*>(&owner, &Owner::Input));
  TZoRGBPanel* panel = AddPanel(*w.form);
  std::vector<bool> moves;
  panel->OnMouseMove = [&](Classes::TComponent*, TShiftState, int, int) {
    moves.push_back(w.form->GetGameLock().IsOwner());
  };
  w.form->SetResultPending(false);
  w.form->BeginPanelMode();
  w.MoveTo(100, 100);
  w.Step();
  EXPECT_EQ(moves, std::vector<bool>{true});
  EXPECT_EQ(owner.frame, std::vector<bool>{true});
  EXPECT_EQ(owner.input, std::vector<bool>{true});
  w.form->SetOnFrame({});
  w.form->SetOnFrameInput({});
  delete panel;
}

// The same under the thread checker: the game thread's frames take a moving pointer and a hook that marks a panel
// on every frame (a dialog's fade), while the main thread switches the display back and forth.
TEST(Display, AModeSwitchAgainstInputAndAFadeRacesWithNothing) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  TZoRGBPanel* panel = AddPanel(*w.form);
  panel->OnMouseMove = [panel](Classes::TComponent*, TShiftState, int, int) { panel->SetModify(); };
  struct Fade {
    TZoRGBPanel* panel = nullptr;
    void Frame(int) { panel->SetModify(); }
  } fade{panel};
  w.form->SetOnFrame(VXCallback1<Fade, void, int>(&fade, &Fade::Frame));
  w.form->BeginPanelMode();
  w.form->SetFpsMode(kFpsFull);
  FrameThread game(w);
  const std::uint64_t start = w.form->GetComposedFrames();
  for (int i = 0; i < 40; ++i) {
    w.MoveTo(100 + i, 100 + i % 7);
    if (i % 5 == 0) w.form->OnHotKey(2);
    w.clock.AdvanceMs(5);
  }
  EXPECT_TRUE(WaitFor([&] {
    w.RunMain();
    w.clock.AdvanceMs(5);
    return w.form->GetComposedFrames() > start + 5;
  }));
  EXPECT_TRUE(game.Stop());
  w.form->SetOnFrame({});
  delete panel;
}

TEST(Closing, WithoutAGameThreadTheWindowClosesAtOnceAndKeepsItsSettings) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  w.form->SetFpsMode(kFps30);
  w.form->Close();
  EXPECT_EQ(w.form->GetState(), lsClosing);
  EXPECT_FALSE(w.form->IsShown());
  EXPECT_TRUE(w.terminated);
  w.form.reset();
  std::ifstream in(w.save.str() + "/BELVAR/QORM/QORM.ini");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("FPSMode=30fps"), std::string::npos);
}

// An error in a frame ends the game without a question and is kept for the program's exit; an error in a
// per-frame hook is only reported.
TEST(Closing, AnErrorInAFrameEndsTheGame) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  struct Throwing {
    void Frame(int) { throw std::runtime_error("hook failed"); }
  } throwing;
  w.form->SetResultPending(false);
  w.form->SetOnFrame(VXCallback1<Throwing, void, int>(&throwing, &Throwing::Frame));
  testing::internal::CaptureStderr();
  w.Step();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("hook failed"), std::string::npos);
  EXPECT_EQ(w.form->GetState(), lsRunning);

  Recorder r;
  r.throwOnDraw = true;
  w.form->SetOnDrawUpdate(VXCallback2<Recorder, void, TZoRGBBits*, VXRectSet*>(&r, &Recorder::Update));
  w.Step();
  EXPECT_EQ(w.form->GetState(), lsClosing);
  EXPECT_EQ(w.form->GetFatalError(), "draw failed");
  w.RunMain();
  EXPECT_TRUE(w.terminated);
}

// A picture that cannot be drawn is named to the player by where it lies as found in the game folder: a pack or a
// folder of it, also one further down, relative to it; one from outside the game folder keeps its whole path. Each
// file is told once, however often it is met, with why; one whose bytes are sound says what it is.
TEST(Closing, DamagedFilesAreNamedFromTheGameFolderOnceEach) {
  GameWindow w;
  TempDir elsewhere;
  MakePack(w.game.str() + "/EvCG.pak", {{"chr003.png", w.game.Write("source/Face.png", "not a picture")}});
  ASSERT_TRUE(w.Start());
  ResetWriteReports();
  VXFileMan packed, folder, nested, outside;
  ASSERT_TRUE(packed.InitPack((w.game.str() + "/EvCG.pak").c_str()));
  folder.InitDir((w.game.str() + "/EvBG_Pak").c_str());
  nested.InitDir((w.game.str() + "/Song/QM01/").c_str());
  outside.InitDir(elsewhere.str().c_str());
  const VXFault undecoded{VXFaultKind::kDamaged, 0, 0, "it does not decode"};
  const VXFault cutShort{VXFaultKind::kCutShort, 0, 0, "truncated"};
  const VXFault oversized{VXFaultKind::kOversized, 0, 0, "larger than the album shows"};
  const VXFault noMemory{VXFaultKind::kNoMemory, 0, 0, "not enough memory"};
  const std::string damaged = "壊れているデータがあります：";
  const struct {
    VXFileMan* files;
    const char* name;
    VXFault why;
    std::string told;
  } cases[] = {
      // the name as the pack holds it
      {&packed, "CHR003.png", undecoded, damaged + "EvCG.pak の chr003.png（ファイルが壊れています）"},
      {&folder, "bg101.jpg", cutShort, damaged + "EvBG_Pak の bg101.jpg（ファイルが途中で切れています）"},
      {&nested, "curtain.png", undecoded, damaged + "Song/QM01 の curtain.png（ファイルが壊れています）"},
      {&outside, "Title.png", undecoded,
       damaged + std::filesystem::absolute(elsewhere.path()).string() + " の Title.png（ファイルが壊れています）"},
      {&folder, "bg102.jpg", oversized, "表示できない画像があります：EvBG_Pak の bg102.jpg（表示できる大きさを超えています）"},
      {&folder, "bg103.jpg", noMemory, "表示できない画像があります：EvBG_Pak の bg103.jpg（メモリが足りません）"},
  };
  for (const auto& c : cases) {
    w.form->TellDamagedFile(*c.files, c.name, c.why);
    EXPECT_EQ(TakeWaitingNotices(), std::vector<std::string>{c.told});
    w.form->TellDamagedFile(*c.files, c.name, c.why);
    EXPECT_TRUE(TakeWaitingNotices().empty()) << c.told << " told again";
  }
}

// Damaged game data met inside a frame hook (a wipe's mask whose checksum fails) leaves out what the hook was doing,
// and the game goes on: the player is told once, in the bar, which entry of which pack is damaged, while standard
// error keeps a line for every failure.
TEST(Closing, DamagedDataMetInAFrameHookIsToldOnceInTheBar) {
  ResetWriteReports();
  VXForgetPackDamage();
  GameWindow w;
  const std::string mask = w.game.Write("source/FadeMask07_Swirl.bmp", gamewindow::WaitBmp());
  const std::string packPath = w.game.str() + "/Game.pak";
  MakePack(packPath, {{"FadeMask07_Swirl.bmp", mask}});
  DamagePackEntry(packPath, "FadeMask07_Swirl.bmp");
  ASSERT_TRUE(w.Start());
  struct Wipe {
    void Frame(int) { GameForm->LoadMaskEffect("FadeMask07_Swirl.bmp"); }
  } wipe;
  w.form->SetResultPending(false);
  w.form->SetOnFrame(VXCallback1<Wipe, void, int>(&wipe, &Wipe::Frame));
  const std::string told = "壊れているデータがあります：Game.pak の FadeMask07_Swirl.bmp（ファイルが壊れています）";
  testing::internal::CaptureStderr();
  w.Step();
  std::string shown;
  for (const std::string& line : w.form->GetNoticeLines()) shown += line;
  EXPECT_EQ(shown, told);
  int steps = 1;
  for (; steps < 1000 && !w.form->GetNoticeLines().empty(); ++steps) w.Step();
  for (int i = 0; i < 10; ++i, ++steps) {
    w.Step();
    EXPECT_TRUE(w.form->GetNoticeLines().empty()) << "told once";
  }
  const std::string err = testing::internal::GetCapturedStderr();
  int failures = 0;
  for (std::size_t at = 0; (at = err.find("qorm: a frame hook failed: GameErr\n", at)) != std::string::npos; ++at)
    ++failures;
  EXPECT_EQ(failures, steps);
  EXPECT_EQ(w.form->GetState(), lsRunning);
  VXForgetPackDamage();
}

TEST(Closing, ASettingsFileThatCannotBeWrittenDoesNotStopTheTearDown) {
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  std::filesystem::create_directories(w.save.str() + "/BELVAR/QORM/QORM.ini");
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(w.form.reset());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("/BELVAR/QORM/QORM.ini was not written: Is a directory"),
            std::string::npos);
}

// The wait thread steps the frames while the wait picture is up and whenever the window is busy, however quickly
// the modes change; its frames run no hook of the game and leave the input unit alone.
TEST(WaitThread, DrivesTheWaitStatesEveryTimeAndLeavesTheGamesPartsAlone) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  Recorder r;
  r.Bind(*w.form);
  w.form->SetResultPending(false);
  TWaitThread* waiter = w.form->GetWaitThread();
  ASSERT_NE(waiter, nullptr);
  ASSERT_TRUE(WaitFor([&] { return waiter->IsSuspended(); }));
  WithinAMinute([&] {
    for (int i = 0; i < 50; ++i) {
      if (i % 2 == 0)
        w.form->BeginWaitImageMode();
      else
        w.form->BeginBusyMode();
      const std::uint64_t composed = w.form->GetComposedFrames();
      // The wait thread rests until the next frame falls due ("FULL" with nothing changing).
      ASSERT_TRUE(WaitFor([&] {
        w.clock.AdvanceMs(5);
        return w.form->GetComposedFrames() > composed;
      }));
      w.form->BeginPanelMode();
      ASSERT_TRUE(WaitFor([&] {
        w.clock.AdvanceMs(5);
        return waiter->IsSuspended();
      }));
    }
  });
  EXPECT_EQ(r.FrameCalls(), 0u);
}

// After five seconds of wait-picture frames, the picture fades in where it belongs.
TEST(WaitThread, TheWaitPictureFadesInAfterFiveSeconds) {
  GameWindow::Options o;
  o.waitImage = true;
  GameWindow w(o);
  ASSERT_TRUE(w.Start());
  w.form->SetFpsMode(kFps30);
  w.form->BeginWaitImageMode();
  auto frame = [&] {
    // Both threads on the clock asleep (the timer not inside a call) before the clock moves: the frame that falls
    // due then wakes the wait thread.
    w.clock.WaitForSleepers(2);
    const std::uint64_t composed = w.form->GetComposedFrames();
    w.clock.AdvanceMs(35);
    ASSERT_TRUE(WaitFor([&] { return w.form->GetComposedFrames() > composed; }));
  };
  for (int i = 0; i < 150; ++i) frame();
  EXPECT_EQ(w.Pixel(400, 400), 0x000000u);
  for (int i = 0; i < 80; ++i) frame();
  const std::uint32_t p = w.Pixel(400, 400);
  EXPECT_EQ(p & 0xFFFF, 0x4080u) << std::hex << p;
  EXPECT_EQ(w.Pixel(380, 400), 0x000000u);
}

TEST(Cursor, TypesInRangeStackOfSixteenAndHotSpots) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  struct Case {
    int type, expected;
  } cases[] = {{3, 3}, {8, 3}, {-1, -1}, {-2, -1}, {7, 7}};
  for (const Case& c : cases) {
    w.form->SetCursorType(c.type);
    EXPECT_EQ(w.form->GetCursorType(), c.expected) << c.type;
  }
  for (int i = 0; i < 17; ++i) {
    w.form->SetCursorType(i % 8);
    EXPECT_EQ(w.form->PushCursorType(), i < 16);
  }
  EXPECT_FALSE(w.form->PopCursorType());  // the seventeenth was not stored
  EXPECT_TRUE(w.form->PopCursorType());
  EXPECT_EQ(w.form->GetCursorType(), 15 % 8);
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(w.form->PopCursorType());
  EXPECT_FALSE(w.form->PopCursorType());
  EXPECT_EQ(w.form->GetCursorType(), 0);

  // Cells 4 to 7 have their hot spot in the middle: at the corner of the screen the cell is drawn cut.
  w.form->SetCursorType(4);
  w.MoveTo(0, 0);
  w.Step();
  EXPECT_EQ(w.Pixel(0, 0), 0x505050u);
  // No cursor: the last one is wiped.
  w.form->SetCursorType(-1);
  w.Step();
  EXPECT_EQ(w.Pixel(0, 0), 0x000000u);
}

TEST(Overlays, TheFpsTextIsShownWithTheSwitchAndDoesNotSmear) {
  GameWindow w;
  ASSERT_TRUE(w.Start());
  auto lit = [&] { return WhitePixels(w, 544, 0, 640, 26); };
  w.Step();
  EXPECT_EQ(lit(), 0);
  ShowFPS = 1;
  w.Step();
  const int once = lit();
  EXPECT_GT(once, 20);
  w.Step(0);
  w.Step(0);
  EXPECT_EQ(lit(), once);  // the same text over the restored background, not one text over another
}

TEST(FpsCounter, CountsComposedFramesOfTheLastFourQuarterSeconds) {
  TFpsCounter c;
  c.Reset(0);
  EXPECT_EQ(CountFps(&c, 5000), 0);  // a second or more since the bucket began: start again
  for (int t = 5001; t < 5250; t += 10) CountFps(&c, static_cast<std::uint32_t>(t));
  EXPECT_EQ(CountFps(&c, 5250), 26);  // the next bucket starts: the sum of the others
  for (int t = 5260; t < 6000; t += 10) CountFps(&c, static_cast<std::uint32_t>(t));
  EXPECT_EQ(CountFps(&c, 6000), 101);
  EXPECT_EQ(CountFps(&c, 7100), 0);
  for (int i = 0; i < 5000; ++i) CountFps(&c, 7101);
  EXPECT_EQ(CountFps(&c, 7351), 999);
}
