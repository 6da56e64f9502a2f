// Label: threads
#include "shell/noticebar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/dinputu.h"
#include "shell/gamedata.h"
#include "shell/linewriter.h"
#include "shell/playernews.h"
#include "shell/soundnews.h"
#include "support/gamewindow.h"

using gamewindow::GameWindow;
using gamewindow::WhitePixels;

namespace {

const std::string kLong = "曲を演奏できません：Song/QM01/song/Anime.txt 12 行目（" + std::string(60, 'x') + "）";
const std::string kLonger = "曲を演奏できません：Song/QM01/song/Anime.txt 12 行目（" + std::string(140, 'y') + "）";

// Steps the frames of a pacing, `stepMs` of the clock apart, until `done` holds after one; false when it never does.
template <class Done>
bool StepUntil(GameWindow& w, int stepMs, Done done) {
  for (int i = 0; i < 20'000; ++i) {
    w.Step(stepMs);
    if (done()) return true;
  }
  return false;
}

// Rows top to bottom of two pictures are alike (every seventh pixel): what the bar covered has come back.
void ExpectRowsAlike(const GameWindow::Picture& now, const GameWindow::Picture& then, int top, int bottom) {
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(now.Pixel(x, y), then.Pixel(x, y)) << x << "," << y;
}

}  // namespace

// A file that could not be written is told on the screen: a bar with its line over the bottom of whatever shows, for
// its time, once; then the picture under it comes back.
TEST(NoticeBar, AWriteFailureIsShownOnceInABarThatGoesAgain) {
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  auto lit = [&] { return WhitePixels(w, 0, 452, 640, 480); };
  w.Step();
  const GameWindow::Picture before = w.Front();
  EXPECT_EQ(lit(), 0);
  testing::internal::CaptureStderr();
  ReportWriteFailure("/home/player/.local/share/BELVAR/QORM/QMSys.sav", VXSystemFault(ENOSPC));
  testing::internal::GetCapturedStderr();
  w.Step();
  EXPECT_GT(lit(), 100);
  const std::int64_t shown = w.clock.NowMs();
  for (int frames = 0; frames < 1000 && lit() > 0; ++frames) w.Step();
  EXPECT_EQ(w.clock.NowMs() - shown, TNoticeBar::LifeMs(1));  // seconds, not a flash
  const GameWindow::Picture after = w.Front();
  ExpectRowsAlike(after, before, 440, 480);
  w.Step();
  EXPECT_EQ(lit(), 0);  // shown once
}

// A notice longer than the screen is wide is broken into up to three lines, the bar growing upwards; more than
// that is cut. When it ends the picture under all of it comes back.
TEST(NoticeBar, ALongNoticeIsBrokenIntoLinesThatFitTheScreen) {
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  const auto lines = [&] {
    std::vector<bool> lit;
    for (int top : {412, 432, 452}) lit.push_back(WhitePixels(w, 0, top, 640, top + 20) > 50);
    return lit;
  };
  const auto rightmost = [&](int top) {
    const GameWindow::Picture front = w.Front();
    int right = -1;
    for (int y = top; y < top + 20; ++y)
      for (int x = 0; x < 640; ++x)
        if (front.Pixel(x, y) == 0xFFFFFFu) right = std::max(right, x);
    return right;
  };
  w.Step();
  const GameWindow::Picture before = w.Front();
  const std::string path = "曲を演奏できません：Song/QM01/song/Anime.txt 12 行目（";
  const struct {
    std::string text;
    std::vector<bool> lit;
  } cases[] = {{"短い知らせ", {false, false, true}},
               {path + std::string(60, 'x') + "）", {false, true, true}},
               {path + std::string(140, 'y') + "）", {true, true, true}},
               {path + std::string(400, 'z') + "）", {true, true, true}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    PostNotice(c.text);
    w.Step();
    EXPECT_EQ(lines(), c.lit);
    for (int top : {412, 432, 452}) EXPECT_LT(rightmost(top), 632) << top << ": the text stays inside the bar";
    for (int frames = 0; frames < 1000 && WhitePixels(w, 0, 400, 640, 480) > 0; ++frames) w.Step();
    const GameWindow::Picture after = w.Front();
    ExpectRowsAlike(after, before, 400, 480);
  }
}

// A closing mark never begins a line of the bar: wherever the break falls, the character before it goes down with it.
TEST(NoticeBar, AClosingMarkNeverBeginsALine) {
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  for (int n = 24; n <= 64; ++n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "あ";
    text += "（壊れています）。";
    PostNotice(text);
    w.Step();
    const std::vector<std::string> lines = w.form->GetNoticeLines();
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      joined += lines[i];
      for (const char* mark : {"）", "。"})
        EXPECT_FALSE(i > 0 && lines[i].rfind(mark, 0) == 0) << n << ": " << lines[i];
    }
    EXPECT_EQ(joined, text);
    ASSERT_TRUE(StepUntil(w, 1000, [&] { return w.form->GetNoticeLines().empty(); }));
  }
}

