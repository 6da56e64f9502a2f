// A message box that the program draws itself: its text in the game's own fonts (FreeType), in a window of its own.
// SDL's box on X11 draws with the X server's core fonts through the locale's font set: in the C locale its Japanese
// text vanishes, and where the font set lacks a JIS X 0208 font it draws the JIS codes as ASCII (「ゲームを終了しま
// すか？」 came out as "%2!<%`$r=*N;$7$^$9$+!)"). This box shows the same UTF-8 text whatever the locale and the
// server's fonts are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::drawnbox {

struct Button {
  std::string label;  // UTF-8
  int id = 0;         // what Show returns for it
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// The box's picture: 32-bit B, G, R, X pixels, rows from the top, and where each button lies (in order).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  Rect text;  // where the lines of the text are
  std::vector<Rect> buttons;
};

// Lays out and draws the text (UTF-8, lines split at '\n') above a row of buttons; nothing when no font can be had.
std::optional<Picture> Draw(std::string_view textUtf8, const std::vector<Button>& buttons);

// The index of the button at (x, y), or -1.
int ButtonAt(const Picture& picture, int x, int y);

// Shows the box with the caption as its window title and waits for the answer: a click on a button gives its id,
// Enter the first button's, Esc, the window's close button or the session ending the last button's. Input meant
// for other windows meanwhile is dropped (the box is modal); their other events are kept for after it. Main thread
// only. Nothing when the box cannot be shown (no buttons, no font, no window).
std::optional<int> Show(const std::string& captionUtf8, std::string_view textUtf8, const std::vector<Button>& buttons);

// From any thread: a box being shown answers as Esc would, so that the main thread it holds can go on (the session
// is ending). Without a box it does nothing.
void DismissShown();

}  // namespace platform::drawnbox
