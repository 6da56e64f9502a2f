// Every screen and question of the game with each of its pictures damaged (cut to half its bytes), from each place
// that opens it, in the program's own wiring on the demo game in folder mode: each, as its table says, either opens
// and closes again, or is refused, the bar naming the picture, with the player back where they were and taking
// input. A screen is refused when the damaged picture holds its words or its way out. None waits for a
// player who has nothing to answer on, and none ends the game, except the exit question, which is not asked when it
// cannot be drawn: the game ends as its Yes would.
//
// The game runs on the tests' manual clock; a state that does not come within its frames fails at once with what the
// screen showed.
// Label: threads
// Timeout: 1800
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scenario/avgu.h"
#include "scenario/exselu.h"
#include "scenario/fixture.h"
#include "scenario/subwinu.h"
#include "shell/gamedata.h"
#include "shell/noticebar.h"
#include "shell/playernews.h"
#include "shell/systemdata.h"
#include "support/capturedstderr.h"
#include "support/gamethread.h"
#include "support/wiredgame.h"

namespace {

namespace fs = std::filesystem;
using gamethread::LoopWindow;

const fs::path kDemoFolder = QORM_DEMO_FOLDER_DIR;

// A story that waits at a click.
constexpr const char* kStory =
    "script 1\n"
    "scene \"GameStart\" main\n"
    "function main\n"
    "    SetTextSpeed 0\n"
    "    Message \"待っている。\"\n"
    "    WaitClick\n"
    "    WaitClick\n"
    "    WaitClick\n"
    "    EndScript\n";

// A story that asks for the pass code after a word of its own, and says which way it went.
constexpr const char* kPassCodeStory =
    "script 1\n"
    "scene \"GameStart\" main\n"
    "function main\n"
    "    SetTextSpeed 0\n"
    "    Message \"コードは？\"\n"
    "    WaitClick\n"
    "    ExtraSelect 0\n"
    "    JumpIfNotZero right\n"
    "    Message \"ちがう。\"\n"
    "    WaitClick\n"
    "    EndScript\n"
    "right:\n"
    "    Message \"あたり。\"\n"
    "    WaitClick\n"
    "    EndScript\n";

// Frames of the game's clock a screen has to come in, go, or be refused in (a wipe lasts a second or less).
constexpr int kFrames = 300;

// The program on a game folder of links to the demo game in folder mode, its pictures each a link of its own so that
// a test can damage one; the music game answers at once with a new best score; the extras are unlocked.
class ScreensGame : public LoopWindow {
public:
  explicit ScreensGame(const char* story = kStory) : LoopWindow({}, Wire) {
    for (const fs::directory_entry& e : fs::directory_iterator(kDemoFolder)) {
      const fs::path name = e.path().filename();
      if (name == "Script_Pak" || name == "Script.pak") continue;
      if (name == "Game_Pak") {
        fs::create_directories(w.game.path() / name);
        for (const fs::directory_entry& p : fs::directory_iterator(e.path()))
          if (!fs::exists(w.game.path() / name / p.path().filename()))  // the window's own files stay
            fs::create_symlink(p.path(), w.game.path() / name / p.path().filename());
      } else if (!fs::exists(w.game.path() / name)) {
        fs::create_symlink(e.path(), w.game.path() / name);
      }
    }
    WriteScripts(w.game, story);
    old_ = fs::current_path();
    fs::current_path(w.game.path());  // songs are found from the game folder
    s.onTitleInit = [] { SystemData.SetFlag(63, true); };
  }
  ~ScreensGame() {
    std::error_code ignored;
    fs::current_path(old_, ignored);
    UserConfig = TUserConfig{};
    SystemData = TSystemData{};
    GameState = TGameState{};
  }

  bool StartAtTitle() {
    ResetWriteReports();
    return Start() && wiredgame::AtTitle(*this, 1);
  }

