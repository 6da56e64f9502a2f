// A story script of the demo game cut to half its bytes in the game's Script.pak, met from each place that opens a
// script: the title's start (its extra for the extra scene), a load from the title of a save made at the start of
// one of its scenes, and the story reaching a call or a scene jump into it. Each is refused, never in silence: the bar
// names the pack, the entry and why, standard error the pack's path; the player is back where they were, taking
// input (the title, or the story where it stood); no save file changes.
//
// The game runs on the tests' manual clock, in the program's own wiring; a state that does not come within its
// frames fails at once with what the screen showed.
// Label: threads
// Timeout: 1800
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/vxfileman.h"
#include "platform/input.h"
#include "platform/text.h"
#include "scenario/avgu.h"
#include "scenario/fixture.h"
#include "scenario/scrdef.h"
#include "scenario/scripte.h"
#include "shell/gamedata.h"
#include "shell/gamestate.h"
#include "shell/savefile.h"
#include "shell/systemdata.h"
#include "support/damagedpack.h"
#include "support/gamethread.h"
#include "support/ingamefolder.h"
#include "support/tempdir.h"
#include "support/wiredgame.h"

namespace {

namespace fs = std::filesystem;
using gamethread::LoopWindow;

const fs::path kDemo = QORM_DEMO_GAME_DIR;

// Frames of the game's clock a screen has to come in, go, or be refused in.
constexpr int kFrames = 600;

std::string EntryName(int script) {
  char name[16];
  std::snprintf(name, sizeof name, scrdef::kScriptNameFormat, script);
  return name;
}

// Runs the demo's scripts without a screen: every command takes its arguments, answers 0 and goes on.
class Walker final : public TScriptHost {
public:
  void RunCommand(TScriptEngine& engine, int opcode) override {
    const scrdef::TOpcodeInfo& info = *scrdef::GetOpcodeInfo(opcode);
    for (int i = 0; i < info.args; ++i) GameState.PopValue();
    if (info.waits) {
      GameState.SetScriptWaiting(true);
      engine.Yield();
    } else {
      for (int i = 0; i < info.results; ++i) GameState.PushValue(0);
    }
  }
  void ShowText(const VXString&, int) override {}
  void LineFeed() override {}
  void ClearPage() override {}
  void SceneJumped() override {}
};

// A game as a slot save holds it.
struct Saved {
  TGameState state;
  TGameState sceneStart;
};

// The demo's story read from its whole Script.pak: the game at the start of a scene, and where it stands just
// before it first enters a script.
class Story {
public:
  Story() {
    EXPECT_TRUE(files_.InitPack((kDemo / "Script.pak").c_str()));
    ClearGameRecords();
    engine_.LoadSceneTable();
  }
  ~Story() { ClearGameRecords(); }

  Saved AtStartOf(const std::string& scene) {
    GameState = TGameState();
    EXPECT_TRUE(engine_.StartScene(Vx(Sj(scene)))) << scene;
    return {GameState, SceneStartState};
  }
  // From the start of `scene`, every choice and question answered 0.
  std::optional<Saved> BeforeEntering(const std::string& scene, int script) {
    Saved before = AtStartOf(scene);
    for (int steps = 0; steps < 100000 && !GameState.IsScriptEnded(); ++steps) {
      if (GameState.IsScriptWaiting()) engine_.ResumeWithValue(0);
      before = {GameState, SceneStartState};
      engine_.StepInstruction();
      if (GameState.GetScriptNumber() == script && before.state.GetScriptNumber() != script) return before;
    }
    ADD_FAILURE() << scene << " never enters script " << script;
    return std::nullopt;
  }

private:
  static std::string Sj(const std::string& utf8) { return platform::text::Utf8ToCp932(utf8).value(); }
  VXFileMan files_;
  Walker walker_;
  TScriptEngine engine_{&files_, nullptr, &walker_};
};

// The program on the demo game (pack mode) with one script of its Script.pak cut to half its bytes, the pack's
// checksums whole; the extras unlocked; the music game answering at once.
class DamagedScriptGame : public LoopWindow {
public:
  explicit DamagedScriptGame(int script) : LoopWindow({}, Wire) {
    wiredgame::LinkDemoGame(w.game.path(), false);
    const std::string pack = (w.game.path() / "Script.pak").string();
    fs::copy_file(kDemo / "Script.pak", pack);
    const std::string work = (scratch_.path() / "entry").string();
    const std::string entry = EntryName(script);
    const std::string bytes = PackEntryBytes(pack, entry.c_str(), work);
    EXPECT_GT(bytes.size(), 128u) << entry;
    ReplacePackEntry(pack, entry.c_str(), bytes.substr(0, bytes.size() / 2), work);
    s.onTitleInit = [] { SystemData.SetFlag(63, true); };
  }

