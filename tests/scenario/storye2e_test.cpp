// The demo story read through the real program: from the title's Start button the opening scene types its messages,
// the reader goes on with clicks and Enter, looks back in the backlog, opens and closes the right-click menu,
// quick-saves at the first choice, answers it, reads on, and quick-loads back to the choice; then quits through the
// menu and the confirmation dialog.
//
// It looks at the adventure, its panels and the picture only between frames (LoopWindow::Read).
// Label: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "app/gamewire.h"
#include "core/vxpack.h"
#include "graphics/zoalpha.h"
#include "graphics/zorgbbits.h"
#include "graphics/zorgbbtn.h"
#include "graphics/zorgbpanel.h"
#include "platform/text.h"
#include "scenario/avgu.h"
#include "scenario/subwinu.h"
#include "shell/gamedata.h"
#include "shell/gameeffect.h"
#include "shell/gamef.h"
#include "shell/gamefunc.h"
#include "shell/gamestate.h"
#include "shell/playernews.h"
#include "shell/savefile.h"
#include "shell/systemdata.h"
#include "support/damagedpack.h"
#include "support/gamethread.h"
#include "support/wiredgame.h"
#include "tools/scrasm/assembler.h"

namespace {

namespace fs = std::filesystem;
using gamethread::LoopWindow;

// The opening of the demo story, as the reader sees it.
constexpr const char* kFirstWords = "おはよう";
constexpr const char* kQuestion = "放課後どうする";
constexpr const char* kLibrary = "図書室へ行く";
constexpr const char* kHome = "まっすぐ帰る";

using wiredgame::Contains;
using wiredgame::Utf8;

// What the adventure shows at one moment.
struct Seen {
  bool running = false;  // the adventure runs (its panel is on the screen while anything here is set)
  int step = -1;
  int overlay = -1;
  std::vector<std::string> message;  // the message window's lines
  std::array<std::string, 4> choices;
  bool choiceShown = false;
  bool logShown = false;
  bool logIdle = false;
  std::vector<std::string> log;  // the backlog's lines
  bool menuShown = false;
  bool menuIdle = false;
  int messageNumber = -1;

  bool operator==(const Seen&) const = default;
  // For the messages of failures.
  friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
    out << "running " << s.running << ", step " << s.step << ", overlay " << s.overlay << ", choice shown "
        << s.choiceShown << ", backlog shown " << s.logShown << ", menu shown " << s.menuShown << ", message "
        << s.messageNumber << ":";
    for (const std::string& l : s.message) out << " |" << l;
    return out;
  }
};

// The wired program on the demo game, with the story's scripts.
class StoryGame : public LoopWindow {
public:
  StoryGame() : LoopWindow({}, wiredgame::Wire) {}