  // The picture of the game's pack folder cut to half its bytes, and back as the demo game has it.
  void Damage(const std::string& name) {
    const std::string bytes = ReadWholeFile(kDemoFolder / "Game_Pak" / name);
    ASSERT_GT(bytes.size(), 64u) << name;
    fs::remove(w.game.path() / "Game_Pak" / name);
    w.game.Write("Game_Pak/" + name, bytes.substr(0, bytes.size() / 2));
  }
  void Restore(const std::string& name) {
    fs::remove(w.game.path() / "Game_Pak" / name);
    fs::create_symlink(kDemoFolder / "Game_Pak" / name, w.game.path() / "Game_Pak" / name);
  }

  // The bar's lines joined.
  std::string Bar() {
    return Read([&] {
      std::string text;
      for (const std::string& line : w.form->GetNoticeLines()) text += line;
      return text;
    });
  }
  bool Ended() {
    const Classes::TThread* t = w.form->GetGameThread();
    return t == nullptr || t->IsFinished();
  }
  // The panel hangs under the root and the game waits for the player on it: the game thread's panel screen, or the
  // story's sub-screen with its wipe done.
  bool TakesInputOn(const std::string& root) {
    return Read([&] {
      if (w.form->IsResultPending() || !Hangs(root)) return false;
      if (w.form->GetState() == lsPanel) return true;
      return w.form->GetState() == lsAdventure && host_ != nullptr && host_->GetScreenState() == TAvgUnit::ssOpen;
    });
  }
  // The title waits for a choice, for the first time since Mark: a click on it is not lost in its way in.
  void Mark() { idles_ = s.titleIdles.load(); }
  bool TitleTakesInput() { return s.titleIdles.load() > idles_ && TakesInputOn("TitleMenuPanel"); }
  // The story waits at a click with nothing over it.
  bool StoryTakesInput() {
    return Read([&] {
      const TAvgUnit* host = wiredgame::Adventure(*this);
      if (host != nullptr) host_ = host;
      return host != nullptr && w.form->GetState() == lsAdventure && host->GetStep() == TAvgUnit::stClick &&
             host->GetOverlay() == TAvgUnit::ovNone;
    });
  }
  // Steps the game until `done`, at most `frames` frames of its clock; false then, with no waiting beyond, or as soon
  // as `lost` names a state that cannot lead to it.
  template <class Done>
  bool Within(int frames, Done done, const Lost& lost = {}) {
    const int start = w.form->GetFramesDone();
    return Until([&] { return done() || Ended() || w.form->GetFramesDone() - start > frames; }, lost) && done();
  }
  // What the screen is on, for a failure's message.
  std::string Where() {
    return Read([&] {
      std::string roots;
      if (TZoRGBPanel* root = w.form->GetRootPanel())
        for (int i = 0; i < root->GetChildCount(); ++i) roots += " " + root->GetChild(i)->GetName();
      return "state " + std::to_string(w.form->GetState()) + ", pending " +
             std::to_string(w.form->IsResultPending()) + ", panels" + roots;
    }) + ", bar \"" + Bar() + "\"";
  }

private:
  static void Wire(TGameUnits& units, TFrontScreens& screens, gamethread::Script& s) {
    wiredgame::Wire(units, screens, s);
    units.music = [&s](TGameForm&) { return std::make_unique<gamethread::FakeMusic>(s); };
  }