  // A slot save of the game, written as the save screen writes one.
  void WriteSlot(int slot, const Saved& saved) {
    std::string image;
    ASSERT_TRUE(EncodeSlotSave(saved.state, saved.sceneStart, nullptr, 0, image));
    fs::create_directories(SaveFolder());
    std::ofstream(fs::path(SaveFolder()) / SlotFileName(slot), std::ios::binary) << image;
  }
  // The slot saves of the save folder, by name.
  std::map<std::string, std::string> Slots() const {
    std::map<std::string, std::string> slots;
    for (int slot = 0; slot <= 99; ++slot)
      if (const fs::path path = fs::path(SaveFolder()) / SlotFileName(slot); fs::exists(path))
        slots[path.filename().string()] = ReadWholeFile(path);
    return slots;
  }

  std::string Bar() {
    return Read([&] {
      std::string text;
      for (const std::string& line : w.form->GetNoticeLines()) text += line;
      return text;
    });
  }
  void Mark() { idles_ = s.titleIdles.load(); }
  // The title waits for a choice, for the first time since Mark.
  bool TitleTakesInput() {
    return s.titleIdles.load() > idles_ &&
           Read([&] { return w.form->GetState() == lsPanel && !w.form->IsResultPending() && Hangs("TitleMenuPanel"); });
  }
  bool TakesInputOn(const std::string& root) {
    return Read([&] { return w.form->GetState() == lsPanel && !w.form->IsResultPending() && Hangs(root); });
  }
  bool StoryTakesInput() { return wiredgame::StoryTakesInput(*this); }
  template <class Done>
  bool Within(int frames, Done done) {
    return wiredgame::Within(*this, frames, done);
  }
  std::string Where() { return Describe() + ", bar \"" + Bar() + "\""; }

private:
  static void Wire(TGameUnits& units, TFrontScreens& screens, gamethread::Script& s) {
    wiredgame::Wire(units, screens, s);
    units.music = [&s](TGameForm&) { return std::make_unique<gamethread::FakeMusic>(s); };
  }

