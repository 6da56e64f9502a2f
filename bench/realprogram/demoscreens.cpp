#include "demoscreens.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct Line {
  std::uint32_t colour;  // 0xRRGGBB
  int fromRow, toRow;    // where the line may lie
  int minPixels;         // how much of a row it takes
};

// The story's windows share one lavender frame line; the music game's panels one of their own.
constexpr std::uint32_t kWindowFrame = 0xA89AE7, kPanelFrame = 0x9185D1;
constexpr Line kMessageTop{kWindowFrame, 290, 340, 400};
constexpr Line kChoiceTop{kWindowFrame, 60, 290, 400};
constexpr Line kPanelTop{kPanelFrame, 290, 320, 450};

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

bool HasLine(const Picture& p, const Line& line) {
  constexpr int kTolerance = 8;
  for (int y = line.fromRow; y < line.toRow && y < p.height; ++y) {
    int n = 0;
    for (int x = 0; x < p.width; ++x) n += Near(p.At(x, y), line.colour, kTolerance) ? 1 : 0;
    if (n >= line.minPixels) return true;
  }
  return false;
}

}  // namespace

bool ShowsMessageWindow(const Picture& p) { return HasLine(p, kMessageTop); }
bool ShowsChoice(const Picture& p) { return HasLine(p, kMessageTop) && HasLine(p, kChoiceTop); }
bool ShowsMusicGame(const Picture& p) { return HasLine(p, kPanelTop); }

bool ShowsAutoPlay(const Picture& p) {
  constexpr int kLeft = 260, kTop = 62, kRight = 380, kBottom = 90, kMinGold = 200;
  int gold = 0;
  for (int y = kTop; y < kBottom && y < p.height; ++y)
    for (int x = kLeft; x < kRight && x < p.width; ++x) {
      const std::uint32_t c = p.At(x, y);
      gold += ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 150 && (c & 0xFF) < 170 ? 1 : 0;
    }
  return gold >= kMinGold;
}

double Difference(const Picture& a, const Picture& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1;
  constexpr int kClearly = 24;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += Near(a.pixels[i], b.pixels[i], kClearly) ? 0 : 1;
  return static_cast<double>(n) / static_cast<double>(a.pixels.size());
}

bool SavePicture(const Picture& p, const char* path) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
  for (std::uint32_t c : p.pixels) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                  static_cast<unsigned char>(c)};
    std::fwrite(rgb, 1, 3, f);
  }
  return std::fclose(f) == 0;
}