  fs::path old_;
  int idles_ = 0;
  // The story's host as last seen on the screen (its panel leaves the tree while a sub-screen shows); it lives as
  // long as the story, which these tests never leave but to end.
  const TAvgUnit* host_ = nullptr;
};

// What a damaged picture does to a screen.
enum class Expect { kOpens, kRefused };
constexpr Expect kOpens = Expect::kOpens, kRefused = Expect::kRefused;
struct Damage {
  const char* picture;
  Expect expect;
};

// Each of the pictures doing the same.
std::vector<Damage> All(Expect expect, std::initializer_list<const char*> pictures) {
  std::vector<Damage> damages;
  for (const char* picture : pictures) damages.push_back({picture, expect});
  return damages;
}
std::vector<Damage> Join(std::vector<Damage> first, const std::vector<Damage>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// A screen as a place opens it: how, the panel it shows, its way out, and its pictures damaged in turn.
struct Screen {
  const char* name;
  std::vector<Damage> damages;
  std::function<void(ScreensGame&)> open;
  const char* root;
  std::function<void(ScreensGame&)> close;
  const char* refusal;  // the bar's words of a refusal
};

std::function<void(ScreensGame&)> Click(const char* button) {
  return [button](ScreensGame& g) { g.ClickOn(button); };
}

// The story's right-click menu and its entry n (1-9).
std::function<void(ScreensGame&)> Menu(int n) {
  return [n](ScreensGame& g) {
    g.w.Click(320, 120, platform::input::MouseButton::Right);
    ASSERT_TRUE(g.Within(kFrames, [&] {
      return g.Read([&] {
        const TAvgUnit* host = wiredgame::Adventure(g);
        return host != nullptr && host->GetOverlay() == TAvgUnit::ovMenu && host->Windows().Menu().IsShown() &&
               !host->Windows().Menu().IsBusy();
      });
    })) << g.Where();
    g.ClickOn("MenuBtn" + std::to_string(n));
  };
}

// The save screen's pictures in both modes: the scroll and the selection light can go, the way out cannot.
const std::vector<Damage> kSaveDamages = {{"SaveCloseBtn.png", kRefused},
                                          {"SaveScrollBar.png", kOpens},
                                          {"SaveScrollDown.png", kOpens},
                                          {"SaveScrollUp.png", kOpens},
                                          {"SaveSelect.png", kOpens}};
// The save or load mode's own: its background (the words) and its button; the other mode's button is not shown.
std::vector<Damage> SaveMode(bool load) {
  return Join(kSaveDamages, {{load ? "SaveLoadScreen.png" : "SaveSaveScreen.png", kRefused},
                             {load ? "SaveLoadBtn.png" : "SaveSaveBtn.png", kRefused},
                             {load ? "SaveSaveBtn.png" : "SaveLoadBtn.png", kOpens}});
}

// The configuration screen's words are in its background, its controls in the parts sheet; the sample of the
// message window can go. (The title keeps the screen once it has opened: the refusals come first.)
const std::vector<Damage> kConfigDamages = {
    {"CfgBack.png", kRefused}, {"CfgParts.png", kRefused}, {"CfgMesBox.bmp", kOpens}};

// Opens each screen with each of its pictures damaged from the place `at` (back at it: `back`), and expects it to
// open and close again, or be refused with the place taking input, as its table says. Counts the cases and the
// refusals.
void OpenEach(ScreensGame& g, const std::vector<Screen>& screens, const std::function<bool()>& back, int& cases,
              int& refusals) {
  for (const Screen& screen : screens) {
    for (const auto& [picture, expect] : screen.damages) {
      SCOPED_TRACE(std::string(screen.name) + " with " + picture + " damaged");
      ++cases;
      g.Damage(picture);
      if (testing::Test::HasFatalFailure()) return;
      g.Mark();
      screen.open(g);
      if (testing::Test::HasFatalFailure()) return;
      const auto refused = [&] {
        const std::string bar = g.Bar();
        return bar.find(screen.refusal) != std::string::npos && bar.find(picture) != std::string::npos && back();
      };
      ASSERT_TRUE(g.Within(kFrames, [&] { return g.TakesInputOn(screen.root) || refused(); })) << g.Where();
      EXPECT_EQ(refused(), expect == kRefused) << (refused() ? "refused: " : "opened: ") << g.Where();
      if (refused()) {
        ++refusals;
      } else {
        // As a player would, the way out is tried again when the first try comes before the screen takes input
        // (the ranking screen's first network call holds it a moment).
        bool closed = false;
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
          g.Mark();
          screen.close(g);
          closed = g.Within(kFrames / 3, back);
        }
        ASSERT_TRUE(closed) << "it did not close again: " << g.Where();
      }
      g.Restore(picture);
    }
  }
}

TEST(UnopenedScreens, EveryScreenOfTheTitleOpensAndClosesOrIsRefusedWithTheTitleTakingInput) {
  ScreensGame g;
  ASSERT_TRUE(g.StartAtTitle());
  CapturedStderr said;
  const auto toTitle = Click("BtnExit");
  const std::vector<Screen> screens = {
      {"the configuration screen", kConfigDamages, Click("BtnConfig"), "ConfigPanel", toTitle,
       "設定画面を開けません："},
      {"the load screen", SaveMode(true), Click("BtnLoad"), "SaveMenuWin", Click("CloseButton"),
       "ロード画面を開けません："},
      // The song select and the best scores are refused without any picture of theirs.
      {"the song select",
       All(kRefused, {"SSelBase.jpg", "SSelBtnAutoOff.png", "SSelBtnAutoOn.png", "SSelBtnBack.png",
                      "SSelBtnEasy.png", "SSelBtnHard.png", "SSelBtnNext.png", "SSelBtnNormal.png", "SSelBtnPlay.png",
                      "SSelTitleFrame.png", "SSelTitleMask.bmp", "CmExit.png"}),
       Click("BtnFreePlay"), "SongSelPanel", toTitle, "曲選択画面を開けません："},
      {"the song scores",
       All(kRefused, {"ScoreBase.jpg", "RankBase.png", "ScoreBtnBack.png", "ScoreBtnEasy.png", "ScoreBtnFwd.png",
                      "ScoreBtnHard.png", "ScoreBtnNormal.png", "RankAlphabet.png", "RankNum.png"}),
       Click("BtnScore"), "SongScorePanel", toTitle, "スコア画面を開けません："},
      // The ranking's backgrounds hold its words; Exit (もどる) and OK are the ways out.
      {"the ranking screen",
       Join(All(kRefused, {"RankBGNetRank.jpg", "RankBGNetSel.jpg", "CmExit.png", "RankBtnOK.png"}),
            All(kOpens, {"RankBtnBack.png", "RankBtnEasy.png", "RankBtnHard.png", "RankBtnNext.png",
                         "RankBtnNormal.png", "RankBtnSongSel.png", "RankBtnUpload.png", "RankCaret.png",
                         "RankDialog.png", "RankInput.png", "RankSongCursor.png", "RankSongNote.png",
                         "RankYourPoints.png"})),
       // Without a server set, the screen says so, and OK leaves it.
       Click("BtnRanking"), "InternetRankingPanel", Click("BtnOK"), "ランキング画面を開けません："},
      // もどる (CmExit.png) is the album's way out.
      {"the album",
       Join(All(kOpens, {"AlbumBG1.jpg", "AlbumHikari.png", "AlbumP1.png", "AlbumP2.png", "AlbumP3.png"}),
            {{"CmExit.png", kRefused}}),
       Click("BtnAlbum"), "AlbumPanel", Click("ExitBtn"), "アルバムを開けません："},
      // The sound room's track names are a picture; もどる (CmExit.png) is its way out.
      {"the sound room",
       Join(All(kOpens, {"SoundBase.jpg", "SoundBtnAllRep.png", "SoundBtnBack.png", "SoundBtnNext.png",
                         "SoundBtnOneRep.png", "SoundBtnPlay.png", "SoundBtnStop.png", "SoundSelect.png"}),
            All(kRefused, {"SoundTrackName.png", "SoundTimeNum.png", "CmExit.png"})),
       Click("BtnSound"), "SoundPanel", Click("BtnEnd"), "サウンドルームを開けません："},
  };
  int cases = 0, refusals = 0;
  OpenEach(g, screens, [&] { return g.TitleTakesInput(); }, cases, refusals);
  if (HasFatalFailure()) return;
  RecordProperty("cases", cases);
  RecordProperty("refused", refusals);
  std::printf("%d cases from the title, %d refused\n", cases, refusals);
  ASSERT_TRUE(g.End());
  EXPECT_EQ(g.w.form->GetFatalError(), "");
  const std::string text = said.Take();
  EXPECT_NE(text.find("qorm: the load screen could not be opened: "), std::string::npos) << text;
}

TEST(UnopenedScreens, EveryScreenOfTheStoryOpensAndClosesOrIsRefusedWithTheStoryTakingInput) {
  ScreensGame g;
  ASSERT_TRUE(g.StartAtTitle());
  g.ClickOn("BtnStart");
  ASSERT_TRUE(g.Within(3000, [&] { return g.StoryTakesInput(); })) << g.Where();
  const auto story = [&] { return g.StoryTakesInput(); };
  const std::vector<Screen> screens = {
      {"the configuration screen", kConfigDamages, Menu(7), "ConfigPanel", Click("BtnExit"), "設定画面を開けません："},
      {"the save screen", SaveMode(false), Menu(5), "SaveMenuWin", Click("CloseButton"), "セーブ画面を開けません："},
      {"the load screen", SaveMode(true), Menu(6), "SaveMenuWin", Click("CloseButton"), "ロード画面を開けません："},
  };
  int cases = 0, refusals = 0;
  OpenEach(g, screens, story, cases, refusals);
  if (HasFatalFailure()) return;
  std::printf("%d cases from the story, %d refused\n", cases, refusals);
  ASSERT_TRUE(g.End());
  EXPECT_EQ(g.w.form->GetFatalError(), "");
}

// The name entry after a new best score in free play: back on the song select, the score kept without a name.
TEST(UnopenedScreens, TheNameEntryOpensAndClosesOrIsRefusedWithTheSongSelectTakingInput) {
  ScreensGame g;
  ASSERT_TRUE(g.StartAtTitle());
  g.ClickOn("BtnFreePlay");
  ASSERT_TRUE(g.Within(kFrames, [&] { return g.TakesInputOn("SongSelPanel"); })) << g.Where();
  const std::vector<Screen> screens = {
      {"the name entry",
       All(kRefused, {"NameBase.jpg", "NameAnime.png", "NameBtnBS.png", "NameBtnEnd.png", "NameSelFrame.png",
                      "NameAlphabet.png", "NameNum.png"}),
       [](ScreensGame& game) {
         game.s.score = game.s.score.load() + 1000;
         game.ClickOn("BtnPlay");
       },
       "NameEntryPanel", Click("BtnEnd"), "名前入力画面を開けません："},
  };
  int cases = 0, refusals = 0;
  OpenEach(g, screens, [&] { return g.TakesInputOn("SongSelPanel"); }, cases, refusals);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(g.End());
  EXPECT_EQ(g.w.form->GetFatalError(), "");
}

// The questions of the save screen (saving over a used slot, loading one): one that cannot be drawn is refused and
// the screen takes input; nothing is saved over nor loaded unasked.
TEST(UnopenedScreens, AQuestionOfTheSaveScreenThatCannotBeDrawnIsRefusedAndTheScreenTakesInput) {
  ScreensGame g;
  ASSERT_TRUE(g.StartAtTitle());
  g.ClickOn("BtnStart");
  ASSERT_TRUE(g.Within(3000, [&] { return g.StoryTakesInput(); })) << g.Where();
  const fs::path slot = fs::path(g.SaveFolder()) / "QM01.sav";
  // A save in the first slot, asked nothing (it is empty).
  Menu(5)(g);
  ASSERT_TRUE(g.Within(kFrames, [&] { return g.TakesInputOn("SaveMenuWin"); })) << g.Where();
  g.ClickOn("SaveData1");
  g.ClickOn("SaveButton");
  ASSERT_TRUE(g.Within(kFrames, [&] { return fs::exists(slot); }));
  const auto written = fs::last_write_time(slot);
  const auto asking = [&] { return g.Has("DlgYes"); };
  int cases = 0, refusals = 0;
  for (const char* button : {"SaveButton", "LoadButton"}) {
    const bool load = std::string(button) == "LoadButton";
    if (load) {
      g.ClickOn("CloseButton");
      ASSERT_TRUE(g.Within(kFrames, [&] { return g.StoryTakesInput(); })) << g.Where();
      Menu(6)(g);
      ASSERT_TRUE(g.Within(kFrames, [&] { return g.TakesInputOn("SaveMenuWin"); })) << g.Where();
      g.ClickOn("SaveData1");
    }
    for (const char* picture : {load ? "DlgF_Load.png" : "DlgF_Save.png", "DlgYes.png", "DlgNo.png"}) {
      SCOPED_TRACE(std::string(button) + " with " + picture + " damaged");
      ++cases;
      g.Damage(picture);
      g.ClickOn(button);
      const auto refused = [&] {
        const std::string bar = g.Bar();
        return bar.find("確認ダイアログを開けません：") != std::string::npos &&
               bar.find(picture) != std::string::npos && g.TakesInputOn("SaveMenuWin") && !asking();
      };
      ASSERT_TRUE(g.Within(kFrames, [&] { return asking() || refused(); })) << g.Where();
      if (refused()) {
        ++refusals;
      } else {
        g.ClickOn("DlgNo");
        ASSERT_TRUE(g.Within(kFrames, [&] { return !asking() && g.TakesInputOn("SaveMenuWin"); })) << g.Where();
      }
      g.Restore(picture);
    }
  }
  std::printf("%d questions, %d refused\n", cases, refusals);
  EXPECT_EQ(refusals, cases) << "every picture of a question is needed to read or answer it";
  EXPECT_EQ(fs::last_write_time(slot), written) << "saved over unasked";
  g.ClickOn("CloseButton");
  ASSERT_TRUE(g.Within(kFrames, [&] { return g.StoryTakesInput(); })) << "loaded unasked: " << g.Where();
  ASSERT_TRUE(g.End());
}

// The exit question, from the title and from the story's menu: asked whole, its No goes back; with a picture of it
// that cannot be drawn it is not asked, and the game ends as its Yes would, without an error.
TEST(UnopenedScreens, AnExitQuestionThatCannotBeDrawnIsNotAskedAndTheGameEnds) {
  struct Place {
    const char* name;
    bool story;
  };
  for (const Place place : {Place{"the title", false}, Place{"the story", true}}) {
    for (const char* picture : {"", "DlgF_Exit.png", "DlgYes.png", "DlgNo.png"}) {
      SCOPED_TRACE(std::string(place.name) + (*picture != '\0' ? std::string(" with ") + picture + " damaged" : ""));
      ScreensGame g;
      if (*picture != '\0') g.Damage(picture);
      ASSERT_TRUE(g.StartAtTitle());
      CapturedStderr said;
      if (place.story) {
        g.ClickOn("BtnStart");
        ASSERT_TRUE(g.Within(3000, [&] { return g.StoryTakesInput(); })) << g.Where();
        Menu(9)(g);
      } else {
        g.ClickOn("BtnExit");
      }
      if (HasFatalFailure()) return;
      const auto asking = [&] { return g.Has("DlgYes") && g.Has("DlgNo"); };
      const auto refused = [&] { return g.Bar().find("確認ダイアログを開けません") != std::string::npos; };
      if (*picture == '\0') {
        // The story's menu has gone by the time the question would be asked: the story takes input only without it.
        const auto unasked = [&]() -> std::string {
          if (refused()) return "the question was refused";
          return place.story && g.StoryTakesInput() ? "the story takes input again, unasked" : "";
        };
        ASSERT_TRUE(g.Within(kFrames, asking, unasked)) << g.Where();
        g.ClickOn("DlgNo");
        ASSERT_TRUE(g.Within(kFrames, [&] {
          return !g.Has("DlgYes") && (place.story ? g.StoryTakesInput() : g.TakesInputOn("TitleMenuPanel"));
        })) << g.Where();
        ASSERT_TRUE(g.End());
        continue;
      }
      // The game ends by itself: a question asked, or the place taking input again after the refusal, would wait for
      // a player who is not there.
      const auto stays = [&]() -> std::string {
        if (asking()) return "the question was asked";
        const bool back = place.story ? g.StoryTakesInput() : refused() && g.TakesInputOn("TitleMenuPanel");
        return back ? std::string(place.name) + " takes input again after the refusal" : "";
      };
      ASSERT_TRUE(g.Finish(stays)) << g.Where();
      EXPECT_EQ(g.w.form->GetFatalError(), "");
      // For the box at the end: why nothing was asked.
      std::vector<std::string> unread = g.w.form->TakeUnreadNotices();
      for (std::string& notice : TakeWaitingNotices()) unread.push_back(std::move(notice));
      EXPECT_TRUE(wiredgame::Contains(unread, std::string("確認ダイアログを開けません：Game_Pak の ") + picture))
          << testing::PrintToString(unread);
      const std::string text = said.Take();
      EXPECT_NE(text.find("qorm: the confirmation dialog could not be opened: "), std::string::npos) << text;
      EXPECT_NE(text.find(picture), std::string::npos) << text;
    }
  }
}

// The story's pass-code dialog: whole, it asks; with a picture of it that cannot be drawn it is refused, the bar
// names the picture, and the story reads on as after a wrong code, in its message window in view.
TEST(UnopenedScreens, APassCodeDialogThatCannotBeDrawnIsRefusedAndTheStoryReadsOn) {
  for (const char* picture : {"", "DlgF_Pass.png", "DlgClear.png", "DlgOk.png"}) {
    SCOPED_TRACE(*picture != '\0' ? std::string(picture) + " damaged" : "whole");
    ScreensGame g(kPassCodeStory);
    if (*picture != '\0') g.Damage(picture);
    ASSERT_TRUE(g.StartAtTitle());
    g.ClickOn("BtnStart");
    ASSERT_TRUE(g.Within(3000, [&] { return g.StoryTakesInput(); })) << g.Where();
    g.w.Click(320, 120);
    const auto asking = [&] {
      return g.Read([&] {
        const TAvgUnit* host = wiredgame::Adventure(g);
        return host != nullptr && host->GetStep() == TAvgUnit::stExSel && host->ExSel().IsOpen();
      });
    };
    if (*picture == '\0') {
      ASSERT_TRUE(g.Within(kFrames, asking)) << g.Where();
    } else {
      const auto page = [&] {
        return g.Read([&] {
          std::vector<std::string> lines;
          TAvgUnit* host = wiredgame::Adventure(g);
          for (int i = 0; host != nullptr && i < host->Windows().Message().GetLineCount(); ++i)
            lines.push_back(wiredgame::Utf8(host->Windows().Message().GetLineText(i)));
          return lines;
        });
      };
      ASSERT_TRUE(g.Within(kFrames, [&] { return g.StoryTakesInput() && wiredgame::Contains(page(), "ちがう"); }))
          << g.Where() << " " << testing::PrintToString(page());
      const std::string bar = g.Bar();
      EXPECT_NE(bar.find(std::string("パスコード入力を開けません：Game_Pak の ") + picture), std::string::npos) << bar;
      EXPECT_TRUE(g.Read([&] {
        const TAvgUnit* host = wiredgame::Adventure(g);
        return host != nullptr && host->Windows().Message().IsShown();
      })) << "the script's words are out of sight";
    }
    ASSERT_TRUE(g.End());
    EXPECT_EQ(g.w.form->GetFatalError(), "");
  }
}

// A title screen that cannot open ends the game: its box names the damaged picture once, and no notice the player
// has not read names it again.
TEST(UnopenedScreens, TheBoxOfATitleThatCannotOpenNamesItsPictureOnce) {
  ScreensGame g;
  g.Damage("TitleBase.jpg");
  {
    CapturedStderr said;
    ASSERT_TRUE(g.Start());
    ASSERT_TRUE(g.Finish()) << g.Where();
  }
  const std::string box = g.w.form->GetFatalMessage();
  EXPECT_EQ(box, "タイトル画面を開けません：Game_Pak の TitleBase.jpg（ファイルが途中で切れています）");
  std::vector<std::string> unread = g.w.form->TakeUnreadNotices();
  for (std::string& notice : TakeWaitingNotices()) unread.push_back(std::move(notice));
  for (const std::string& notice : unread) EXPECT_EQ(notice.find("TitleBase.jpg"), std::string::npos) << notice;
}

}  // namespace