  TempDir scratch_;
  InGameFolder here_{w.game.path()};
  int idles_ = 0;
};

// The openers, as the player opens them, and where the player is to be back afterwards.
enum class Opener { kStart, kExtra, kLoad, kMidStory };
enum class Back { kTitle, kStory };

const char* OpenerName(Opener opener) {
  constexpr const char* kNames[] = {"the title's start", "the title's extra", "a load from the title",
                                    "the story going into it"};
  return kNames[static_cast<int>(opener)];
}

struct Case {
  Opener opener;
  const char* scene;  // the load's save: at its start, or (kMidStory) before it first enters the script
  bool refused;       // false: the story opens (the damage is in another script)
};

struct Row {
  int script;
  std::vector<Case> cases;
};

// Takes the title back from a story that takes input (its menu's Title entry).
void BackToTitle(DamagedScriptGame& g) {
  g.Mark();
  g.w.Click(320, 120, platform::input::MouseButton::Right);
  ASSERT_TRUE(g.Within(kFrames, [&] { return wiredgame::MenuTakesInput(g); })) << g.Where();
  g.ClickOn("MenuBtn8");
  ASSERT_TRUE(g.Within(kFrames, [&] { return g.TitleTakesInput(); })) << g.Where();
}

void LoadSlot(DamagedScriptGame& g, int slot) {
  g.ClickOn("BtnLoad");
  ASSERT_TRUE(g.Within(kFrames, [&] { return g.TakesInputOn("SaveMenuWin"); })) << g.Where();
  g.ClickOn("SaveData" + std::to_string(slot));
  g.ClickOn("LoadButton");
  ASSERT_TRUE(g.Within(kFrames, [&] { return g.Has("DlgYes"); })) << g.Where();
  g.ClickOn("DlgYes");
}

void Open(DamagedScriptGame& g, const Case& c, int slot) {
  switch (c.opener) {
    case Opener::kStart: g.ClickOn("BtnStart"); break;
    case Opener::kExtra: g.ClickOn("BtnExtra"); break;
    case Opener::kLoad:
    case Opener::kMidStory: LoadSlot(g, slot); break;
  }
}

TEST(DamagedScript, EachScriptIsRefusedFromEveryOpenerWithThePlayerBackWhereTheyWere) {
  const std::vector<Row> rows = {
      {1,
       {{Opener::kStart, "", true},
        {Opener::kLoad, "GameStart", true},
        {Opener::kMidStory, "第一章　音楽室の少女", true}}},  // its call of scr1::tidyUp
      {2,
       {{Opener::kStart, "", false},
        {Opener::kLoad, "第一章　音楽室の少女", true},
        {Opener::kMidStory, "GameStart", true}}},  // the call of scr2::countStars
      {3,
       {{Opener::kStart, "", false},
        {Opener::kLoad, "第二章　雨と月夜", true},
        {Opener::kMidStory, "第一章　音楽室の少女", true}}},  // the jump to the second chapter
      {4,
       {{Opener::kStart, "", false},
        {Opener::kLoad, "第三章　星見祭り", true},
        {Opener::kMidStory, "第二章　約束", true}}},  // the jump to the third chapter
      // The extra scene: no script of the demo goes into it.
      {5, {{Opener::kExtra, "", true}, {Opener::kLoad, "Extra", true}}},
  };
  for (const Row& row : rows) {
    const std::string entry = EntryName(row.script);
    SCOPED_TRACE(entry + " cut to half");
    DamagedScriptGame g(row.script);
    {
      Story story;
      for (std::size_t i = 0; i < row.cases.size(); ++i) {
        const Case& c = row.cases[i];
        if (c.opener == Opener::kLoad) g.WriteSlot(static_cast<int>(i) + 1, story.AtStartOf(c.scene));
        if (c.opener != Opener::kMidStory) continue;
        const std::optional<Saved> before = story.BeforeEntering(c.scene, row.script);
        ASSERT_TRUE(before.has_value());
        g.WriteSlot(static_cast<int>(i) + 1, *before);
      }
    }
    if (HasFatalFailure()) return;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(g.Start() && wiredgame::AtTitle(g, 1)) << g.Where();
    const std::map<std::string, std::string> slots = g.Slots();
    for (std::size_t i = 0; i < row.cases.size(); ++i) {
      const Case& c = row.cases[i];
      SCOPED_TRACE(OpenerName(c.opener));
      const bool mid = c.opener == Opener::kMidStory;
      const Back back = mid || !c.refused ? Back::kStory : Back::kTitle;
      const std::string told = std::string(mid ? "ストーリーの続きを開けません：" : "ストーリーを開けません：") +
                               "Script.pak の " + entry + "（ファイルが途中で切れています）";
      g.Mark();
      Open(g, c, static_cast<int>(i) + 1);
      if (HasFatalFailure()) break;
      ASSERT_TRUE(g.Within(3000, [&] { return g.TitleTakesInput() || g.StoryTakesInput(); })) << g.Where();
      EXPECT_TRUE(back == Back::kTitle ? g.TitleTakesInput() : g.StoryTakesInput()) << g.Where();
      const std::string bar = g.Bar();
      if (c.refused) EXPECT_NE(bar.find(told), std::string::npos) << bar;
      else EXPECT_EQ(bar.find(entry), std::string::npos) << bar;
      EXPECT_TRUE(g.Slots() == slots) << "a save changed";
      if (back == Back::kStory && g.StoryTakesInput()) BackToTitle(g);
      if (HasFatalFailure()) break;
    }
    const bool ended = g.End();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(g.w.form->GetFatalError(), "");
    const std::string path = (g.w.game.path() / "Script.pak").string() + ": " + entry + ": ";
    EXPECT_NE(said.find("qorm: the story could not be opened: " + path), std::string::npos) << said;
    EXPECT_NE(said.find("the file ends before its sections do"), std::string::npos) << said;
    if (HasFatalFailure()) return;
  }
}

// A quick load in the story of a save whose script cannot be read: the reader stays in the story they were in, at
// the page they were on, and reads on from there.
TEST(DamagedScript, AQuickLoadThatCannotBeReadLeavesTheStoryWhereItWas) {
  DamagedScriptGame g(3);
  {
    Story story;
    g.WriteSlot(0, story.AtStartOf("第二章　雨と月夜"));
  }
  ASSERT_TRUE(g.Start() && wiredgame::AtTitle(g, 1)) << g.Where();
  const std::map<std::string, std::string> slots = g.Slots();
  g.ClickOn("BtnStart");
  ASSERT_TRUE(g.Within(3000, [&] { return g.StoryTakesInput(); })) << g.Where();
  const auto where = [&] {
    return g.Read([] {
      return std::make_pair(wiredgame::Utf8(GameState.GetSceneName()), GameState.GetScriptPos());
    });
  };
  const auto before = where();
  testing::internal::CaptureStderr();
  g.Mark();
  wiredgame::PressWindowButton(g, &TSubWinUnit::MesLoad);
  const std::string told = "ストーリーを開けません：Script.pak の scr00003.blv（ファイルが途中で切れています）";
  const auto refused = [&] { return g.StoryTakesInput() && g.Bar().find(told) != std::string::npos; };
  const bool settled = g.Within(3000, [&] { return refused() || g.TitleTakesInput(); });
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(settled && refused()) << g.Where();
  EXPECT_NE(said.find("qorm: the story could not be opened: "), std::string::npos) << said;
  EXPECT_EQ(where(), before);
  EXPECT_TRUE(g.Slots() == slots) << "a save changed";
  g.w.Click(320, 240);
  EXPECT_TRUE(g.Within(3000, [&] { return where() != before; })) << "the story does not read on: " << g.Where();
  ASSERT_TRUE(g.End());
  EXPECT_EQ(g.w.form->GetFatalError(), "");
}

}  // namespace
