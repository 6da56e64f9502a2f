// The story's movies in the program's own adventure and game thread (app/gamewire, shell/gamet): each ending of
// the demo story plays its movie after what comes before it there (the dawn ending's right after the encore's music
// game, the moonlit one after a page read), the first picture of the movie presented, and the story goes on after
// it; a scene that opens with a movie plays it. The music game is the stand-in of support/gamethread.h, which
// answers at once with the gauge the test sets; everything else is the program's.
//
// It looks at the game only between frames (LoopWindow::Read).
// Label: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "device/movieu.h"
#include "platform/text.h"
#include "scenario/avgu.h"
#include "scenario/fixture.h"
#include "scenario/subwinu.h"
#include "shell/gamestate.h"
#include "shell/gamet.h"
#include "support/gamethread.h"
#include "support/paneltree.h"
#include "support/wiredgame.h"

namespace {

namespace fs = std::filesystem;
using gamethread::LoopWindow;

VXString Cp932(const std::string& utf8) { return Vx(platform::text::Utf8ToCp932Lossy(utf8)); }

// The program's units and screens with the stand-in music game.
void Wire(TGameUnits& units, TFrontScreens& screens, gamethread::Script& s) {
  wiredgame::Wire(units, screens, s);
  units.music = [&s](TGameForm&) { return std::make_unique<gamethread::FakeMusic>(s); };
}

// What the game shows at one moment.
struct Seen {
  bool story = false;  // the adventure's panel is on the screen
  int step = -1;
  int position = -1;                 // where the script stands
  std::vector<std::string> message;  // the message window's lines
  bool movie = false;                // a movie's panel is on the screen
  std::string movieFile;             // the movie it plays
  bool picture = false;              // the movie has put a picture on its panel
  std::int64_t pictureNs = -1;       // that picture's time in the movie
  bool ready = false;                // past the movie's start: a click skips it

  bool AtClick() const { return story && step == TAvgUnit::stClick; }
  friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
    out << "story " << s.story << ", step " << s.step << ", movie " << s.movie << " " << s.movieFile << ", message";
    for (const std::string& l : s.message) out << " |" << l;
    return out;
  }
};

class StoryMovies : public LoopWindow {
public:
  explicit StoryMovies(const std::string& folder) : LoopWindow(folder, Wire) {}

  // Only inside Read.
  TMovieUnit* Movie() const {
    const TZoRGBPanel* panel = Find("MoviePanel");
    return panel != nullptr ? dynamic_cast<TMovieUnit*>(panel->GetOwner()) : nullptr;
  }

  Seen Look() {
    return Read([&] {
      Seen s;
      if (const TAvgUnit* host = wiredgame::Adventure(*this)) {
        s.story = true;
        s.step = host->GetStep();
        s.position = GameState.GetScriptPos();
        const TSubWinUnit::TTextWindow& text = host->Windows().Message();
        for (int i = 0; i < text.GetLineCount(); ++i) s.message.push_back(wiredgame::Utf8(text.GetLineText(i)));
      }
      if (TMovieUnit* movie = Movie()) {
        s.movie = true;
        const std::string file = wiredgame::Utf8(movie->GetPlayer().GetFileName());
        s.movieFile = file.substr(file.find_last_of("\\/") + 1);
        const platform::movie::Frame* frame = movie->GetPlayer().GetFrame();
        s.picture = frame != nullptr;
        if (frame != nullptr) s.pictureNs = frame->timeNs;
        s.ready = movie->IsReady();
      }
      return s;
    });
  }

  // Reads on until `done`: every click wait of the story is answered with a click on the scene; false when the
  // story came `beyond` it first, the game thread ended, or the story stands still elsewhere for good.
  bool ReadOn(const std::function<bool(const Seen&)>& done, const std::function<bool(const Seen&)>& beyond = {}) {
    std::optional<Seen> clicked;
    bool missed = false;
    const bool came = Until([&] {
      const Seen s = Look();
      last = s;
      if (done(s)) return true;
      const Classes::TThread* thread = w.form->GetGameThread();
      missed = (beyond && beyond(s)) || thread == nullptr || thread->IsFinished();
      if (missed) return true;
      if (s.AtClick() && (!clicked || clicked->position != s.position)) {
        w.Click(320, 120);
        clicked = s;
      }
      return false;
    });
    return came && !missed;
  }