  // The demo game's files linked into the window's game folder; the story assembled from its sources when the demo
  // game holds no scripts of its own.
  void MakeGameFolder() {
    if (wiredgame::LinkDemoGame(w.game.path(), true)) return;
    std::vector<scrasm::TSource> sources;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(QORM_DEMO_DATA_DIR) / "scripts")) {
      if (e.path().extension() != scrasm::kSourceSuffix) continue;
      std::ifstream in(e.path(), std::ios::binary);
      sources.push_back({e.path().filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
    }
    std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    scrasm::TFiles files;
    std::vector<scrasm::TDiagnostic> diagnostics;
    const bool assembled = scrasm::Assemble(sources, files, diagnostics);
    for (const scrasm::TDiagnostic& d : diagnostics)
      if (!d.warning) ADD_FAILURE() << d.Format();
    ASSERT_TRUE(assembled);
    for (const auto& [name, bytes] : files) w.game.Write("Script_Pak/" + name, std::string(bytes.begin(), bytes.end()));
  }

  bool AtTitle(int n) { return wiredgame::AtTitle(*this, n); }

  // The game folder made and, until the game is destroyed, the current folder (songs are found below it); the
  // program started and its first title screen waiting for a choice.
  bool StartAtTitle() {
    MakeGameFolder();
    if (::testing::Test::HasFailure()) return false;
    oldFolder_ = fs::current_path();
    fs::current_path(w.game.path());
    return Start() && AtTitle(1) && Until([&] { return w.form->GetState() == lsPanel; });
  }
  ~StoryGame() {
    std::error_code ignored;
    if (!oldFolder_.empty()) fs::current_path(oldFolder_, ignored);
  }

  // Runs `f` between frames with the adventure host (null while its panel is not shown).
  template <class F>
  auto WithHost(F f) {
    return Read([&] { return f(wiredgame::Adventure(*this)); });
  }

  Seen Look() {
    return WithHost([this](TAvgUnit* host) {
      if (watchBar) NoteBar();
      Seen s;
      if (host == nullptr) return s;
      TSubWinUnit& w = host->Windows();
      s.running = host->IsRunning();
      s.step = host->GetStep();
      s.overlay = host->GetOverlay();
      for (int i = 0; i < w.Message().GetLineCount(); ++i) s.message.push_back(Utf8(w.Message().GetLineText(i)));
      for (int i = 0; i < 4; ++i) s.choices[static_cast<std::size_t>(i)] = Utf8(w.Choice().GetChoice(i));
      s.choiceShown = w.Choice().IsShown();
      s.logShown = w.Backlog().IsShown();
      s.logIdle = !w.Backlog().IsBusy();
      for (int i = 0; i < w.Backlog().GetLineCount(); ++i) s.log.push_back(Utf8(w.Backlog().GetLineText(i)));
      s.menuShown = w.Menu().IsShown();
      s.menuIdle = !w.Menu().IsBusy();
      s.messageNumber = GameState.GetMessageNumber();
      return s;
    });
  }

  // Waits until what the adventure shows satisfies `done`; a failure tells what it showed last.
  template <class Done>
  bool UntilSeen(Done done) {
    Seen last;
    if (Until([&] { return done(last = Look()); })) return true;
    ADD_FAILURE() << "last seen: " << last;
    return false;
  }

  // Moves the clock a frame at a time, each time waiting until the frame timer has counted it and the game thread
  // has drawn it and sleeps again, until `done` (so that what each frame shows does not depend on how fast the
  // machine runs); false after 1,800 frames. Only while the adventure runs: there the frame timer and the game
  // thread, stepping frames in its wait, are the threads on the clock that make frames. A sound thread waits on it
  // too, so two sleepers do not tell that the timer has counted the frame: that is told by its next frame tick
  // lying ahead of the clock (in the states where the timer counts frames).
  template <class Done>
  bool FrameByFrame(Done done) {
    const auto timerCounted = [&] {
      const TLoopState state = w.form->GetState();
      return state < lsStartFailed || state > lsTransition || w.form->GetNextFrameTickNs() > w.clock.NowNs();
    };
    for (int frame = 0; frame < 1800; ++frame) {
      w.RunMain();
      if (done()) return true;
      w.clock.AdvanceMs(kFrameMs);
      if (DirectX::TDSound* sound = w.form->GetSound())
        if (platform::audio::ManualSink* sink = sound->GetManualSink()) sink->Pump(44100 * kFrameMs / 1000);
      for (;;) {
        if (!Keep(timerCounted) || !Keep([&] { return w.clock.FutureSleepers() >= 2; })) return false;
        if (w.form->GetFramesDone() >= w.form->GetFramesDue()) break;
        w.clock.AdvanceMs(kPaceMs);  // counted after the game thread drew: its next frame, one sleep on, takes it
      }
    }
    return false;
  }

  // Reads on until `done`, answering each click wait with a click on the message window or Enter, in turn, and
  // waiting after each until the screen shows something else.
  template <class Done>
  bool ReadUntil(Done done) {
    for (int press = 0; press < 20; ++press) {
      Seen now;
      if (!UntilSeen([&](const Seen& s) {
            now = s;
            return done(s) || (s.step == TAvgUnit::stClick && s.overlay == TAvgUnit::ovNone);
          }))
        return false;
      if (done(now)) return true;
      if (press % 2 == 0) w.Click(320, 120);  // on the scene
      else w.Key(SDL_SCANCODE_RETURN);
      if (!UntilSeen([&](const Seen& s) { return !(s == now); })) return false;
    }
    return false;
  }

  // Pixels of the presented picture in a rectangle that are pure white: the cores of the windows' glyphs.
  int WhiteIn(int x0, int y0, int x1, int y1) {
    return Read([&] { return gamewindow::WhitePixels(w, x0, y0, x1, y1); });
  }
  std::uint32_t Pixel(int x, int y) { return Read([&] { return w.Pixel(x, y); }); }
  // The message window's text and the choice window's text.
  int MessageWhite() { return WhiteIn(60, 336, 580, 452); }
  int ChoiceWhite() { return WhiteIn(60, 194, 580, 286); }

  static constexpr int kFrameMs = 34;  // a little over one frame of 30 a second
  static constexpr int kPaceMs = 3;    // the game thread's sleep between frames at full speed

  // The notices the bar has shown, in order, each once for every time it came; noted by Look while watchBar is set.
  std::vector<std::string> notices;
  bool watchBar = false;
  bool BarShows() { return Read([&] { return !w.form->GetNoticeLines().empty(); }); }

private:
  // Only inside Read.
  void NoteBar() {
    std::string text;
    for (const std::string& line : w.form->GetNoticeLines()) text += line;
    if (text != barText_ && !text.empty()) notices.push_back(text);
    barText_ = text;
  }

  fs::path oldFolder_;
  std::string barText_;
};

bool Darker(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (((a >> shift) & 0xFF) > ((b >> shift) & 0xFF)) return false;
  return a != b;
}

// A text panel's alpha plane, copied out with the panel's place on the screen.
struct TextPlane {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> alpha;

