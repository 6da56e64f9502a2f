// Songs the game cannot play, in the real program on the demo game: a song whose music (a crafted or truncated Ogg
// Vorbis file, another kind of file under a wave's name), chart or stage script, or a picture the stage script
// loads, is refused goes back at once, and the player reads which file and why on the screen, in the bar at its
// bottom, as standard error says it, before any other notice. In free play the song select comes back; in the story
// the story goes on. A screen that does not open for a damaged picture is told the same way, and the game goes on.
//
// It looks at the game only between frames (LoopWindow::Read). Each test plays the real program on its real clock;
// under ThreadSanitizer on a loaded machine that takes minutes.
// Label: threads
// Timeout: 1200
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "music/psongselectmenu.h"
#include "scenario/avgu.h"
#include "scenario/fixture.h"
#include "scenario/subwinu.h"
#include "shell/gamedata.h"
#include "shell/playernews.h"
#include "shell/systemdata.h"
#include "support/damagedpack.h"
#include "support/embedded.h"
#include "support/gamethread.h"
#include "support/tempdir.h"
#include "support/wiredgame.h"

namespace {

namespace fs = std::filesystem;
using gamethread::LoopWindow;

const fs::path kDemoGame = QORM_DEMO_GAME_DIR;

// A story of one scene: a message, the first song, and a message after it.
constexpr const char* kStory =
    "script 1\n"
    "scene \"GameStart\" main\n"
    "function main\n"
    "    SetTextSpeed 0\n"
    "    Message \"歌のまえ。\"\n"
    "    WaitClick\n"
    "    PageBreak\n"
    "    RequestMusicGame 1\n"
    "    Pop\n"
    "    Message \"歌のあと。\"\n"
    "    WaitClick\n"
    "    EndScript\n";

// The wired program on a game folder made of links to the demo game's files: the files a test changes are its own.
class RefusingGame : public LoopWindow {
public:
  explicit RefusingGame(const std::vector<std::string>& kept = {"Song/QE01/song", "Song/QM01"})
      : LoopWindow({}, wiredgame::Wire) {
    Link(kDemoGame, w.game.path(), kept);
    WriteScripts(w.game, kStory);
    old_ = fs::current_path();
    fs::current_path(w.game.path());  // songs are found from the game folder
  }
  ~RefusingGame() {
    std::error_code ignored;
    fs::current_path(old_, ignored);
    UserConfig = TUserConfig{};
    SystemData = TSystemData{};
  }

  // A file of the game folder written over (it is the test's own from then on); empty bytes remove it.
  void Write(const std::string& name, const std::string& bytes) {
    fs::remove(w.game.path() / name);
    if (!bytes.empty()) w.game.Write(name, bytes);
  }
  // The demo game's file again.
  void Restore(const std::string& name) { Write(name, ReadWholeFile(kDemoGame / name)); }

  // The notice the bar shows, its lines joined; empty when none.
  std::string Bar() {
    return Read([&] {
      std::string text;
      for (const std::string& line : w.form->GetNoticeLines()) text += line;
      return text;
    });
  }

  // Pure white pixels at the bottom of the screen, where the bar's text goes, in the picture presented.
  int BarText() {
    return Read([&] { return gamewindow::WhitePixels(w, 0, 412, 640, 480); });
  }

private:
  // Links every entry of `from` into `to`, except that folders on the way to a kept name are made and linked into,
  // and kept names (a file or folder, relative to the game folder) are copied.
  void Link(const fs::path& from, const fs::path& to, const std::vector<std::string>& kept) {
    fs::create_directories(to);
    for (const fs::directory_entry& e : fs::directory_iterator(from)) {
      const fs::path target = to / e.path().filename();
      const std::string name = fs::relative(e.path(), kDemoGame).generic_string();
      const bool copied = std::find(kept.begin(), kept.end(), name) != kept.end();
      const bool onTheWay = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
        return k.rfind(name + "/", 0) == 0;
      });
      if (fs::exists(target)) continue;
      if (name == "Script.pak") continue;  // the test's own story instead
      if (copied) {
        fs::copy(e.path(), target, fs::copy_options::recursive);
      } else if (onTheWay) {
        Link(e.path(), target, kept);
      } else {
        fs::create_symlink(e.path(), target);
      }
    }
  }

  fs::path old_;
};