  // The share of the movie's picture (sampled every fourth pixel of every fourth row) that the presented picture
  // shows where the movie's panel stands. The flips the last frames made are presented first; the clock stands
  // still meanwhile, so that the movie takes no other picture.
  double PresentedShare() {
    w.RunMain();
    w.Presented();
    return Read([&] {
      TMovieUnit* movie = Movie();
      const platform::movie::Frame* frame = movie != nullptr ? movie->GetPlayer().GetFrame() : nullptr;
      if (frame == nullptr) return 0.0;
      int left = 0, top = 0;
      movie->MoviePanel->ClientToScreen(left, top);
      return w.LookAt([&](const gamewindow::GameWindow::PictureView& front) {
        int same = 0, all = 0;
        for (int y = 0; y < frame->height; y += 4)
          for (int x = 0; x < frame->width; x += 4) {
            const std::uint8_t* p = frame->pixels.data() + static_cast<std::size_t>(y) * frame->pitch + 4 * x;
            const std::uint32_t rgb = static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
            same += front.Pixel(left + x, top + y) == rgb ? 1 : 0;
            ++all;
          }
        return static_cast<double>(same) / all;
      });
    });
  }

  // The story reaches the movie `file` before the words `after` it, and the movie's first picture is presented; a
  // click on the movie skips the rest of it.
  void SeeMovie(const std::string& file, const std::string& after) {
    ReachMovie(file, after);
    SkipMovie();
  }
  void ReachMovie(const std::string& file, const std::string& after) {
    ASSERT_TRUE(ReadOn([](const Seen& s) { return s.picture; },
                       [&](const Seen& s) { return wiredgame::Contains(s.message, after); }))
        << "no movie: " << last;
    EXPECT_EQ(last.movieFile, file);
    EXPECT_FALSE(last.story) << "the movie stands in the adventure's place";
    EXPECT_EQ(last.pictureNs, 0) << "the movie's first picture was not the first shown";
    EXPECT_GT(PresentedShare(), 0.95) << "the movie's picture is not on the screen";
  }
  void SkipMovie() {
    ASSERT_TRUE(Until([&] { return Look().ready; })) << Look();
    ClickOn("MoviePanel");
    ASSERT_TRUE(Until([&] { return !Look().movie; })) << Look();
  }

  // The adventure's stage picture while a movie covers it (the scene before the movie), as 0x00RRGGBB pixels; empty
  // when no movie plays over a stage.
  std::vector<std::uint32_t> Covered() {
    return Read([&] {
      std::vector<std::uint32_t> pixels;
      TMovieUnit* movie = Movie();
      const auto* host = movie != nullptr ? dynamic_cast<TAvgUnit*>(movie->GetOwner()) : nullptr;
      TZoRGBPanel* stage = host != nullptr ? FindPanel(host->AvgPanel, "StagePanel") : nullptr;
      if (stage == nullptr || stage->GetImage() == nullptr) return pixels;
      const std::unique_ptr<TZoRGBBits> copy = gamewindow::FilledPicture(kWidth, kHeight);
      copy->ConvertCopy(0, 0, stage->GetImage(), 0, 0, kWidth, kHeight);
      if (!copy->Lock()) return pixels;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const std::uint8_t* p = copy->GetBits() + static_cast<std::ptrdiff_t>(y) * copy->GetPitch() + 4 * x;
          pixels.push_back(static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0]);
        }
      copy->Unlock();
      return pixels;
    });
  }
  // The presented picture, as Covered gives a picture.
  std::vector<std::uint32_t> FrontPixels() {
    const gamewindow::GameWindow::Picture front = w.Front();
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixels.push_back(front.Pixel(x, y));
    return pixels;
  }

  static constexpr int kWidth = 640, kHeight = 480;

  Seen last;
};

// The first words after either ending's movie.
constexpr const char* kEpilogue = "九月一日";