// Notices wait their turn: one that comes while another shows (a failed save of the records and then of a slot)
// shows when the first has gone, not in its place, and a shorter bar after a taller one leaves nothing behind.
TEST(NoticeBar, ANoticeThatComesWhileAnotherShowsWaitsItsTurn) {
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  w.Step();
  const GameWindow::Picture before = w.Front();
  testing::internal::CaptureStderr();
  ReportWriteFailure("/home/player/.local/share/BELVAR/QORM/QMSys.sav",
                     {VXFaultKind::kNotKeptAside, EEXIST, 0,
                      "it could not be read and cannot be kept aside: every name for a copy is taken by a folder, "
                      "QMSys.sav.bad to QMSys.sav.bad.9"});
  ReportWriteFailure("/home/player/.local/share/BELVAR/QORM/QM01.sav", VXSystemFault(ENOSPC));
  testing::internal::GetCapturedStderr();
  w.Step();
  // Bands of rows with text: one per line.
  auto lines = [&] {
    const GameWindow::Picture front = w.Front();
    int bands = 0;
    bool inText = false;
    for (int y = 300; y < 480; ++y) {
      bool lit = false;
      for (int x = 0; x < 640 && !lit; ++x) lit = front.Pixel(x, y) == 0xFFFFFFu;
      bands += lit && !inText;
      inText = lit;
    }
    return bands;
  };
  const int first = lines();
  EXPECT_GE(first, 2);
  const std::int64_t shown = w.clock.NowMs();
  for (int frames = 0; frames < 1000 && lines() > 1; ++frames) w.Step();
  EXPECT_EQ(w.clock.NowMs() - shown, TNoticeBar::LifeMs(first));
  // The second notice has one line; above it the picture is back.
  EXPECT_EQ(lines(), 1);
  EXPECT_GT(WhitePixels(w, 0, 452, 640, 480), 100);
  const GameWindow::Picture second = w.Front();
  ExpectRowsAlike(second, before, 300, 452);
  for (int frames = 0; frames < 1000 && WhitePixels(w, 0, 452, 640, 480) > 0; ++frames) w.Step();
  const GameWindow::Picture after = w.Front();
  ExpectRowsAlike(after, before, 300, 480);
}

// A settings file found damaged at the start is told in the bar of the game's first frames, and the joypad's keys
// in it are read from the mended file.
TEST(NoticeBar, ADamagedSettingsFileIsToldInTheFirstFrames) {
  ResetWriteReports();
  GameWindow w;
  const std::string folder = w.save.str() + "/BELVAR/QORM/";
  std::filesystem::create_directories(folder);
  std::string utf16 = "\xFF\xFE";  // as a Windows editor saves "Unicode" text
  for (const char c : std::string("[Joypad]\r\nButton1=7\r\n")) utf16 += std::string{c, '\0'};
  std::ofstream(folder + "QORM.ini", std::ios::binary) << utf16;
  testing::internal::CaptureStderr();
  LoadSystemIni();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("UTF-16"), std::string::npos);
  ASSERT_TRUE(w.Start());
  w.Step();
  EXPECT_GT(WhitePixels(w, 0, 400, 640, 480), 100);
  EXPECT_TRUE(std::filesystem::exists(folder + "QORM.ini.bad"));
  EXPECT_EQ(w.form->GetInputUnit()->GetButtonMap(0), 7);
}