  static TextPlane Of(TZoRGBPanel* panel) {
    TextPlane p;
    panel->ClientToScreen(p.left, p.top);
    const TZoAlpha* a = panel->GetAlpha();
    p.width = a->GetWidth();
    p.height = a->GetHeight();
    for (int y = 0; y < p.height; ++y) {
      const std::uint8_t* line = a->GetBits() + static_cast<std::ptrdiff_t>(y) * a->GetPitch();
      p.alpha.insert(p.alpha.end(), line, line + p.width);
    }
    return p;
  }
  // The plane's value under a point of the screen; 0 outside the plane.
  int At(int x, int y) const {
    x -= left;
    y -= top;
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return alpha[static_cast<std::size_t>(y * width + x)];
  }
};

double Brightness(std::uint32_t pixel) {
  return ((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF)) / 3.0;
}

// How a text stands out in the picture over the screen's rows y0..y1: the mean brightness of its glyphs' cores
// (where `text` covers the pixel fully) less that of the pixels that `text` leaves empty, both only where `other`
// leaves the pixel empty; -1 when either set is empty.
double Contrast(const gamewindow::GameWindow::Picture& picture, const TextPlane& text, const TextPlane& other, int y0,
                int y1) {
  double glyphs = 0, ground = 0;
  int glyphCount = 0, groundCount = 0;
  for (int y = std::max(y0, text.top); y < std::min(y1, text.top + text.height); ++y)
    for (int x = text.left; x < text.left + text.width; ++x) {
      if (other.At(x, y) != 0) continue;
      const int a = text.At(x, y);
      if (a == 255) {
        glyphs += Brightness(picture.Pixel(x, y));
        ++glyphCount;
      } else if (a == 0) {
        ground += Brightness(picture.Pixel(x, y));
        ++groundCount;
      }
    }
  if (glyphCount == 0 || groundCount == 0) return -1;
  return glyphs / glyphCount - ground / groundCount;
}

// A screen picture of the window's (the wipe's own pictures) as the presenter's pictures are.
gamewindow::GameWindow::Picture PictureOf(TZoRGBBits* bits) {
  gamewindow::GameWindow::Picture p;
  if (bits == nullptr || !bits->Lock()) return p;
  p.width = bits->GetWidth();
  for (int y = 0; y < bits->GetHeight(); ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t rgb = bits->PixeltoTZoRGB(bits->PGet(x, y)).ToDWORD();
      p.bytes.insert(p.bytes.end(), {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                                     static_cast<std::uint8_t>(rgb >> 16), 0});
    }
  bits->Unlock();
  return p;
}

std::vector<std::uint8_t> PlaneOf(const TZoAlpha* plane) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; plane != nullptr && y < plane->GetHeight(); ++y) {
    const std::uint8_t* line = plane->GetBits() + static_cast<std::ptrdiff_t>(y) * plane->GetPitch();
    bytes.insert(bytes.end(), line, line + plane->GetWidth());
  }
  return bytes;
}

bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
  return true;
}

// A frame of a mask wipe at level v, pixel by pixel: where the mask stays clearly below the wipe's edge (a frame of
// margin either way) it must show the old picture, where it is clearly past it the new one.
struct WipeSplit {
  int old = 0, oldWrong = 0, fresh = 0, freshWrong = 0;
};
WipeSplit Split(const gamewindow::GameWindow::Picture& frame, const gamewindow::GameWindow::Picture& from,
                const gamewindow::GameWindow::Picture& to, const std::vector<std::uint8_t>& mask, int v) {
  WipeSplit s;
  for (int y = 0; y < TGameForm::kHeight; ++y)
    for (int x = 0; x < TGameForm::kWidth; ++x) {
      const int m = mask[static_cast<std::size_t>(y * TGameForm::kWidth + x)];
      if (m + v + 16 < 240) {
        ++s.old;
        s.oldWrong += Near(frame.Pixel(x, y), from.Pixel(x, y)) ? 0 : 1;
      } else if (m + v - 16 >= 255) {
        ++s.fresh;
        s.freshWrong += Near(frame.Pixel(x, y), to.Pixel(x, y)) ? 0 : 1;
      }
    }
  return s;
}

// One frame of a sub-screen's wipe as the window composed it.
struct WipeFrame {
  int state = -1;  // the sub-screen's
  int kind = -1;   // the window's transition
  int rate = 0;
  int progress = 0;
  bool maskIs = false;  // the loaded mask is the one expected
  bool voice = false;
  gamewindow::GameWindow::Picture picture;
  gamewindow::GameWindow::Picture to;  // the wipe's new picture, on its first frame
};

}  // namespace