struct Ending {
  const char* name;
  bool promise;  // the promise held (flag 3) with a cleared song (variable 3): the dawn ending
  int lastSong;  // the gauge of the last song before the ending (variable 6)
  const char* movie;
  const char* before;  // the words read just before the movie
  bool musicGame;      // the movie comes right after the encore's music game
};

// The ending scene of the demo story as the story enters it, played to its movie and past it into the epilogue.
TEST(StoryMovies, EachEndingPlaysItsMovieAfterWhatComesBefore) {
  const Ending endings[] = {
      {"dawn", true, 50, "QMED1.mpg", "アンコール", true},
      {"moonlit roof", false, 30, "QMED2.mpg", "今度は、ちゃんと", false},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    StoryMovies g(QORM_DEMO_GAME_DIR);
    g.s.gauge = 50;  // the encore cleared
    g.s.flow = [&e](TGameThread& t) {
      GameState.Reset();
      GameState.SetFlag(3, e.promise);
      GameState.SetVar(3, e.promise ? 50 : 0);
      GameState.SetVar(6, e.lastSong);
      t.StartGame(Cp932("エンディング"));
    };
    ASSERT_TRUE(g.Start());
    ASSERT_TRUE(g.ReadOn([&](const Seen& s) { return s.AtClick() && wiredgame::Contains(s.message, e.before); }))
        << g.last;
    g.SeeMovie(e.movie, kEpilogue);
    EXPECT_EQ(g.s.journal.Count("music QM05"), e.musicGame ? 1 : 0) << g.s.journal.Text();
    // The epilogue follows the movie.
    EXPECT_TRUE(g.ReadOn([](const Seen& s) { return s.AtClick() && wiredgame::Contains(s.message, kEpilogue); }))
        << g.last;
    EXPECT_TRUE(g.End());
    EXPECT_TRUE(g.w.form->GetFatalError().empty()) << g.w.form->GetFatalError();
  }
}

// Where the presented pictures show the scene that a movie covered. Counted are the points (every fourth pixel of
// every fourth row) where that scene shows neither black, nor the movie's last picture, nor the picture that
// follows (`after`): a wipe from the movie to that picture, through black or not, shows nothing of the scene there.
class CoveredScene {
public:
  using Pixels = std::vector<std::uint32_t>;
  CoveredScene(Pixels covered, Pixels movie) : covered_(std::move(covered)), movie_(std::move(movie)) {}

  void See(const platform::video::MemoryPresenter::Frame& frame) {
    std::vector<bool> same;
    ForEachPoint([&](int x, int y, std::size_t at) {
      same.push_back(gamewindow::GameWindow::Picture::At(frame.pixels, frame.mode.width, x, y) == covered_[at]);
    });
    seen_.push_back(std::move(same));
  }

  // The largest share of the counted points that one seen picture showed as the covered scene does; which picture
  // that was (-1: none showed any).
  std::pair<double, int> Worst(const Pixels& after) const {
    std::vector<bool> counted;
    ForEachPoint([&](int, int, std::size_t at) {
      const std::uint32_t c = covered_[at];
      counted.push_back(c != 0 && c != movie_[at] && c != after[at]);
    });
    const auto all = static_cast<double>(std::count(counted.begin(), counted.end(), true));
    std::pair<double, int> worst{0.0, -1};
    for (std::size_t i = 0; i < seen_.size() && all > 0; ++i) {
      int same = 0;
      for (std::size_t p = 0; p < counted.size(); ++p) same += counted[p] && seen_[i][p] ? 1 : 0;
      if (same / all > worst.first) worst = {same / all, static_cast<int>(i)};
    }
    return worst;
  }
  std::size_t Seen() const { return seen_.size(); }

private:
  template <class Point>
  static void ForEachPoint(Point point) {
    for (int y = 0; y < StoryMovies::kHeight; y += 4)
      for (int x = 0; x < StoryMovies::kWidth; x += 4)
        point(x, y, static_cast<std::size_t>(y) * StoryMovies::kWidth + x);
  }
  Pixels covered_, movie_;
  std::vector<std::vector<bool>> seen_;
};