// The bar lasts a fixed time on the window's clock, whatever the pacing draws the frames at: every other frame due
// (15fps), every frame due (30fps), at the display's refresh (full speed) or every few milliseconds (no
// synchronisation). Longer notices last longer. The time runs from the first presented picture that shows the
// bar to the first that does not, and ends within a frame of the pacing.
TEST(NoticeBar, LastsItsTimeOnTheClockWhateverThePacing) {
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  const struct {
    std::uint8_t mode;
    int stepMs;  // how far apart the ticks come
    int drawnMs;  // how far apart the drawn frames may be
    const std::string* text;
    int lines;
  } cases[] = {
      {kFps15, 33, 70, nullptr, 1},     {kFps30, 33, 35, nullptr, 1},     {kFpsFull, 16, 16, nullptr, 1},
      {kFpsNoSync, 3, 3, nullptr, 1},   {kFps15, 33, 70, &kLong, 2},      {kFpsFull, 16, 16, &kLonger, 3},
      {kFpsNoSync, 3, 3, &kLonger, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pacing " << int{c.mode} << ", " << c.lines << " lines");
    w.form->SetFpsMode(c.mode);
    PostNotice(c.text != nullptr ? *c.text : "短い知らせ");
    const auto showing = [&] { return !w.form->GetNoticeLines().empty(); };
    ASSERT_TRUE(StepUntil(w, c.stepMs, showing));
    const std::int64_t shown = w.clock.NowMs();
    EXPECT_EQ(static_cast<int>(w.form->GetNoticeLines().size()), c.lines);
    EXPECT_GT(WhitePixels(w, 0, 452, 640, 480), 100) << "presented";
    ASSERT_TRUE(StepUntil(w, c.stepMs, [&] { return !showing(); }));
    const std::int64_t life = w.clock.NowMs() - shown;
    EXPECT_GE(life, TNoticeBar::LifeMs(c.lines));
    EXPECT_LE(life, TNoticeBar::LifeMs(c.lines) + c.drawnMs);
    EXPECT_EQ(WhitePixels(w, 0, 400, 640, 480), 0) << "the picture under it is back";
  }
}

// Notices come from any thread (the sound output's, a song loader's) while frames are composed and the lines
// shown are read: every one shows, whole, in turn.
TEST(NoticeBar, TakesNoticesFromAnyThread) {
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  constexpr int kThreads = 4, kEach = 2;  // within the notices that may wait
  std::atomic<bool> posting{true};
  std::set<std::string> seen;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) PostNotice("音が出ません " + std::to_string(t) + "-" + std::to_string(i));
    });
  std::thread reader([&] {
    while (posting) w.form->GetNoticeLines();
  });
  for (int frames = 0; frames < 2000 && seen.size() < kThreads * kEach; ++frames) {
    w.Step(250);
    for (const std::string& line : w.form->GetNoticeLines()) seen.insert(line);
  }
  posting = false;
  reader.join();
  for (std::thread& t : posters) t.join();
  EXPECT_EQ(seen.size(), std::size_t{kThreads * kEach});
}

// At the end of the game the notices the player has not read whole are handed over for the last box: the one on the
// bar before its time is up, then those still waiting; a notice read whole is not, and the bar is empty after it.
TEST(NoticeBar, TheUnreadNoticesAreHandedOverAtTheEnd) {
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  PostNotice("読んだ知らせ");
  w.Step();
  for (int frames = 0; frames < 1000 && !w.form->GetNoticeLines().empty(); ++frames) w.Step();
  EXPECT_TRUE(w.form->TakeUnreadNotices().empty());

  PostNotice("最後の保存の知らせ");
  w.Step();
  w.Step(TNoticeBar::LifeMs(1) - 200);
  PostNotice("まだ出ていない知らせ");
  EXPECT_EQ(w.form->TakeUnreadNotices(), (std::vector<std::string>{"最後の保存の知らせ", "まだ出ていない知らせ"}));
  EXPECT_TRUE(w.form->TakeUnreadNotices().empty());
  EXPECT_FALSE(HasWriteNotice());
  w.Step();
  EXPECT_TRUE(w.form->GetNoticeLines().empty());
}