struct Refusal {
  const char* what;
  std::string file;   // relative to the game folder
  std::string bytes;  // written over it (empty: removed)
  std::string also;   // a second file written (for a song whose music changes its kind)
  std::string alsoBytes;
  std::string said;
};

// The program started on the title, with what it says on standard error captured.
void StartAtTitle(RefusingGame& g) {
  ResetWriteReports();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(g.Start());
  ASSERT_TRUE(wiredgame::AtTitle(g, 1));
}

// The song select on the free-play song.
void ChooseFreeSong(RefusingGame& g, TSongID song) {
  g.ClickOn("BtnFreePlay");
  ASSERT_TRUE(g.Showing("SongSelPanel"));
  const auto current = [&] {
    return g.Read([&] {
      const TSongSelectMenu* m = g.Component<TSongSelectMenu>();
      return m != nullptr ? m->GetSong(m->GetIndex()) : TSongID{};
    });
  };
  for (int i = 0; i < 10 && current() != song; ++i) {
    const TSongID before = current();
    g.ClickOn("BtnNext");
    ASSERT_TRUE(g.Until([&] { return current() != before; }));
  }
  ASSERT_EQ(current(), song);
}

// A picture of the free-play song QE01 with a hundred bytes of noise in it (its checksum fails), and the program
// on the song select at that song.
void StartOnAFreeSongWithNoiseIn(RefusingGame& g, const std::string& name) {
  std::string picture = ReadWholeFile(kDemoGame / "Song/QE01/song" / name);
  ASSERT_GT(picture.size(), 400u);
  for (std::size_t i = 0; i < 100; ++i) picture[200 + i] = static_cast<char>(i * 37 + 11);
  g.Write("Song/QE01/song/" + name, picture);
  StartAtTitle(g);
  if (testing::Test::HasFatalFailure()) return;
  ChooseFreeSong(g, {'Q', 'E', '0', '1'});
}

TEST(RefusedSongs, FreePlayTellsWhichFileAndWhy) {
  RefusingGame g;
  const std::string crafted = testdata::Embedded("setup-flip-stereo.ogg");
  const std::string music = ReadWholeFile(kDemoGame / "Song/QE01/song.ogg");
  ASSERT_FALSE(crafted.empty());
  ASSERT_GT(music.size(), 3000u);
  const std::string stage = "[Load]\n[Init]\n[Before]\n";
  const Refusal cases[] = {
      {"a crafted Ogg Vorbis file", "Song/QE01/song.ogg", crafted, "", "",
       "qorm: Song/QE01/song.ogg: an Ogg Vorbis setup header that cannot be decoded; the song is not played\n"},
      {"an Ogg Vorbis file cut in its headers", "Song/QE01/song.ogg", music.substr(0, 3000), "", "",
       "qorm: Song/QE01/song.ogg: truncated: the file ends inside its Ogg Vorbis headers; the song is not played\n"},
      {"Ogg Vorbis under a wave's name", "Song/QE01/song.ogg", "", "Song/QE01/song.wav", music,
       "qorm: Song/QE01/song.wav: not a RIFF WAVE file; the song is not played\n"},
      {"a chart's time", "Song/QE01/song/Song.txt", "x,1,C6,a\n", "", "",
       "qorm: Song/QE01/song/Song.txt:1: the note time \"x\" is not a number; the song is not played\n"},
      {"a stage time with a letter in it", "Song/QE01/song/Anime.txt", stage + "4.2z6,END\n[Perform]\n[After]\n", "",
       "",
       "qorm: Song/QE01/song/Anime.txt:4: the time \"4.2z6\" is not a number of seconds with at most three decimals; "
       "the song is not played\n"},
      {"a stage time with an exponent", "Song/QE01/song/Anime.txt", stage + "[Perform]\n1e5,END\n[After]\n", "", "",
       "qorm: Song/QE01/song/Anime.txt:5: the time \"1e5\" is not a number of seconds with at most three decimals; "
       "the song is not played\n"},
  };
  StartAtTitle(g);
  if (HasFatalFailure()) return;

  const TSongID song{'Q', 'E', '0', '1'};
  const auto current = [&] {
    return g.Read([&] {
      const TSongSelectMenu* m = g.Component<TSongSelectMenu>();
      return m != nullptr ? m->GetSong(m->GetIndex()) : TSongID{};
    });
  };
  ChooseFreeSong(g, song);
  if (HasFatalFailure()) return;
  const int quiet = g.BarText();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    g.Write(c.file, c.bytes);
    if (!c.also.empty()) g.Write(c.also, c.alsoBytes);
    g.ClickOn("BtnPlay");
    // Back on the song select with the bar; the bar goes after a while.
    ASSERT_TRUE(g.Until([&] { return g.BarText() > quiet + 100; }));
    ASSERT_TRUE(g.Showing("SongSelPanel"));
    EXPECT_EQ(current(), song);
    ASSERT_TRUE(g.Until([&] { return g.BarText() <= quiet; }));
    g.Restore(c.file);
    if (!c.also.empty()) g.Write(c.also, "");
  }
  g.ClickOn("BtnExit");
  ASSERT_TRUE(wiredgame::AtTitle(g, 2));
  ASSERT_TRUE(g.End());

  std::string said = testing::internal::GetCapturedStderr();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t at = said.find(c.said);
    ASSERT_NE(at, std::string::npos) << said;
    said.erase(at, c.said.size());
  }
}