// After a movie the story goes on from the movie's last picture: no picture presented from the skip to the next
// click wait shows the scene that the movie covered. The dawn ending's movie is followed by the epilogue's wipe
// through black, the festival's lanterns and shooting stars each by a wipe to the next scene.
TEST(StoryMovies, TheSceneAMovieCoveredDoesNotComeBackAfterIt) {
  const struct {
    const char* name;
    std::function<void(TGameThread&)> enter;
    std::vector<std::string> movies;
  } stories[] = {
      {"the dawn ending",
       [](TGameThread& t) {
         GameState.Reset();
         GameState.SetFlag(3, true);
         GameState.SetVar(3, 50);
         GameState.SetVar(6, 50);
         t.StartGame(Cp932("エンディング"));
       },
       {"QMED1.mpg"}},
      {"the festival",
       [](TGameThread& t) {
         GameState.Reset();
         t.StartGame(Cp932("第三章　星見祭り"));
       },
       {"QM01.mpg", "QM00.mpg"}},
  };
  for (const auto& story : stories) {
    SCOPED_TRACE(story.name);
    StoryMovies g(QORM_DEMO_GAME_DIR);
    g.s.gauge = 50;
    g.s.flow = story.enter;
    ASSERT_TRUE(g.Start());
    for (const std::string& file : story.movies) {
      SCOPED_TRACE(file);
      g.ReachMovie(file, kEpilogue);
      CoveredScene::Pixels covered = g.Covered();
      ASSERT_EQ(covered.size(), std::size_t{StoryMovies::kWidth * StoryMovies::kHeight}) << "no stage under the movie";
      CoveredScene scene(std::move(covered), g.FrontPixels());
      g.w.presenter.KeepFramePixels(true);
      g.w.seeFrame = [&scene](const platform::video::MemoryPresenter::Frame& f) { scene.See(f); };
      g.SkipMovie();
      ASSERT_TRUE(g.ReadOn([](const Seen& s) { return s.AtClick(); })) << g.last;
      g.w.seeFrame = nullptr;
      g.w.presenter.KeepFramePixels(false);
      const auto [share, at] = scene.Worst(g.FrontPixels());
      EXPECT_LT(share, 0.05) << "picture " << at << " of the " << scene.Seen() << " after the movie showed "
                             << share * 100 << " % of the scene it covered";
    }
    EXPECT_TRUE(g.End());
    EXPECT_TRUE(g.w.form->GetFatalError().empty()) << g.w.form->GetFatalError();
  }
}

// A scene whose first command is a movie: started as the title's Start starts the story, and started again from its
// top by a load (a game saved in it before its script changed).
TEST(StoryMovies, ASceneThatOpensWithAMoviePlaysIt) {
  const struct {
    const char* how;
    std::function<void(TGameThread&)> enter;
  } ways[] = {
      {"started", [](TGameThread& t) { t.StartGame("GameStart"); }},
      {"restarted by a load",
       [](TGameThread& t) {
         SceneStartState = GameState;
         GameState.SetSceneName("GameStart");
         GameState.SetScriptNumber(1);
         GameState.SetScriptStamp(0x5EED);  // not the script's own: it was compiled again since
         GameState.SetScriptPos(2);
         t.LoadGame();
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    StoryMovies g("");
    wiredgame::LinkDemoGame(g.w.game.path(), false);
    WriteScripts(g.w.game,
                 "script 1\nscene \"GameStart\" main\nfunction main\n    PlayMovie 0\n"
                 "    Message \"映画のあと。\"\n    WaitClick\n    EndScript\n");
    g.s.flow = [&way](TGameThread& t) {
      GameState.Reset();
      way.enter(t);
    };
    ASSERT_TRUE(g.Start());
    g.SeeMovie("QM00.mpg", "映画のあと");
    EXPECT_TRUE(g.ReadOn([](const Seen& s) { return s.AtClick() && wiredgame::Contains(s.message, "映画のあと"); }))
        << g.last;
    EXPECT_TRUE(g.End());
  }
}

}  // namespace
