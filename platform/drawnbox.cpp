#include "platform/drawnbox.h"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "platform/font.h"
#include "platform/text.h"

namespace platform::drawnbox {

namespace {

// Colours as 0x00BBGGRR (the text target's) and as B, G, R, X pixels (the picture's).
constexpr std::uint32_t kTextColour = 0x202020;
constexpr std::uint32_t kBackPixel = 0xF2F2F2, kButtonPixel = 0xE1E1E1, kEdgePixel = 0x7A7A7A;
constexpr int kMargin = 20, kLineGap = 4, kButtonGap = 10, kButtonPadX = 14, kButtonPadY = 6, kMinButtonWidth = 88;
constexpr int kMinWidth = 280;
constexpr int kMaxWidth = 600;  // inside the game's 640-pixel window, with a closing mark kept on a full line

std::size_t NextCodePoint(std::string_view utf8, std::size_t at) {
  for (++at; at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80;) ++at;
  return at;
}

// A mark that may not begin a line.
bool Closing(std::string_view utf8) {
  for (std::string_view mark : {"、", "。", "，", "．", "）", "」", "』", "？", "！", ")", ",", "."})
    if (utf8.substr(0, mark.size()) == mark) return true;
  return false;
}

// The line (UTF-8) in CP932 lines no wider than `width`, cut between characters but never before a closing mark.
void Wrap(const font::Font& face, std::string_view line, int width, std::vector<std::string>& lines) {
  do {
    std::size_t fit = 0;
    while (fit < line.size()) {
      const std::size_t next = NextCodePoint(line, fit);
      if (fit > 0 && face.MeasureText(text::Utf8ToCp932Lossy(line.substr(0, next))).cx > width) break;
      fit = next;
    }
    while (fit < line.size() && Closing(line.substr(fit))) fit = NextCodePoint(line, fit);
    lines.push_back(text::Utf8ToCp932Lossy(line.substr(0, fit)));
    line.remove_prefix(fit);
  } while (!line.empty());
}

std::shared_ptr<const font::Font> BoxFont() {
  font::LogFont log;
  log.height = -16;
  log.quality = font::kAntialiasedQuality;
  log.faceName = "MS UI Gothic";
  return font::Font::Create(log);
}

// The text's lines, each wrapped to `width`.
std::vector<std::string> Lines(const font::Font& face, std::string_view utf8, int width) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = utf8.find('\n', start);
    Wrap(face, utf8.substr(start, end == std::string_view::npos ? end : end - start), width, lines);
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

void Fill(Picture& p, const Rect& r, std::uint32_t pixel) {
  for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, p.height); ++y)
    std::fill(p.pixels.begin() + y * p.width + std::max(r.x, 0),
              p.pixels.begin() + y * p.width + std::min(r.x + r.width, p.width), pixel);
}

// A button: a one-pixel edge around its face.
void FillButton(Picture& p, const Rect& r) {
  Fill(p, r, kEdgePixel);
  Fill(p, {r.x + 1, r.y + 1, r.width - 2, r.height - 2}, kButtonPixel);
}

// The event that DismissShown queues; SDL's numbers for its own events are taken once, on first use.
Uint32 DismissEvent() {
  static const Uint32 type = SDL_RegisterEvents(1);
  return type;
}

// Repeated events of one kind for other windows wake the same thing once: one of each is kept.
std::pair<Uint32, Uint32> Kind(const SDL_Event& e) {
  if (e.type >= SDL_USEREVENT) return {e.type, static_cast<Uint32>(e.user.code)};
  if (e.type == SDL_WINDOWEVENT) return {e.type, e.window.event};
  return {e.type, 0};
}

bool IsInput(Uint32 type) {
  return (type >= SDL_KEYDOWN && type < SDL_JOYAXISMOTION) || (type >= SDL_FINGERDOWN && type <= SDL_MULTIGESTURE);
}

Uint32 WindowOf(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    default: return 0;
  }
}

// The answer an event gives, if any.
std::optional<int> Answer(const SDL_Event& e, Uint32 box, const Picture& picture, const std::vector<Button>& buttons) {
  if (e.type == SDL_QUIT || e.type == DismissEvent()) return buttons.back().id;
  if (WindowOf(e) != box) return std::nullopt;
  if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) return buttons.back().id;
  if (e.type == SDL_KEYDOWN && (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER))
    return buttons.front().id;
  if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) return buttons.back().id;
  if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
    const int index = ButtonAt(picture, e.button.x, e.button.y);
    if (index >= 0) return buttons[static_cast<std::size_t>(index)].id;
  }
  return std::nullopt;
}

// The next event, looked for in short rounds rather than waited for in SDL: on X11, SDL's wait has an event queued
// by another thread wake it with an X event sent to the box's window through a connection of its own, and that
// event can reach the X server after the answered box's window is gone. Xlib then reports the BadWindow error when
// SDL closes that connection, at the program's end, and ends the program there.
void NextEvent(SDL_Event& e) {
  constexpr Uint32 kRoundMs = 10;
  while (SDL_PollEvent(&e) == 0) SDL_Delay(kRoundMs);
}