// A picture of a performer with a hundred bytes of noise in it (its checksum fails): the refusal names that picture
// and why, not the stage script that loads it, and takes the bar at once, from the notice showing (which comes back
// after it) or on an empty bar; the notice of the damaged picture itself is folded into it and never shows, not even
// while the song loads.
TEST(RefusedSongs, ADamagedPerformerPictureIsNamedAtOnce) {
  std::string said;
  for (const bool noticeShowing : {true, false}) {
    SCOPED_TRACE(noticeShowing ? "over a notice" : "on an empty bar");
    RefusingGame g;
    StartOnAFreeSongWithNoiseIn(g, "cat_idle.png");
    if (HasFatalFailure()) return;
    std::vector<std::string> seen{""};
    if (noticeShowing) {
      PostNotice("はじめの知らせ");
      ASSERT_TRUE(g.Until([&] { return g.Bar() == "はじめの知らせ"; }));
      seen = {"はじめの知らせ"};
    }

    const std::string refused = "曲を演奏できません：Song/QE01/song/cat_idle.png（ファイルが壊れています）";
    g.ClickOn("BtnPlay");
    ASSERT_TRUE(g.Until([&] {
      const std::string bar = g.Bar();
      if (seen.back() != bar) seen.push_back(bar);
      return bar == refused && g.Showing("SongSelPanel");
    }));
    ASSERT_TRUE(g.Until([&] {
      const std::string bar = g.Bar();
      if (seen.back() != bar) seen.push_back(bar);
      return bar.empty();
    }));
    if (noticeShowing)
      EXPECT_EQ(seen, (std::vector<std::string>{"はじめの知らせ", refused, "はじめの知らせ", ""}));
    else
      EXPECT_EQ(seen, (std::vector<std::string>{"", refused, ""}));
    g.ClickOn("BtnExit");
    ASSERT_TRUE(wiredgame::AtTitle(g, 2));
    ASSERT_TRUE(g.End());

    said += testing::internal::GetCapturedStderr();
  }
  // Said once in the process.
  EXPECT_NE(said.find("qorm: Song/QE01/song/cat_idle.png: "), std::string::npos) << said;
  EXPECT_NE(said.find(" (a motion that Anime.txt loads on line 7); the song is not played\n"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("Anime.txt:"), std::string::npos) << said;
}

// A notice that comes while a song plays (its stage's background damaged, told as the song starts) keeps to the
// top of the screen, over the stage, off the lanes, the score and the gauge; back on the song select the bar is at
// the bottom again.
TEST(SongNotices, ANoticeOverASongKeepsToTheTop) {
  RefusingGame g;
  StartOnAFreeSongWithNoiseIn(g, "stage.png");
  if (HasFatalFailure()) return;
  const auto area = [&] { return g.Read([&] { return g.w.form->GetNoticeArea(); }); };
  g.ClickOn("BtnPlay");
  ASSERT_TRUE(g.Until([&] {
    return g.Read([&] { return g.w.form->GetState() == lsMusic; }) && g.Bar().find("stage.png") != std::string::npos;
  }));
  ASSERT_TRUE(g.Until([&] { return area().bottom > 0; }));
  EXPECT_EQ(area().top, 0);
  EXPECT_LE(area().bottom, 300) << "over the stage alone";
  g.w.input.KeyChanged(SDL_SCANCODE_ESCAPE, true, false);
  g.w.RunMain();
  ASSERT_TRUE(g.Showing("SongSelPanel"));
  g.w.input.KeyChanged(SDL_SCANCODE_ESCAPE, false, false);
  g.w.RunMain();
  PostNotice("つぎの知らせ");
  ASSERT_TRUE(g.Until([&] { return g.Bar() == "つぎの知らせ" && area().bottom > 0; }));
  EXPECT_EQ(area().bottom, 480);
  g.ClickOn("BtnExit");
  ASSERT_TRUE(wiredgame::AtTitle(g, 2));
  ASSERT_TRUE(g.End());
  testing::internal::GetCapturedStderr();
}

// The song select's title mask cut short in a pack that is sound otherwise: free play does not open, the bar says
// at once which entry stopped it and why, and the game goes on at the title.
TEST(UnopenedScreens, ASongSelectWithADamagedMaskIsToldAndTheTitleGoesOn) {
  RefusingGame g({"Game.pak"});
  const std::string pack = (g.w.game.path() / "Game.pak").string();
  const std::string work = (g.w.game.path() / "entry.tmp").string();
  const std::string mask = PackEntryBytes(pack, "SSelTitleMask.bmp", work);
  ASSERT_GT(mask.size(), 500u);
  ReplacePackEntry(pack, "SSelTitleMask.bmp", mask.substr(0, 500), work);
  if (HasFatalFailure()) return;
  StartAtTitle(g);
  if (HasFatalFailure()) return;
  g.ClickOn("BtnFreePlay");
  const std::string told = "曲選択画面を開けません：Game.pak の SSelTitleMask.bmp（ファイルが途中で切れています）";
  ASSERT_TRUE(g.Until([&] { return g.Bar() == told; })) << g.Bar();
  ASSERT_TRUE(wiredgame::AtTitle(g, 2));
  ASSERT_TRUE(g.Until([&] { return g.Bar().empty(); }));
  EXPECT_FALSE(HasWriteNotice()) << "the mask's own notice was folded into the reason";
  ASSERT_TRUE(g.End());
  EXPECT_EQ(g.w.form->GetFatalError(), "");

  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("qorm: the song select could not be opened: " + pack + ": SSelTitleMask.bmp"), std::string::npos)
      << said;
}

