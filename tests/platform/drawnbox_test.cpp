// Label: threads
// The box the program draws itself: Japanese text drawn as its glyphs, buttons where clicks find them, and the box's
// own event loop answered through SDL's dummy video driver (no display).
#include "platform/drawnbox.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <thread>

#include "support/environment.h"

namespace {

using platform::drawnbox::Button;
using platform::drawnbox::Picture;
using platform::drawnbox::Rect;

const std::vector<Button> kOkCancel = {{"OK", 1}, {"Cancel", 0}};
constexpr const char* kQuestion = "ゲームを終了しますか？";

// Pixels clearly darker than the box's light background: the strokes of the text.
int DarkPixels(const Picture& p, const Rect& r) {
  int dark = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) dark += (p.pixels[static_cast<std::size_t>(y) * p.width + x] & 0xFF) < 0x80;
  return dark;
}

Picture Drawn(std::string_view text, const std::vector<Button>& buttons = kOkCancel) {
  auto p = platform::drawnbox::Draw(text, buttons);
  EXPECT_TRUE(p.has_value()) << "no font";
  return p ? *p : Picture{};
}

}  // namespace

TEST(DrawnBox, DrawsJapaneseAsItsGlyphsAndTheButtonsWhereClicksFindThem) {
  const Picture p = Drawn(kQuestion);
  ASSERT_GT(p.width, 0);
  EXPECT_EQ(p.pixels.size(), static_cast<std::size_t>(p.width) * p.height);
  EXPECT_GT(DarkPixels(p, p.text), 150) << "the question is drawn";
  EXPECT_GE(p.text.width, 11 * 12) << "eleven full-width characters";
  // Each character its own glyph: not one replacement mark for every character the font could not draw.
  EXPECT_NE(Drawn("ゲーム").pixels, Drawn("・・・").pixels);
  EXPECT_NE(Drawn("ゲーム").pixels, Drawn("ムーゲ").pixels);

  ASSERT_EQ(p.buttons.size(), 2u);
  const Rect& ok = p.buttons[0];
  const Rect& cancel = p.buttons[1];
  EXPECT_LT(ok.x + ok.width, cancel.x) << "side by side, OK first";
  EXPECT_LE(cancel.x + cancel.width, p.width);
  EXPECT_LE(ok.y + ok.height, p.height);
  EXPECT_GE(ok.y, p.text.y + p.text.height) << "below the text";
  for (std::size_t i = 0; i < p.buttons.size(); ++i) {
    const Rect& b = p.buttons[i];
    EXPECT_EQ(platform::drawnbox::ButtonAt(p, b.x + b.width / 2, b.y + b.height / 2), static_cast<int>(i));
    EXPECT_GT(DarkPixels(p, {b.x + 2, b.y + 2, b.width - 4, b.height - 4}), 20) << "its label";
  }
  EXPECT_EQ(platform::drawnbox::ButtonAt(p, 1, 1), -1);
  EXPECT_EQ(platform::drawnbox::ButtonAt(p, ok.x + ok.width + 1, ok.y + 1), -1) << "between the buttons";

  const Picture two = Drawn("一行目\n二行目のほうが長い行です", {{"OK", 0}});
  EXPECT_GT(two.text.height, p.text.height) << "a line each";
  EXPECT_GT(two.text.width, p.text.width) << "as wide as the longest line";
  EXPECT_EQ(two.buttons.size(), 1u);
}

// A line wider than the game's window goes on the next line, so that the box fits in the window; a closing mark
// stays at the end of its line rather than begin the next.
TEST(DrawnBox, WrapsALongLineToFitTheGameWindowAndKeepsAClosingMarkOnItsLine) {
  const Picture one = Drawn("あ");
  const Picture wide = Drawn("タイトル画面を開けません：Game.pak の TitleBase.jpg（ファイルが途中で切れています）");
  EXPECT_LE(wide.width, 640) << "inside the game's window";
  EXPECT_GT(wide.text.height, one.text.height) << "more than one line";

  std::string full;  // as many characters as one line holds
  while (Drawn(full + "あ").text.height == one.text.height) full += "あ";
  ASSERT_GT(full.size(), 30u);
  EXPECT_GT(Drawn(full + "あ").text.height, one.text.height);
  for (const char* mark : {"。", "、", "）", "」"}) {
    SCOPED_TRACE(mark);
    const Picture marked = Drawn(full + mark);
    EXPECT_EQ(marked.text.height, one.text.height) << "the mark begins a line of its own";
  }
}

// The box's loop under the dummy video driver: the answer each way of answering gives, other windows' events kept
// for later and their input dropped.
TEST(DrawnBox, AnswersByClickKeyAndCloseAndKeepsOtherWindowsEvents) {
  Environment env;
  env.Set("SDL_VIDEODRIVER", "dummy");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  const Picture p = Drawn(kQuestion);
  ASSERT_EQ(p.buttons.size(), 2u);
  const auto centre = [&](int i) {
    const Rect& b = p.buttons[static_cast<std::size_t>(i)];
    return std::pair{b.x + b.width / 2, b.y + b.height / 2};
  };
  const auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
  const auto click = [&](std::pair<int, int> at) {
    return [=](Uint32 window) {
      SDL_Event e{};
      e.type = SDL_MOUSEBUTTONUP;
      e.button.windowID = window;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = at.first;
      e.button.y = at.second;
      push(e);
    };
  };
  const auto key = [&](SDL_Keycode sym) {
    return [=](Uint32 window) {
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.windowID = window;
      e.key.keysym.sym = sym;
      push(e);
    };
  };
  const auto close = [&](Uint32 window) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    push(e);
  };
  // The watch runs with SDL's queue locked: the other thread is joined once the box has answered.
  std::thread dismisser;
  const auto dismiss = [&](Uint32) { dismisser = std::thread(platform::drawnbox::DismissShown); };
  const struct {
    const char* name;
    std::function<void(Uint32)> answer;
    int id;
  } cases[] = {
      {"a click on OK", click(centre(0)), 1},
      {"a click on Cancel", click(centre(1)), 0},
      {"Enter", key(SDLK_RETURN), 1},
      {"Esc", key(SDLK_ESCAPE), 0},
      {"the close button", close, 0},
      {"the session ending, from another thread", dismiss, 0},
  };
  struct Watch {
    std::function<void(Uint32)> answer;
  } watch;
  // When the box's window shows, its answer is queued.
  const SDL_EventFilter answerOnShow = [](void* data, SDL_Event* e) {
    if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_SHOWN)
      static_cast<Watch*>(data)->answer(e->window.windowID);
    return 1;
  };
  SDL_AddEventWatch(answerOnShow, &watch);
  const Uint32 frameEvent = SDL_RegisterEvents(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event frame{};
    frame.type = frameEvent;
    SDL_PushEvent(&frame);
    SDL_PushEvent(&frame);
    key(SDLK_a)(4242);
    watch.answer = c.answer;
    EXPECT_EQ(platform::drawnbox::Show("QORM", kQuestion, kOkCancel), c.id);
    if (dismisser.joinable()) dismisser.join();
    int frames = 0, keys = 0;
    // The whole queue (polling would stop at the marker SDL leaves at the end of what one pump gathered).
    for (SDL_Event e; SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;) {
      frames += e.type == frameEvent;
      keys += e.type == SDL_KEYDOWN;
    }
    EXPECT_EQ(frames, 1) << "another window's wake-up is kept, once";
    EXPECT_EQ(keys, 0) << "another window's input is dropped while the box is open";
  }
  SDL_DelEventWatch(answerOnShow, &watch);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
