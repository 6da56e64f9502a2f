#include "platform/splash.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/environment.h"

using namespace platform;

namespace {

// SDL video on the dummy driver for the scope of a test.
class DummyVideo {
public:
  DummyVideo() {
    env_.Set("SDL_VIDEODRIVER", "dummy");
    ok_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  ~DummyVideo() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  bool ok() const { return ok_; }

private:
  Environment env_;
  bool ok_ = false;
};

// A Bgrx32 picture whose colour changes every `block` pixels across and down.
struct Checks {
  int width, height, block;
  std::vector<std::uint8_t> bytes;

  Checks(int w, int h, int b) : width(w), height(h), block(b), bytes(static_cast<std::size_t>(w) * h * 4) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint32_t c = Colour(x / b, y / b);
        std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
        p[0] = static_cast<std::uint8_t>(c), p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c >> 16), p[3] = 0;
      }
  }
  static std::uint32_t Colour(int column, int row) {
    const auto byte = [](int v) { return static_cast<std::uint32_t>(v & 0xFF); };
    return byte(column * 37 + row * 11) << 16 | byte(column * 5 + row * 71) << 8 | byte(row * column);
  }
  video::Picture View() const { return {bytes.data(), width * 4, {width, height, video::PixelLayout::Bgrx32}}; }
};

// The colour (0xRRGGBB) the splash window shows at (x, y).
std::uint32_t Shown(const splash::Splash& s, int x, int y) {
  SDL_Surface* surface = SDL_GetWindowSurface(s.sdlWindow());
  if (surface == nullptr || SDL_LockSurface(surface) != 0) return 0xFFFFFFFFu;
  const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
  std::uint32_t pixel = 0;
  std::memcpy(&pixel, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
  SDL_UnlockSurface(surface);
  Uint8 r = 0, g = 0, b = 0;
  SDL_GetRGB(pixel, surface->format, &r, &g, &b);
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
}

}  // namespace

// The picture fills the window, scaled to it; without a usable picture the window shows the fill colour; a redraw
// brings the picture back over whatever covered the window's pixels.
TEST(Splash, ShowsThePictureScaledToTheWindowOrTheFill) {
  DummyVideo video;
  ASSERT_TRUE(video.ok()) << SDL_GetError();
  constexpr std::uint32_t kFill = 0x203858;
  const Checks same(splash::kSplashWidth, splash::kSplashHeight, 8);
  const Checks twice(splash::kSplashWidth * 2, splash::kSplashHeight * 2, 16);  // the same blocks at twice the size
  for (const Checks* picture : {&same, &twice}) {
    std::string error;
    const video::Picture view = picture->View();
    auto s = splash::Splash::Create(&view, kFill, &error);
    ASSERT_NE(s, nullptr) << error;
    const std::pair<int, int> places[] = {{0, 0}, {9, 17}, {160, 120}, {319, 239}, {200, 31}};
    for (auto [x, y] : places) EXPECT_EQ(Shown(*s, x, y), Checks::Colour(x / 8, y / 8)) << x << "," << y;

    SDL_Surface* surface = SDL_GetWindowSurface(s->sdlWindow());
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 1, 2, 3));
    s->Redraw();
    for (auto [x, y] : places) EXPECT_EQ(Shown(*s, x, y), Checks::Colour(x / 8, y / 8)) << x << "," << y;
  }

  const video::Picture empty{};
  for (const video::Picture* picture : {static_cast<const video::Picture*>(nullptr), &empty}) {
    auto s = splash::Splash::Create(picture, kFill);
    ASSERT_NE(s, nullptr);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{319, 239}}) EXPECT_EQ(Shown(*s, x, y), kFill);
  }
}

TEST(Splash, NeedsSdlVideo) {
  std::string error;
  EXPECT_EQ(splash::Splash::Create(nullptr, 0, &error), nullptr);
  EXPECT_NE(error.find("not initialised"), std::string::npos) << error;
}