// The story: its first song's music is refused; the bar tells it over the story, which reads on.
TEST(RefusedSongs, TheStoryTellsWhichFileAndWhyAndReadsOn) {
  RefusingGame g;
  const std::string crafted = testdata::Embedded("setup-flip-stereo.ogg");
  ASSERT_FALSE(crafted.empty());
  g.Write("Song/QM01/song.ogg", crafted);
  StartAtTitle(g);
  if (HasFatalFailure()) return;
  g.ClickOn("BtnStart");
  const auto message = [&] {
    return g.Read([&] {
      std::vector<std::string> lines;
      if (TAvgUnit* host = wiredgame::Adventure(g))
        if (host->GetStep() == TAvgUnit::stClick)
          for (int i = 0; i < host->Windows().Message().GetLineCount(); ++i)
            lines.push_back(wiredgame::Utf8(host->Windows().Message().GetLineText(i)));
      return lines;
    });
  };
  ASSERT_TRUE(g.Until([&] { return wiredgame::Contains(message(), "歌のまえ"); }));
  const int quiet = g.BarText();  // the story's own picture, its message window included
  g.w.Key(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(g.Until([&] { return wiredgame::Contains(message(), "歌のあと") && g.BarText() > quiet + 100; }));
  ASSERT_TRUE(g.End());

  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("qorm: Song/QM01/song.ogg: an Ogg Vorbis setup header that cannot be decoded; the song is not "
                      "played\n"),
            std::string::npos)
      << said;
}

}  // namespace