void Present(SDL_Window* window, Picture& picture) {
  SDL_Surface* target = SDL_GetWindowSurface(window);
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(picture.pixels.data(), picture.width, picture.height, 32,
                                                           picture.width * 4, SDL_PIXELFORMAT_RGB888);
  if (target != nullptr && source != nullptr && SDL_BlitSurface(source, nullptr, target, nullptr) == 0)
    SDL_UpdateWindowSurface(window);
  SDL_FreeSurface(source);
}

}  // namespace

std::optional<Picture> Draw(std::string_view textUtf8, const std::vector<Button>& buttons) {
  const std::shared_ptr<const font::Font> face = BoxFont();
  if (face == nullptr) return std::nullopt;
  const std::vector<std::string> lines = Lines(*face, textUtf8, kMaxWidth - 2 * kMargin);
  const int cell = face->Metrics().height;
  int textWidth = 0;
  for (const std::string& line : lines) textWidth = std::max(textWidth, face->MeasureText(line).cx);
  const int textHeight = static_cast<int>(lines.size()) * (cell + kLineGap) - kLineGap;

  std::vector<std::string> labels;
  std::vector<int> labelWidths, widths;
  int rowWidth = 0;
  for (const Button& b : buttons) {
    labels.push_back(text::Utf8ToCp932Lossy(b.label));
    labelWidths.push_back(face->MeasureText(labels.back()).cx);
    widths.push_back(std::max(kMinButtonWidth, labelWidths.back() + 2 * kButtonPadX));
    rowWidth += widths.back() + (widths.size() > 1 ? kButtonGap : 0);
  }
  const int buttonHeight = cell + 2 * kButtonPadY;

  Picture p;
  p.width = std::max({kMinWidth, textWidth + 2 * kMargin, rowWidth + 2 * kMargin});
  p.height = kMargin + textHeight + kMargin + (buttons.empty() ? 0 : buttonHeight + kMargin);
  p.pixels.assign(static_cast<std::size_t>(p.width) * p.height, kBackPixel);
  p.text = {kMargin, kMargin, textWidth, textHeight};

  font::TextTarget target({reinterpret_cast<std::uint8_t*>(p.pixels.data()), p.width * 4,
                           font::TargetFormat::kBgrx32, p.width, p.height});
  target.SelectFont(face);
  target.SetTextColor(kTextColour);
  target.SetBackgroundMode(font::BackgroundMode::kTransparent);
  for (std::size_t i = 0; i < lines.size(); ++i)
    target.TextOut(kMargin, kMargin + static_cast<int>(i) * (cell + kLineGap), lines[i]);

  // The buttons in a row at the bottom right, the first on the left.
  int x = p.width - kMargin - rowWidth;
  const int y = p.height - kMargin - buttonHeight;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const Rect r{x, y, widths[i], buttonHeight};
    FillButton(p, r);
    target.TextOut(r.x + (r.width - labelWidths[i]) / 2, r.y + kButtonPadY, labels[i]);
    p.buttons.push_back(r);
    x += widths[i] + kButtonGap;
  }
  return p;
}

int ButtonAt(const Picture& picture, int x, int y) {
  for (std::size_t i = 0; i < picture.buttons.size(); ++i)
    if (picture.buttons[i].Contains(x, y)) return static_cast<int>(i);
  return -1;
}

std::optional<int> Show(const std::string& captionUtf8, std::string_view textUtf8, const std::vector<Button>& buttons) {
  if (buttons.empty()) return std::nullopt;
  std::optional<Picture> picture = Draw(textUtf8, buttons);
  if (!picture || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::nullopt;
  SDL_Window* window = SDL_CreateWindow(captionUtf8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        picture->width, picture->height, SDL_WINDOW_ALWAYS_ON_TOP);
  if (window == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return std::nullopt;
  }
  SDL_RaiseWindow(window);
  Present(window, *picture);
  const Uint32 box = SDL_GetWindowID(window);
  std::vector<SDL_Event> kept;
  std::set<std::pair<Uint32, Uint32>> keptKinds;
  std::optional<int> answer;
  for (SDL_Event e; !answer;) {
    NextEvent(e);
    answer = Answer(e, box, *picture, buttons);
    if (WindowOf(e) == box) {
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) Present(window, *picture);
    } else if (!IsInput(e.type) && e.type != DismissEvent() && keptKinds.insert(Kind(e)).second) {
      kept.push_back(e);
    }
  }
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  for (SDL_Event& e : kept) SDL_PushEvent(&e);
  return answer;
}

void DismissShown() {
  if (DismissEvent() == static_cast<Uint32>(-1)) return;
  SDL_Event e{};
  e.type = DismissEvent();
  SDL_PushEvent(&e);
}

}  // namespace platform::drawnbox