// The sound's news takes the place of the sound's notice on the bar the frame it comes: the sound back after it was
// lost, or after it could not start, is told at once and for its whole time. Behind another notice the sound's
// notices wait, and only the newest of them shows.
TEST(NoticeBar, TheSoundBackReplacesItsLossAtOnce) {
  using platform::audio::OutputNews;
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  const struct NullFile {
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ~NullFile() { close(fd); }
  } null;
  TLineWriter errors(null.fd);
  const auto tell = [&](OutputNews::Kind kind) { TellSoundOutput({kind, "the test's word"}, errors); };
  const auto showing = [&] { return w.form->GetNoticeLines(); };
  const std::vector<std::string> back{"サウンドの出力を再開しました。"};
  const struct {
    OutputNews::Kind first;
    std::string line;
  } cases[] = {{OutputNews::kLost, "サウンドの出力が途切れました。再接続を試みています。"},
               {OutputNews::kUnavailable, "サウンドを出力できません。音なしで続けます。"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    tell(c.first);
    w.Step();
    EXPECT_EQ(showing(), std::vector<std::string>{c.line});
    w.Step(1000);
    tell(OutputNews::kBack);
    w.Step();
    EXPECT_EQ(showing(), back);
    const std::int64_t shown = w.clock.NowMs();
    ASSERT_TRUE(StepUntil(w, 100, [&] { return showing().empty(); }));
    EXPECT_EQ(w.clock.NowMs() - shown, TNoticeBar::LifeMs(1));
  }

  PostNotice("短い知らせ");
  w.Step();
  tell(OutputNews::kLost);
  tell(OutputNews::kBack);
  w.Step();
  EXPECT_EQ(showing(), std::vector<std::string>{"短い知らせ"});
  ASSERT_TRUE(StepUntil(w, 100, [&] { return showing() != std::vector<std::string>{"短い知らせ"}; }));
  EXPECT_EQ(showing(), back);
  ASSERT_TRUE(StepUntil(w, 100, [&] { return showing().empty(); }));
  EXPECT_FALSE(HasWriteNotice());
}

// Why a song or a screen does not open is read at once: it takes the bar from the notice showing, which waits again
// after it, goes before every notice that waits, and takes the place of the notice that told its file damaged.
TEST(NoticeBar, AReasonThatMustBeReadFirstShowsAtOnce) {
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  const auto showing = [&] { return w.form->GetNoticeLines(); };
  const auto line = [](const std::string& text) { return std::vector<std::string>{text}; };
  const std::string topic = UnusableFileTopic({"/game/Song/QM03/song", "owl_idle.png", {}});
  const std::string refused = "曲を演奏できません：Song/QM03/song/owl_idle.png（ファイルが壊れています）";
  PostNotice("はじめの知らせ");
  w.Step();
  ASSERT_EQ(showing(), line("はじめの知らせ"));
  PostNotice("壊れているデータがあります：Song/QM03/song の owl_idle.png", topic);
  PostNotice("つぎの知らせ");
  w.Step(1000);
  PostFirstNotice(refused, topic);
  w.Step();
  EXPECT_EQ(showing(), line(refused));
  const std::int64_t shown = w.clock.NowMs();
  ASSERT_TRUE(StepUntil(w, 100, [&] { return showing() != line(refused); }));
  EXPECT_EQ(w.clock.NowMs() - shown, TNoticeBar::LifeMs(1));
  EXPECT_EQ(showing(), line("はじめの知らせ")) << "the notice put back goes first, for its whole time";
  ASSERT_TRUE(StepUntil(w, 100, [&] { return showing() != line("はじめの知らせ"); }));
  EXPECT_EQ(showing(), line("つぎの知らせ")) << "the damaged file's notice was folded into the refusal";
  ASSERT_TRUE(StepUntil(w, 100, [&] { return showing().empty(); }));
  EXPECT_FALSE(HasWriteNotice());

  // Told again while it shows (the song chosen once more), it stays one notice, and a new one on the topic of the
  // notice showing takes its place.
  PostFirstNotice(refused, topic);
  w.Step();
  PostFirstNotice(refused, topic);
  w.Step();
  PostFirstNotice("曲を演奏できません：Song/QM03/song/owl_idle.png（見つかりません）", topic);
  w.Step();
  EXPECT_EQ(showing(), line("曲を演奏できません：Song/QM03/song/owl_idle.png（見つかりません）"));
  ASSERT_TRUE(StepUntil(w, 100, [&] { return showing().empty(); }));
  EXPECT_FALSE(HasWriteNotice());
}

// While a screen or a song opens, the damaged files it meets wait: on the bar with an empty queue, a refusal comes in
// their place and is the first thing shown; a screen that opens tells them after. The frames meanwhile show nothing.
TEST(NoticeBar, WhatAnOpeningMeetsWaitsForItsEnd) {
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  const auto showing = [&] {  // the bar's lines joined
    std::string text;
    for (const std::string& line : w.form->GetNoticeLines()) text += line;
    return text;
  };
  const std::string topic = UnusableFileTopic({"/game/Game.pak", "SaveLoadScreen.png", {}});
  const std::string damaged = "壊れているデータがあります：Game.pak の SaveLoadScreen.png（ファイルが途中で切れています）";
  const std::string refused = "ロード画面を開けません：Game.pak の SaveLoadScreen.png（ファイルが途中で切れています）";
  {
    const TNoticeHold hold;
    PostNotice(damaged, topic);
    for (int i = 0; i < 30; ++i) {
      w.Step(100);
      ASSERT_EQ(showing(), "") << "shown before the opening ended";
    }
    PostFirstNotice(refused, topic);
  }
  w.Step();
  EXPECT_EQ(showing(), refused);
  ASSERT_TRUE(StepUntil(w, 100, [&] { return showing().empty(); }));
  EXPECT_FALSE(HasWriteNotice()) << "the damaged file's notice was folded into the refusal";

  {
    const TNoticeHold outer;
    {
      const TNoticeHold inner;
      PostNotice(damaged, topic);
    }
    w.Step(100);
    EXPECT_TRUE(showing().empty()) << "held until the last hold ends";
  }
  w.Step();
  EXPECT_EQ(showing(), damaged) << "an opening that succeeded tells what it met";
  ASSERT_TRUE(StepUntil(w, 100, [&] { return showing().empty(); }));
}

// Over a song the bar keeps to the top of the screen, off the lanes, the score and the gauge; one showing as the
// song comes moves there, and back when it has gone, leaving nothing behind.
TEST(NoticeBar, OverASongTheBarKeepsToTheTop) {
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  w.Step();
  const GameWindow::Picture before = w.Front();
  PostNotice("短い知らせ");
  w.Step();
  EXPECT_GT(WhitePixels(w, 0, 452, 640, 480), 100);
  EXPECT_EQ(WhitePixels(w, 0, 0, 640, 28), 0);
  w.form->SetNoticesAtTop(true);
  w.Step();
  EXPECT_GT(WhitePixels(w, 0, 0, 640, 28), 100);
  ExpectRowsAlike(w.Front(), before, 28, 480);
  w.form->SetNoticesAtTop(false);
  w.Step();
  EXPECT_GT(WhitePixels(w, 0, 452, 640, 480), 100);
  ExpectRowsAlike(w.Front(), before, 0, 452);
  ASSERT_TRUE(StepUntil(w, 100, [&] { return w.form->GetNoticeLines().empty(); }));
  w.Step();
  ExpectRowsAlike(w.Front(), before, 0, 480);
}

// A movie covers the overlays: the time it shows does not count, and the bar shows what it has left after it.
TEST(NoticeBar, AMoviesTimeDoesNotCount) {
  ResetWriteReports();
  GameWindow w;
  ASSERT_TRUE(w.Start());
  w.form->SetFpsMode(kFpsFull);
  PostNotice("短い知らせ");
  w.Step();
  const std::int64_t shown = w.clock.NowMs();
  w.Step(1000);
  w.form->BeginMovieMode();
  for (int i = 0; i < 20; ++i) {
    w.AdvanceMs(500);
    w.form->DrawSurfaceFrame();  // the movie's next picture
  }
  EXPECT_FALSE(w.form->GetNoticeLines().empty());
  w.form->BeginPanelMode();  // its first picture is drawn at once
  EXPECT_GT(WhitePixels(w, 0, 452, 640, 480), 100) << "shown again";
  const std::int64_t back = w.clock.NowMs();
  EXPECT_EQ(back - shown, 11'000);
  ASSERT_TRUE(StepUntil(w, 100, [&] { return w.form->GetNoticeLines().empty(); }));
  EXPECT_EQ(w.clock.NowMs() - back, TNoticeBar::LifeMs(1) - 1000) << "the second before the movie counted";
}