TEST(StoryEndToEnd, TheOpeningReadsSavesAndLoadsBackThroughTheRealProgram) {
  StoryGame g;
  ASSERT_TRUE(g.StartAtTitle());

  // Start: the first message types itself into the message window, glyph by glyph.
  g.ClickOn("BtnStart");
  // Until the adventure's panel is up the game thread also sleeps outside frames (sounds fading, the title going);
  // from then on it only steps frames, and the clock follows them.
  ASSERT_TRUE(g.Until([&] { return g.WithHost([](TAvgUnit* host) { return host != nullptr; }); }));
  std::vector<int> typed;
  ASSERT_TRUE(g.FrameByFrame([&] {
    const Seen s = g.Look();
    if (s.running && !s.message.empty() && !s.message[0].empty()) typed.push_back(g.MessageWhite());
    return s.step == TAvgUnit::stClick && Contains(s.message, kFirstWords);
  })) << g.Look() << " " << g.w.form->GetFatalError();
  // The picture of the last frame may lag one frame behind the state.
  int frames = 1;
  ASSERT_TRUE(g.FrameByFrame([&] { return frames-- <= 0; }));
  const int full = g.MessageWhite();
  EXPECT_GT(full, 100) << "the first message is not on the screen";
  EXPECT_TRUE(std::any_of(typed.begin(), typed.end(), [&](int n) { return n > 0 && n < full; }))
      << "the message appeared at once instead of typing itself";
  EXPECT_TRUE(std::is_sorted(typed.begin(), typed.end())) << "text went away while the message typed";

  // Clicks and Enter lead to the question and its choice.
  ASSERT_TRUE(g.ReadUntil([](const Seen& s) { return s.step == TAvgUnit::stChoice && s.choiceShown; }));
  Seen choice = g.Look();
  EXPECT_TRUE(Contains(choice.message, kQuestion));
  EXPECT_EQ(choice.choices[0], kLibrary);
  EXPECT_EQ(choice.choices[1], kHome);
  ASSERT_TRUE(g.Until([&] { return g.Look().choiceShown && g.ChoiceWhite() > 100; }));
  const std::uint32_t stage = g.Pixel(620, 200);  // the scene, clear of every window
  const int choiceWhite = g.ChoiceWhite();
  const int questionWhite = g.MessageWhite();

  // The wheel opens the backlog over the darkened scene with the earlier lines; Enter closes it.
  g.w.input.MouseWheel(1);
  g.w.RunMain();
  ASSERT_TRUE(g.UntilSeen([](const Seen& s) { return s.overlay == TAvgUnit::ovLook && s.logShown && s.logIdle; }));
  EXPECT_TRUE(Contains(g.Look().log, kFirstWords));
  EXPECT_TRUE(g.Until([&] { return Darker(g.Pixel(620, 200), stage); }));
  g.w.Key(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(g.UntilSeen([](const Seen& s) { return s.overlay == TAvgUnit::ovNone && !s.logShown && s.logIdle; }));
  EXPECT_TRUE(g.Until([&] { return g.Pixel(620, 200) == stage; }));
  EXPECT_EQ(g.Look().step, TAvgUnit::stChoice);

  // A right click opens the menu; Esc closes it without choosing.
  g.w.Click(320, 120, platform::input::MouseButton::Right);
  ASSERT_TRUE(g.UntilSeen([](const Seen& s) { return s.overlay == TAvgUnit::ovMenu && s.menuShown && s.menuIdle; }));
  EXPECT_TRUE(g.Until([&] { return Darker(g.Pixel(620, 200), stage); }));
  g.w.Key(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(g.UntilSeen([](const Seen& s) { return s.overlay == TAvgUnit::ovNone && !s.menuShown && s.menuIdle; }));
  EXPECT_TRUE(g.Until([&] { return g.Pixel(620, 200) == stage; }));

  // Quick save at the choice: slot 0 in the save folder holds the question, the open choice and a thumbnail.
  const fs::path quick = fs::path(g.SaveFolder()) / SlotFileName(0);
  EXPECT_FALSE(fs::exists(quick));
  wiredgame::PressWindowButton(g, &TSubWinUnit::MesSave);
  ASSERT_TRUE(g.Until([&] { return fs::exists(quick); }));
  {
    std::ifstream in(quick, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), {});
    auto saved = std::make_unique<TGameState>();
    std::vector<std::uint8_t> extra(kSlotExtraMax);
    std::uint32_t extraSize = 0;
    ASSERT_TRUE(DecodeSlotSave(image.data(), image.size(), saved.get(), nullptr, extra.data(), &extraSize));
    std::vector<std::string> page;
    for (int i = 0; i < TGameState::kPageLines; ++i) page.push_back(Utf8(saved->GetPageLine(i)));
    EXPECT_TRUE(Contains(page, kQuestion));
    EXPECT_EQ(saved->GetSceneMode(), 2);
    EXPECT_EQ(Utf8(saved->GetChoiceText(1)), kHome);
    EXPECT_EQ(extraSize, kSlotExtraMax);
  }

  // Down and Enter go home; the story reads on past the choice.
  g.w.Key(SDL_SCANCODE_DOWN);
  g.w.Key(SDL_SCANCODE_RETURN);
  ASSERT_TRUE(g.UntilSeen([&](const Seen& s) {
    return s.step == TAvgUnit::stClick && !s.choiceShown && !Contains(s.message, kQuestion) &&
           std::any_of(s.message.begin(), s.message.end(), [](const std::string& l) { return !l.empty(); });
  }));
  EXPECT_TRUE(g.Until([&] { return g.MessageWhite() > 0 && g.MessageWhite() != questionWhite; }));

  // Quick load: the story is back at the question with its choice open, on the screen as it was saved.
  wiredgame::PressWindowButton(g, &TSubWinUnit::MesLoad);
  ASSERT_TRUE(g.UntilSeen([&](const Seen& s) {
    return s.running && s.step == TAvgUnit::stChoice && s.choiceShown && s.messageNumber == choice.messageNumber;
  }));
  const Seen loaded = g.Look();
  EXPECT_TRUE(Contains(loaded.message, kQuestion));
  EXPECT_EQ(loaded.choices, choice.choices);
  EXPECT_TRUE(g.Until([&] { return g.ChoiceWhite() == choiceWhite && g.MessageWhite() == questionWhite; }))
      << "choice " << g.ChoiceWhite() << " of " << choiceWhite << ", message " << g.MessageWhite() << " of "
      << questionWhite;

  // The menu's last entry quits, after the confirmation dialog.
  g.w.Click(320, 120, platform::input::MouseButton::Right);
  ASSERT_TRUE(g.UntilSeen([](const Seen& s) { return s.overlay == TAvgUnit::ovMenu && s.menuIdle; }));
  g.ClickOn("MenuBtn9");
  ASSERT_TRUE(g.Until([&] { return g.Has("DlgWin"); }));
  g.ClickOn("DlgYes");
  ASSERT_TRUE(g.Finish());
  EXPECT_TRUE(g.w.terminated);
  EXPECT_TRUE(g.w.form->GetFatalError().empty()) << g.w.form->GetFatalError();
  UserConfig = TUserConfig{};
  SystemData = TSystemData{};
  GameState = TGameState{};
}

// The first day's places as the reader meets them: the library's answer leaves the classroom for the library's own
// picture, and the walk home along the river is read under the setting sun, the sky warm near the horizon.
TEST(StoryEndToEnd, TheLibraryAndTheWalkHomeAtSunsetShowTheirOwnPictures) {
  StoryGame g;
  ASSERT_TRUE(g.StartAtTitle());
  g.ClickOn("BtnStart");
  ASSERT_TRUE(g.ReadUntil([](const Seen& s) { return s.step == TAvgUnit::stChoice && s.choiceShown; }));
  // A strip down the left edge, clear of the windows, the plates and the characters.
  const auto strip = [&] {
    std::vector<std::uint32_t> pixels;
    for (int y = 48; y < 320; y += 8)
      for (int x = 4; x < 44; x += 8) pixels.push_back(g.Pixel(x, y));
    return pixels;
  };
  const std::vector<std::uint32_t> classroom = strip();
  g.w.Key(SDL_SCANCODE_RETURN);  // the first answer: the library
  ASSERT_TRUE(g.ReadUntil([](const Seen& s) { return s.step == TAvgUnit::stClick && Contains(s.message, "本を"); }));
  const auto differing = [&](const std::vector<std::uint32_t>& now) {
    int n = 0;
    for (std::size_t i = 0; i < now.size(); ++i)
      n += std::abs(Brightness(now[i]) - Brightness(classroom[i])) > 24 ? 1 : 0;
    return n * 100 / static_cast<int>(now.size());
  };
  EXPECT_TRUE(g.Until([&] { return differing(strip()) > 60; })) << "the library looks like the classroom";

  ASSERT_TRUE(g.ReadUntil([](const Seen& s) { return s.step == TAvgUnit::stClick && Contains(s.message, "夕焼け"); }));
  const auto warm = [&] {
    const std::uint32_t sky = g.Pixel(150, 200);  // above the far bank, left of where the characters stand
    return (sky >> 16 & 0xFF) > (sky & 0xFF) + 40;
  };
  EXPECT_TRUE(g.Until(warm)) << std::hex << g.Pixel(150, 200) << ": not the red of a sunset";
  UserConfig = TUserConfig{};
  SystemData = TSystemData{};
  GameState = TGameState{};
}

// Pictures of the story that cannot be drawn are told, not left black or missing in silence: with every background
// and character picture damaged in its pack, each one the opening meets is named in the bar, its pack as the player
// finds it in the game folder, and told once (standard error has one line for each telling), also when a quick load
// meets it again; the story reads on past the first choice all the same.
TEST(StoryEndToEnd, DamagedBackgroundsAndCharactersAreToldOnceAndTheStoryGoesOn) {
  StoryGame g;
  for (const char* set : {"EvBG.pak", "EvCG.pak"}) {
    const fs::path pack = g.w.game.path() / set;
    fs::copy_file(fs::path(QORM_DEMO_GAME_DIR) / set, pack);
    std::vector<std::string> pictures;
    {
      VXPack reader;
      ASSERT_TRUE(reader.LoadPack(pack.c_str()));
      for (int i = 0; i < reader.GetFileNum(); ++i) {
        char name[kVXPackFullNameLength + 1] = {};
        if (reader.GetFileName(i, name) && GetImageKind(name) != ikNone) pictures.push_back(name);
      }
    }
    for (const std::string& name : pictures) DamagePackEntry(pack.string(), name.c_str());
  }
  ResetWriteReports();
  VXForgetPackDamage();
  g.watchBar = true;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(g.StartAtTitle());
  g.ClickOn("BtnStart");
  ASSERT_TRUE(g.ReadUntil([](const Seen& s) { return s.step == TAvgUnit::stChoice && s.choiceShown; }));
  const Seen choice = g.Look();
  const fs::path quick = fs::path(g.SaveFolder()) / SlotFileName(0);
  wiredgame::PressWindowButton(g, &TSubWinUnit::MesSave);
  ASSERT_TRUE(g.Until([&] { return fs::exists(quick); }));
  g.w.Key(SDL_SCANCODE_RETURN);  // the library
  ASSERT_TRUE(g.ReadUntil([](const Seen& s) { return s.step == TAvgUnit::stClick && Contains(s.message, "本を"); }));
  wiredgame::PressWindowButton(g, &TSubWinUnit::MesLoad);  // the first place and its people once more
  ASSERT_TRUE(g.UntilSeen([&](const Seen& s) {
    return s.running && s.step == TAvgUnit::stChoice && s.choiceShown && s.messageNumber == choice.messageNumber;
  }));
  ASSERT_TRUE(g.Until([&] {
    g.Look();
    return !g.BarShows() && !HasWriteNotice();
  }));  // every notice has been on the bar
  const std::string err = testing::internal::GetCapturedStderr();

  constexpr const char* kDamaged = "壊れているデータがあります：";
  std::map<std::string, int> shown;
  for (const std::string& notice : g.notices)
    if (notice.rfind(kDamaged, 0) == 0) ++shown[notice];
  int backgrounds = 0, characters = 0;
  for (const auto& [text, times] : shown) {
    EXPECT_EQ(times, 1) << text;
    // "PACK の ENTRY（WHY）"
    const std::string where = text.substr(std::string(kDamaged).size());
    const std::size_t of = where.find(" の ");
    ASSERT_NE(of, std::string::npos) << where;
    EXPECT_TRUE(where.ends_with("（ファイルが壊れています）")) << where;
    const std::size_t from = of + std::string(" の ").size();
    const std::string entry = where.substr(from, where.find("（") - from);
    const std::string line = "qorm: " + (g.w.game.path() / where.substr(0, of)).string() + ": " + entry +
                             ": the picture cannot be drawn";
    const std::size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "told twice: " << line;
    backgrounds += where.rfind("EvBG.pak の bg", 0) == 0 ? 1 : 0;
    characters += where.rfind("EvCG.pak の chr", 0) == 0 ? 1 : 0;
  }
  EXPECT_GE(backgrounds, 1) << "no damaged background was told";
  EXPECT_GE(characters, 1) << "no damaged character was told";
  EXPECT_EQ(backgrounds + characters, static_cast<int>(shown.size())) << "a pack named otherwise than by its name";
  EXPECT_TRUE(g.w.form->GetFatalError().empty()) << g.w.form->GetFatalError();
  VXForgetPackDamage();
  UserConfig = TUserConfig{};
  SystemData = TSystemData{};
  GameState = TGameState{};
}

// The backlog opened over a page of text is read over the darkened scene alone: the page's glyphs do not stand out
// under the log's lines, and each of the log's lines stands out clearly from the rows around it. A left click
// anywhere on the backlog leaves the story where it was; the close button closes the backlog and the page is back.
TEST(StoryEndToEnd, TheBacklogIsReadAloneOverThePageAndALeftClickThereDoesNotReadOn) {
  StoryGame g;
  ASSERT_TRUE(g.StartAtTitle());
  g.ClickOn("BtnStart");
  ASSERT_TRUE(g.Until([&] { return g.WithHost([](TAvgUnit* host) { return host != nullptr; }); }));
  const auto frames = [&g](int n) { return g.FrameByFrame([&n] { return n-- <= 0; }); };
  ASSERT_TRUE(g.FrameByFrame([&] {
    const Seen s = g.Look();
    return s.step == TAvgUnit::stClick && Contains(s.message, kFirstWords);
  })) << g.Look();
  ASSERT_TRUE(frames(1));
  ASSERT_GT(g.MessageWhite(), 100) << "the page is not on the screen";

  // A full backlog of lines as long as a row, each its own.
  const char* const digits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  g.Read([&] {
    for (int i = 0; i < TAvgUnit::kLogShown + 3; ++i) {
      GameState.NewBacklogLine();
      const std::string line = std::string("記録") + digits[i / 10] + digits[i % 10] + "：星の降る丘で君を待っている";
      GameState.AddBacklogText(VXString(platform::text::Utf8ToCp932(line).value().c_str()));
    }
    return 0;
  });
  const Seen page = g.Look();

  g.w.input.MouseWheel(1);
  g.w.RunMain();
  ASSERT_TRUE(g.UntilSeen([](const Seen& s) { return s.overlay == TAvgUnit::ovLook && s.logShown && s.logIdle; }));
  ASSERT_TRUE(frames(2));
  const Seen opened = g.Look();
  ASSERT_EQ(opened.log.size(), static_cast<std::size_t>(TAvgUnit::kLogShown));
  const auto [picture, log, message] = g.WithHost([&](TAvgUnit* host) {
    return std::tuple(g.w.Front(), TextPlane::Of(host->Windows().LogText), TextPlane::Of(host->Windows().MesText));
  });
  const TextPlane none;
  double weakest = 1e9;
  for (int row = 0; row < TAvgUnit::kLogShown; ++row) {
    const int top = log.top + 24 * row;
    const double c = Contrast(picture, log, none, top, top + 20);
    EXPECT_GT(c, 64) << "log line " << row << " (" << opened.log[static_cast<std::size_t>(row)] << ")";
    weakest = std::min(weakest, c);
    for (int other = 0; other < row; ++other)
      EXPECT_NE(opened.log[static_cast<std::size_t>(other)], opened.log[static_cast<std::size_t>(row)]) << row;
  }
  const double under = Contrast(picture, message, log, log.top, log.top + log.height);
  EXPECT_LT(under, weakest / 4) << "the page's text shows through the backlog";

  // Left clicks on the log's text, where the page, the window's skip button and its frame were, and in a corner: the
  // story stays at its click wait and the backlog stays open.
  const std::array<std::pair<int, int>, 5> clicks = {{{320, 200}, {100, 380}, {321, 446}, {40, 458}, {10, 10}}};
  for (const auto& [x, y] : clicks) {
    g.w.Click(x, y);
    ASSERT_TRUE(frames(6));
    const Seen s = g.Look();
    EXPECT_EQ(s.overlay, TAvgUnit::ovLook) << x << "," << y;
    EXPECT_TRUE(s.logShown) << x << "," << y;
    EXPECT_EQ(s.step, TAvgUnit::stClick) << x << "," << y;
    EXPECT_EQ(s.messageNumber, page.messageNumber) << x << "," << y;
    EXPECT_EQ(s.message, page.message) << x << "," << y;
  }

  // The close button closes it: the same page is back on the screen, still waiting for its click.
  g.w.Click(587 + 7, 29 + 7);
  ASSERT_TRUE(g.UntilSeen([](const Seen& s) { return s.overlay == TAvgUnit::ovNone && !s.logShown && s.logIdle; }));
  const Seen closed = g.Look();
  EXPECT_EQ(closed.messageNumber, page.messageNumber);
  EXPECT_EQ(closed.step, TAvgUnit::stClick);
  ASSERT_TRUE(frames(2));
  EXPECT_GT(g.MessageWhite(), 100) << "the page did not come back";
  UserConfig = TUserConfig{};
  SystemData = TSystemData{};
  GameState = TGameState{};
}

// The configuration screen and the save screen open from the story's menu and close again, each with its wipe: the
// window runs a mask wipe (kind 14 at rate 200) in the order of the screen's own mask, and every composed frame of it
// shows the new picture where the mask has passed and the old one where it has not yet come. The sub-screen passes
// opening, open, closing and closed; it takes no click while its wipe runs, and the story does not read on under the
// closing wipe. The save screen greets with a system voice.
TEST(StoryEndToEnd, TheSubScreensOpenAndCloseWithTheirWipes) {
  StoryGame g;
  ASSERT_TRUE(g.StartAtTitle());
  g.ClickOn("BtnStart");
  ASSERT_TRUE(g.Until([&] { return g.WithHost([](TAvgUnit* host) { return host != nullptr; }); }));
  ASSERT_TRUE(g.FrameByFrame([&] {
    const Seen s = g.Look();
    return s.step == TAvgUnit::stClick && Contains(s.message, kFirstWords);
  })) << g.Look();
  TAvgUnit* host = g.WithHost([](TAvgUnit* h) { return h; });
  const Seen page = g.Look();

  struct Screen {
    const char* menuButton;
    const char* mask;
    const char* root;
    const char* exit;
    bool voice;
  };
  const Screen screens[] = {{"MenuBtn7", "FadeMask11_Star.bmp", "ConfigPanel", "BtnExit", false},
                            {"MenuBtn5", "FadeMask07_Swirl.bmp", "SaveMenuWin", "CloseButton", true}};
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.root);
    const std::vector<std::uint8_t> mask = g.Read([&] {
      TZOFadeAlphaMask m;
      m.Load(FileMan, screen.mask);
      return PlaneOf(m.GetMask());
    });
    ASSERT_EQ(mask.size(), static_cast<std::size_t>(TGameForm::kWidth * TGameForm::kHeight));
    const auto look = [&] {
      return g.Read([&] {
        TEffectMan& effects = g.w.form->GetEffectMan();
        WipeFrame f;
        f.state = host->GetScreenState();
        f.kind = effects.GetKind();
        f.rate = effects.GetRate();
        f.progress = effects.GetProgress();
        f.maskIs = PlaneOf(effects.Mask().GetMask()) == mask;
        f.voice = g.w.form->IsVoicePlaying();
        f.picture = g.w.Front();
        if (f.kind == ekMaskEdge) f.to = PictureOf(effects.GetTo());
        return f;
      });
    };
    // The frames of one wipe, from the first in the sub-screen state `during` until the state `after` has stood for
    // four frames; `first` runs at the wipe's first frame.
    const auto wipe = [&](int during, int after, const std::function<void()>& first) {
      std::vector<WipeFrame> frames;
      int standing = 0;
      EXPECT_TRUE(g.FrameByFrame([&] {
        WipeFrame f = look();
        if (f.state == during && (frames.empty() || frames.back().state != during)) first();
        standing = f.state == after && !frames.empty() ? standing + 1 : 0;
        if (!frames.empty() || f.state == during) frames.push_back(std::move(f));
        return standing >= 4;
      }));
      return frames;
    };
    const auto checkWipe = [&](const std::vector<WipeFrame>& frames, int during, int after, const char* what) {
      SCOPED_TRACE(what);
      ASSERT_GE(frames.size(), 10u);
      std::vector<int> states;
      for (const WipeFrame& f : frames)
        if (states.empty() || states.back() != f.state) states.push_back(f.state);
      EXPECT_EQ(states, (std::vector<int>{during, after}));
      const int midway = static_cast<int>(std::find_if(frames.begin(), frames.end(), [](const WipeFrame& f) {
                                           return f.progress >= 12;
                                         }) - frames.begin());
      ASSERT_LT(midway, static_cast<int>(frames.size()));
      const WipeFrame& start = frames.front();
      const WipeFrame& mid = frames[static_cast<std::size_t>(midway)];
      EXPECT_EQ(start.kind, ekMaskEdge);
      EXPECT_EQ(start.rate, 200);
      EXPECT_TRUE(start.maskIs) << "the wipe does not run in the order of " << screen.mask;
      ASSERT_EQ(mid.state, during);
      ASSERT_LE(mid.progress, 20);
      const WipeSplit split = Split(mid.picture, start.picture, start.to, mask, mid.progress * 8);
      EXPECT_GT(split.old, 20000);
      EXPECT_GT(split.fresh, 20000);
      // The cursor is drawn over the frames: one cell of it may differ in each half.
      EXPECT_LE(split.oldWrong, 32 * 32) << "the old picture is not where the mask has not come yet";
      EXPECT_LE(split.freshWrong, 32 * 32) << "the new picture is not where the mask has passed";
      // The wipe's last frame is the new picture; an opened screen stays as it came (the story behind a closed one
      // goes on moving).
      const auto last =
          std::find_if(frames.rbegin(), frames.rend(), [&](const WipeFrame& f) { return f.state == during; });
      EXPECT_LE(Split(last->picture, start.to, start.to, mask, 0).oldWrong, 32 * 32);
      if (during == TAvgUnit::ssOpening) {
        EXPECT_LE(Split(frames.back().picture, start.to, start.to, mask, 0).oldWrong, 32 * 32);
      }
    };

    // Open it from the menu; a click on its exit while the wipe runs does not reach it.
    g.w.Click(320, 120, platform::input::MouseButton::Right);
    ASSERT_TRUE(g.UntilSeen([](const Seen& s) { return s.overlay == TAvgUnit::ovMenu && s.menuShown && s.menuIdle; }));
    g.ClickOn(screen.menuButton);
    const std::vector<WipeFrame> opening = wipe(TAvgUnit::ssOpening, TAvgUnit::ssOpen, [&] {
      const auto [x, y] = g.Read([&] {
        int ex = 0, ey = 0;
        if (TZoRGBPanel* exit = g.Find(screen.exit)) {
          ex = exit->GetSizeX() / 2, ey = exit->GetSizeY() / 2;
          exit->ClientToScreen(ex, ey);
        }
        return std::pair(ex, ey);
      });
      EXPECT_GT(x, 0) << screen.exit << " is not in the tree";
      g.w.Click(x, y);
    });
    // Had the click reached the screen, it would have closed within the frames looked at.
    checkWipe(opening, TAvgUnit::ssOpening, TAvgUnit::ssOpen, "opening");
    EXPECT_EQ(opening.front().voice, screen.voice);
    EXPECT_TRUE(g.Has(screen.root));

    // Close it; a click and Enter on the story while the wipe runs do not read on.
    g.ClickOn(screen.exit);
    const std::vector<WipeFrame> closing = wipe(TAvgUnit::ssClosing, TAvgUnit::ssClosed, [&] {
      g.w.Click(320, 120);
      g.w.Key(SDL_SCANCODE_RETURN);
    });
    checkWipe(closing, TAvgUnit::ssClosing, TAvgUnit::ssClosed, "closing");
    const Seen back = g.Look();
    EXPECT_EQ(back.overlay, TAvgUnit::ovNone);
    EXPECT_EQ(back.step, TAvgUnit::stClick);
    EXPECT_EQ(back.messageNumber, page.messageNumber);
  }
  UserConfig = TUserConfig{};
  SystemData = TSystemData{};
  GameState = TGameState{};
}
