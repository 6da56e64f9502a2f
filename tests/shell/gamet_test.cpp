// Label: threads
#include "shell/gamet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/vxpack.h"
#include "device/movieu.h"
#include "shell/albummenu.h"
#include "shell/gamedata.h"
#include "shell/gamef.h"
#include "shell/pconfigmenu.h"
#include "shell/playernews.h"
#include "shell/psavemenu.h"
#include "shell/soundmenu.h"
#include "shell/systemdata.h"
#include "support/damagedpack.h"
#include "support/gamethread.h"
#include "support/gamewindow.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

using gamethread::LoopWindow;
using gamewindow::GameWindow;

namespace {

GameWindow::Options WithGameThread() {
  GameWindow::Options o;
  o.gameThread = MakeGameThread;
  return o;
}

// Lets the game thread compose a frame: with nothing changing it rests until the next frame falls due on the
// test's clock.
void LetItRun(GameWindow& w) {
  const std::uint64_t before = w.form->GetComposedFrames();
  ASSERT_TRUE(WaitFor([&] {
    w.clock.AdvanceMs(5);
    return w.form->GetComposedFrames() > before;
  }));
}

std::string SettingsText(const GameWindow& w) {
  std::ifstream in(w.save.str() + "/BELVAR/QORM/QORM.ini");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The close button asks in a window and Cancel keeps the game; OK ends the game thread, which saves the user's
// configuration and has the window close. The window waits for the thread with no lock held while the thread
// takes the game lock on its way out.
TEST(GameThread, KeepsTheFramesRunningAndEndsTheGameWhenAskedTo) {
  GameWindow w(WithGameThread());
  ASSERT_TRUE(w.Start());
  ASSERT_NE(w.form->GetGameThread(), nullptr);
  LetItRun(w);
  UserConfig.MesBoxTrans = 61;

  w.answer = false;
  w.form->Close();
  ASSERT_EQ(w.questions.size(), 1u);
  EXPECT_EQ(w.questions[0].text, "ゲームを終了しますか？");
  EXPECT_EQ(w.form->GetState(), lsRunning);
  LetItRun(w);

  w.answer = true;
  WithinAMinute([&] {
    w.form->Close();
    w.AdvanceMs(5);
    ASSERT_TRUE(WaitFor([&] { return w.form->GetGameThread()->IsFinished(); }));
    w.RunMain();  // the close the thread asked for
  });
  EXPECT_TRUE(w.terminated);
  EXPECT_EQ(w.form->GetGameThread(), nullptr);
  EXPECT_NE(SettingsText(w).find("MesBoxTrans=61"), std::string::npos);
  EXPECT_TRUE(w.form->GetFatalError().empty());
  UserConfig = TUserConfig{};
}

// Full screen never asks; a quit request without a question (a termination signal) never asks either, also when
// it comes before the thread has begun.
TEST(GameThread, FullScreenAndTheSessionEndingNeverAsk) {
  for (bool fullScreen : {true, false}) {
    GameWindow w(WithGameThread());
    ASSERT_TRUE(w.Start());
    WithinAMinute([&] {
      if (fullScreen) {
        w.form->OnHotKey(2);
        w.form->Close();
      } else {
        w.form->RequestQuit(false);
      }
      w.AdvanceMs(5);
      ASSERT_TRUE(WaitFor([&] { return w.form->GetGameThread()->IsFinished(); }));
      w.RunMain();
    });
    EXPECT_TRUE(w.questions.empty());
    EXPECT_TRUE(w.terminated);
  }
}

// The window going away while the game thread still runs: the thread is told to end and waited for with no lock
// held, so it can take the game lock again on its way out.
TEST(GameThread, TheWindowWaitsForARunningGameThreadWithoutHoldingItsLock) {
  GameWindow w(WithGameThread());
  ASSERT_TRUE(w.Start());
  LetItRun(w);
  w.clock.WaitForSleepers(2);  // the thread waits in its frame, the game lock given up
  std::thread clockMover([&] {
    // Frames pace on the test's clock: keep it moving until the thread has gone.
    while (!w.terminated) w.clock.AdvanceMs(5);
  });
  WithinAMinute([&] { w.form.reset(); });
  clockMover.join();
  EXPECT_TRUE(w.terminated);
}

// An error in a frame drawn on the game thread ends the game; the locks the frame held are given back, so the
// window can close and keeps the error for the program's exit.
TEST(GameThread, AnErrorInAFrameOnTheGameThreadEndsTheGameAndTheWindowStillCloses) {
  GameWindow w(WithGameThread());
  ASSERT_TRUE(w.Start());
  struct Throwing {
    void Draw(TZoRGBBits*, VXRectSet*) { throw std::runtime_error("broken picture"); }
  } throwing;
  w.form->SetOnDrawUpdate(VXCallback2<Throwing, void, TZoRGBBits*, VXRectSet*>(&throwing, &Throwing::Draw));
  WithinAMinute([&] {
    // The next frame that falls due draws.
    ASSERT_TRUE(WaitFor([&] {
      w.clock.AdvanceMs(5);
      return w.form->GetGameThread()->IsFinished();
    }));
    w.RunMain();
  });
  EXPECT_TRUE(w.terminated);
  EXPECT_EQ(w.form->GetFatalError(), "broken picture");
}

// ---- The title loop -------------------------------------------------------------------------------------------

namespace {

// The one colour of a picture's upper part (above where a click in the middle leaves the pointer), when it has one.
std::optional<std::uint32_t> PlainColour(const GameWindow::PictureView& p) {
  const std::uint32_t first = p.Pixel(0, 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < TGameForm::kWidth; ++x)
      if (p.Pixel(x, y) != first) return std::nullopt;
  return first;
}

// Black, the title's colour, or that colour on its way to black: each channel the same part of the title's.
bool IsTitleOrDarker(std::uint32_t colour) {
  const auto channel = [](std::uint32_t c, int shift) { return static_cast<int>(c >> shift & 0xFF); };
  const int blue = channel(colour, 0), titleBlue = channel(gamethread::kTitleColour, 0);
  for (const int shift : {8, 16}) {
    const int expected = channel(gamethread::kTitleColour, shift) * blue / titleBlue;
    if (std::abs(channel(colour, shift) - expected) > 2) return false;
  }
  return blue <= titleBlue;
}

bool SavedSystem(const LoopWindow& l) { return std::filesystem::exists(l.SaveFolder() + "/QMSys.sav"); }

// Leaves the title with the exit choice and waits for the game to end.
void ExitFromTitle(LoopWindow& l, int idle) {
  ASSERT_TRUE(l.AtTitle(idle));
  l.Choose(tcExit);
  ASSERT_TRUE(l.Finish());
  EXPECT_TRUE(l.w.terminated);
  EXPECT_TRUE(l.w.form->GetFatalError().empty()) << l.w.form->GetFatalError();
}

}  // namespace

// A system record that cannot be read (a folder in its place, or damaged bytes) does not start the game as a new
// player with no word on the screen: the bar of the first frames says so with the reason; a damaged file is kept
// aside at the first save, which the bar tells too, and a folder is left where it is.
TEST(TitleLoop, ASystemRecordThatCannotBeReadIsToldOnTheScreen) {
  struct Case {
    const char* what;
    bool folder;
    const char* reason;
    const char* shown;  // the reason on the screen
  } cases[] = {
      {"a folder in its place", true, "Is a directory", "同じ名前のフォルダがあります"},
      {"damaged", false, "not a save file of this kind (it does not start with \"QMVN\")", "ファイルの種類が違います"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetWriteReports();
    LoopWindow l(QORM_DEMO_GAME_DIR);
    const std::string path = l.SaveFolder() + "/QMSys.sav";
    std::filesystem::create_directories(c.folder ? path : l.SaveFolder());
    if (!c.folder) std::ofstream(path, std::ios::binary) << "QMSys.sav as a text editor left it";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(l.Start());
    std::string shown;
    ASSERT_TRUE(l.Until([&] {
      for (const std::string& line : l.Read([&] { return l.w.form->GetNoticeLines(); })) shown += line;
      return !shown.empty();
    }));
    EXPECT_EQ(shown, std::string("QMSys.sav を読めません（") + c.shown + "）。記録を新しく始めます");
    ExitFromTitle(l, 1);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(path + " is not read: " + c.reason), std::string::npos) << told;
    if (c.folder) {
      EXPECT_TRUE(std::filesystem::is_directory(path));
      EXPECT_NE(told.find(path + " was not written: Is a directory"), std::string::npos) << told;
    } else {
      EXPECT_TRUE(std::filesystem::is_regular_file(path + ".bad"));
      EXPECT_NE(told.find("it is kept as " + path + ".bad"), std::string::npos) << told;
      EXPECT_TRUE(SavedSystem(l));
    }
  }
}

// A damaged entry of the game's pack that ends the game ("GameErr": the title's transition mask) still saves the
// records, and stderr and the box name the pack, the entry and the reason: not "GameErr" alone, nor
// 「Packﾌｧｲﾙが壊れています。」 with no file. Stderr has the host path and the English reason, the box the pack as
// the player finds it in the game folder and the reason in Japanese.
TEST(TitleLoop, ADamagedPackEntryThatEndsTheGameIsNamedAndTheRecordsAreSaved) {
  TempDir game;
  const std::string pack = game.str() + "/Game.pak";
  std::filesystem::copy_file(std::string(QORM_DEMO_GAME_DIR) + "/Game.pak", pack);
  DamagePackEntry(pack, "FadeMask16_Noise.bmp");
  VXForgetPackDamage();
  LoopWindow l(game.str());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(l.Start());
  ASSERT_TRUE(l.Finish());
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(l.w.form->GetFatalError(), "GameErr");
  const std::string where = std::filesystem::canonical(pack).string();
  EXPECT_NE(told.find("Packﾌｧｲﾙが壊れています。 " + where + ": FadeMask16_Noise.bmp: the entry's checksum does not match\n"),
            std::string::npos)
      << told;
  EXPECT_EQ(l.w.form->GetFatalMessage(), "エラーのため、ゲームを終了しました（GameErr）。\n"
                                         "壊れているデータがあります：Game.pak の FadeMask16_Noise.bmp（ファイルが壊れています）");
  EXPECT_TRUE(SavedSystem(l));
  EXPECT_TRUE(std::filesystem::exists(l.SaveFolder() + "/QORM.ini"));
  VXForgetPackDamage();
}

// The album and the sound room open from the title and lead back to a new title screen, each published in its
// global while it is open; the exit choice ends the game with the system record written.
TEST(TitleLoop, OpensTheAlbumAndTheSoundRoomAndComesBackToTheTitle) {
  LoopWindow l(QORM_DEMO_GAME_DIR);
  ASSERT_TRUE(l.Start());
  ASSERT_TRUE(l.AtTitle(1));
  const std::uint32_t title = l.Read([&] { return l.w.Pixel(320, 20); });  // as the title screen is presented

  const struct {
    int choice;
    const char* panel;
    const char* exit;
    const void* (*global)();
  } visits[] = {{tcAlbum, "AlbumPanel", "ExitBtn", []() -> const void* { return AlbumMenu; }},
                {tcSoundRoom, "SoundPanel", "BtnEnd", []() -> const void* { return SoundMenu; }}};
  int idle = 1;
  EXPECT_FALSE(SavedSystem(l));
  for (const auto& v : visits) {
    SCOPED_TRACE(v.panel);
    // The game thread publishes the screen as soon as it has the choice: the global is read between its frames.
    EXPECT_EQ(l.Read(v.global), nullptr);
    l.Choose(v.choice);
    ASSERT_TRUE(l.Showing(v.panel));
    EXPECT_NE(l.Read(v.global), nullptr);
    EXPECT_TRUE(l.Until([&] { return l.w.Pixel(320, 20) != title; }));
    l.ClickOn(v.exit);
    ASSERT_TRUE(l.AtTitle(++idle));
    EXPECT_EQ(l.Read(v.global), nullptr);
    EXPECT_TRUE(l.Until([&] { return l.w.Pixel(320, 20) == title; }));
    EXPECT_TRUE(SavedSystem(l));  // after every choice
  }
  ExitFromTitle(l, idle);
  // One title screen for each visit of the title.
  EXPECT_EQ(l.s.journal.Text(), "title title release title title release title title release");
}

// The title left idle plays the opening movie of the game folder (not of the program's folder, which holds none
// here): the title goes to black, where the movie comes in, and a click on the movie comes back to the title by
// way of black. Every plain picture presented on the way is the title's colour darkening or black (the movie's
// pictures are not plain): none is a grey or white, which a fade to white before the movie (whose first picture is
// black) or a transition from that white (rather than from the movie on the screen) gives.
TEST(TitleLoop, TheIdleTitlePlaysTheOpeningMovieOfTheGameFolder) {
  LoopWindow l(QORM_DEMO_GAME_DIR);
  ASSERT_TRUE(l.Start());
  ASSERT_TRUE(l.AtTitle(1));
  std::vector<std::uint32_t> plain;
  l.w.presenter.KeepFramePixels(true);
  l.w.Presented();  // the frames recorded without their pictures
  l.w.seeFrame = [&plain](const platform::video::MemoryPresenter::Frame& f) {
    if (const auto colour = PlainColour({f.pixels, f.mode.width})) plain.push_back(*colour);
  };
  l.Choose(tcIdle);
  ASSERT_TRUE(l.Until([&] {
    return l.Read([&] {
      const TMovieUnit* movie = l.Component<TMovieUnit>();
      return movie != nullptr && movie->IsReady() && !l.w.LookAt(PlainColour).has_value();
    });
  }));
  EXPECT_FALSE(plain.empty()) << "the title went to black before the movie";
  l.ClickOn("MoviePanel");
  ASSERT_TRUE(l.AtTitle(2));
  l.w.seeFrame = {};
  l.w.presenter.KeepFramePixels(false);
  for (const std::uint32_t colour : plain) EXPECT_TRUE(IsTitleOrDarker(colour)) << "a plain picture of " << std::hex << colour;
  ExitFromTitle(l, 2);
}

// A title that cannot open (its files missing from the game folder) ends the game as an error that names it and the
// folder, where a quiet end would tell the player nothing and report success; the player's box says so in Japanese,
// as the game's other messages, and names the folder.
TEST(TitleLoop, ATitleThatCannotOpenEndsTheGameAsAnError) {
  LoopWindow l(QORM_DEMO_GAME_DIR);
  l.s.titleOpens = false;
  ASSERT_TRUE(l.Start());
  ASSERT_TRUE(l.Finish());
  EXPECT_TRUE(l.w.terminated);
  const std::string folder = QORM_DEMO_GAME_DIR;
  EXPECT_EQ(l.w.form->GetFatalError(),
            "the title screen could not be opened: its files in the game folder " + folder + " are missing or damaged");
  EXPECT_EQ(l.w.form->GetFatalMessage(),
            "タイトル画面を開けません。\nゲームフォルダ " + folder + " のファイルが足りないか、壊れています。");
  EXPECT_EQ(l.s.titleIdles.load(), 0);
}

// The configuration screen opens inside the title sequence and comes back to the same title screen, with the
// settings file written on leaving it; the load screen left without loading comes back to it as well. Neither is
// made before the player asks for it (the title comes up without their pictures and slots); once made, each stays
// for the rest of that title.
TEST(TitleLoop, ConfigurationAndLoadScreensComeBackToTheSameTitle) {
  LoopWindow l(QORM_DEMO_GAME_DIR);
  ASSERT_TRUE(l.Start());
  ASSERT_TRUE(l.AtTitle(1));
  EXPECT_EQ(l.Read([] { return ConfigMenu; }), nullptr);
  EXPECT_EQ(l.Read([] { return SaveMenu; }), nullptr);
  const std::string settings = l.SaveFolder() + "/QORM.ini";
  std::filesystem::remove(settings);

  l.Choose(tcConfig);
  ASSERT_TRUE(l.Showing("ConfigPanel"));
  const TConfigMenu* config = l.Read([] { return ConfigMenu; });
  EXPECT_NE(config, nullptr);
  l.ClickOn("BtnExit");
  ASSERT_TRUE(l.AtTitle(2));
  EXPECT_TRUE(std::filesystem::exists(settings));

  for (int visit = 0; visit < 2; ++visit) {
    l.Choose(tcLoad);
    ASSERT_TRUE(l.Showing("SaveMenuWin"));
    l.ClickOn("CloseButton");
    ASSERT_TRUE(l.AtTitle(3 + visit));
  }
  l.Choose(tcConfig);
  ASSERT_TRUE(l.Showing("ConfigPanel"));
  EXPECT_EQ(l.Read([] { return ConfigMenu; }), config);
  l.ClickOn("BtnExit");

  EXPECT_EQ(l.s.journal.Count("title"), 1);  // still the first title screen
  ExitFromTitle(l, 5);
}

// Free play: the song select, the song, the unlock of the song's successor at 60 % of its reference score (only
// for a song played by hand and not stopped), and a name for a score above the level's best (only for a cleared
// song played by hand; an equal score changes nothing).
TEST(TitleLoop, FreePlayUnlocksSongsAndTakesNewBestScores) {
  const TSongID qm01{'Q', 'M', '0', '1'};
  const struct {
    const char* name;
    int score;
    bool autoPlay;
    int result;
    int best;  // stored before
    bool unlocked, named;
    int stored;
  } cases[] = {
      {"threshold", 52260, false, 0, 0, true, true, 52260},
      {"one short", 52259, false, 0, 0, false, true, 52259},
      {"auto-play", 60000, true, 0, 0, false, false, 0},
      {"stopped", 60000, false, 2, 0, false, false, 0},
      {"failed", 60000, false, 1, 0, false, false, 0},
      {"equal best", 52260, false, 0, 52260, true, false, 52260},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopWindow l(QORM_DEMO_GAME_DIR);
    l.s.score = c.score;
    l.s.musicResult = c.result;
    const int best = c.best;
    const bool autoPlay = c.autoPlay;
    l.s.onTitleInit = [best, autoPlay, qm01] {
      SystemData = TSystemData{};
      if (best > 0) SystemData.SetResult(0, best, "OLD", 0x00FFFFFFu - best, qm01);
      UserConfig.MusicAutoMode = autoPlay ? 1 : 0;
      UserConfig.MusicRankMode = 0;
    };
    ASSERT_TRUE(l.Start());
    ASSERT_TRUE(l.AtTitle(1));
    l.Choose(tcFreePlay);
    ASSERT_TRUE(l.Showing("SelectPanel"));
    l.s.select = 0;
    l.ClickOn("SelectPanel");
    if (c.named) {
      ASSERT_TRUE(l.Showing("NamePanel"));
      l.ClickOn("NamePanel");
    }
    ASSERT_TRUE(l.Until([&] { return l.s.journal.Count("music close") == 1; }));
    ASSERT_TRUE(l.Showing("SelectPanel"));
    l.s.select = 1;  // leave
    l.ClickOn("SelectPanel");
    ExitFromTitle(l, 2);

    EXPECT_EQ(SystemData.GetFlag(61), c.unlocked);
    EXPECT_EQ(l.s.journal.Count("name " + std::to_string(c.score)), c.named ? 1 : 0);
    EXPECT_EQ(SystemData.GetScore(0, qm01), c.stored);
    if (c.named) {
      EXPECT_STREQ(SystemData.GetRankName(0, qm01).c_str(), "ABC");
    }
    ASSERT_EQ(l.s.musicOptions.size(), 1u);
    EXPECT_EQ(l.s.musicOptions[0].autoMode, c.autoPlay ? 1 : 0);
    EXPECT_EQ(l.s.musicOptions[0].eventNumber, 0);
  }
  UserConfig = TUserConfig{};
  SystemData = TSystemData{};
}

// Choices whose screens the program does not have lead back to the title; the best scores show the user's level.
TEST(TitleLoop, ChoicesWithoutTheirScreenComeBackToTheTitle) {
  LoopWindow l(QORM_DEMO_GAME_DIR, [](TGameUnits&, TFrontScreens& screens, gamethread::Script&) {
    screens.songSelect = nullptr;
  });
  ASSERT_TRUE(l.Start());
  int idle = 1;
  for (int choice : {tcFreePlay, tcRanking}) {
    ASSERT_TRUE(l.AtTitle(idle++));
    l.Choose(choice);
  }
  ASSERT_TRUE(l.AtTitle(idle++));
  l.Choose(tcBestScores);
  ASSERT_TRUE(l.Showing("ScorePanel"));
  l.ClickOn("ScorePanel");
  ExitFromTitle(l, idle);
  EXPECT_EQ(l.s.journal.Count("select"), 0);
  EXPECT_EQ(l.s.journal.Count("scores 0"), 1);
  EXPECT_EQ(l.s.journal.Count("scores close"), 1);
}
