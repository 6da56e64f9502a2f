// Label: threads
#include "platform/video.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/input.h"
#include "support/environment.h"
#include "support/tempdir.h"
#include "support/waitfor.h"
#include "support/xserver.h"

using namespace platform::video;
// Xlib names a type Window too.
using VideoWindow = platform::video::Window;

namespace {

// A picture in caller memory whose every byte depends on its place and on a seed.
struct TestPicture {
  Mode mode;
  std::ptrdiff_t pitch;
  std::vector<std::uint8_t> bytes;

  TestPicture(Mode m, int seed, int padding = 0) : mode(m) {
    pitch = static_cast<std::ptrdiff_t>(m.width) * BytesPerPixel(m.layout) + padding;
    bytes.resize(static_cast<std::size_t>(pitch) * m.height);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed * 13 + i / 641);
  }
  Picture View() const { return {bytes.data(), pitch, mode}; }
  // The tightly packed pixel bytes of (x, y).
  std::span<const std::uint8_t> At(int x, int y) const {
    const int bpp = BytesPerPixel(mode.layout);
    return {bytes.data() + y * pitch + x * bpp, static_cast<std::size_t>(bpp)};
  }
};

std::span<const std::uint8_t> PackedAt(const std::vector<std::uint8_t>& front, const Mode& m, int x, int y) {
  const int bpp = BytesPerPixel(m.layout);
  return {front.data() + (static_cast<std::size_t>(y) * m.width + x) * bpp, static_cast<std::size_t>(bpp)};
}

bool Inside(const std::vector<Rect>& rects, int x, int y) {
  for (const Rect& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

bool Same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

TEST(Video, ClipRect) {
  const struct {
    Rect in, want;
  } cases[] = {
      {{10, 20, 30, 40}, {10, 20, 30, 40}},  {{-5, -5, 10, 10}, {0, 0, 10, 10}},
      {{600, 400, 700, 500}, {600, 400, 640, 480}}, {{640, 0, 700, 10}, {}},
      {{10, 10, 10, 20}, {}},                {{30, 30, 20, 20}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ClipRect(c.in, 640, 480), c.want) << c.in.left << "," << c.in.top;
}

TEST(MemoryPresenter, RecordsTheClippedRectanglesAndTheFrontAfterThem) {
  for (PixelLayout layout : {PixelLayout::Bgrx32, PixelLayout::Bgr24, PixelLayout::Rgb565}) {
    SCOPED_TRACE(BytesPerPixel(layout));
    const Mode mode{640, 480, layout};
    MemoryPresenter p;
    p.KeepFramePixels(true);
    const TestPicture first(mode, 1), second(mode, 2, 12);
    const std::vector<Rect> rects1 = {{-10, -10, 50, 40}, {600, 470, 700, 500}, {5, 5, 5, 9}, {700, 0, 800, 10}};
    const std::vector<Rect> rects2 = {{20, 30, 70, 60}, {300, 200, 301, 201}};
    ASSERT_TRUE(p.Present(first.View(), rects1));
    ASSERT_TRUE(p.Present(second.View(), rects2));

    const auto frames = p.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].rects, (std::vector<Rect>{{0, 0, 50, 40}, {600, 470, 640, 480}}));
    EXPECT_EQ(frames[1].rects, rects2);
    EXPECT_EQ(frames[1].mode, mode);
    for (int y = 0; y < mode.height; ++y) {
      for (int x = 0; x < mode.width; ++x) {
        const bool in1 = Inside(frames[0].rects, x, y), in2 = Inside(rects2, x, y);
        const auto f0 = PackedAt(frames[0].pixels, mode, x, y), f1 = PackedAt(frames[1].pixels, mode, x, y);
        ASSERT_TRUE(in1 ? Same(f0, first.At(x, y)) : std::all_of(f0.begin(), f0.end(), [](auto b) { return b == 0; }))
            << x << "," << y;
        ASSERT_TRUE(Same(f1, in2 ? second.At(x, y) : f0)) << x << "," << y;
      }
    }
    EXPECT_EQ(p.Front(), frames[1].pixels);
  }
}

TEST(MemoryPresenter, ReadsBottomUpPicturesAndStartsBlackOnANewMode) {
  const Mode small{4, 3, PixelLayout::Bgrx32};
  const TestPicture top(small, 3);
  // The same picture stored bottom-up: rows in reverse order, seen from the top row with a negative pitch.
  std::vector<std::uint8_t> flipped(top.bytes.size());
  for (int y = 0; y < 3; ++y) std::copy_n(&top.bytes[y * top.pitch], top.pitch, &flipped[(2 - y) * top.pitch]);
  MemoryPresenter p;
  const Rect whole{0, 0, 4, 3};
  ASSERT_TRUE(p.Present({flipped.data() + 2 * top.pitch, -top.pitch, small}, {&whole, 1}));
  EXPECT_EQ(p.Front(), top.bytes);

  const Mode other{4, 3, PixelLayout::Rgb565};
  const TestPicture next(other, 4);
  const Rect one{1, 1, 2, 2};
  ASSERT_TRUE(p.Present(next.View(), {&one, 1}));
  std::vector<std::uint8_t> expected(4 * 3 * 2, 0);
  std::copy_n(next.At(1, 1).begin(), 2, &expected[(1 * 4 + 1) * 2]);
  EXPECT_EQ(p.Front(), expected);
  EXPECT_EQ(p.FrontMode(), other);
}

TEST(MemoryPresenter, RefusesPicturesItCannotReadAndFailsOnRequest) {
  const TestPicture good({8, 8, PixelLayout::Bgrx32}, 5);
  const Rect r{0, 0, 8, 8};
  const Picture bad[] = {
      {nullptr, 32, {8, 8, PixelLayout::Bgrx32}},
      {good.bytes.data(), 31, {8, 8, PixelLayout::Bgrx32}},
      {good.bytes.data(), 32, {0, 8, PixelLayout::Bgrx32}},
      {good.bytes.data(), 32, {8, -1, PixelLayout::Bgrx32}},
      {good.bytes.data(), 32, {8, 8, static_cast<PixelLayout>(9)}},
  };
  MemoryPresenter p;
  for (const Picture& b : bad) EXPECT_FALSE(p.Present(b, {&r, 1}));
  p.FailNext(1);
  EXPECT_FALSE(p.Present(good.View(), {&r, 1}));
  EXPECT_EQ(p.FrameCount(), 0u);
  EXPECT_TRUE(p.Present(good.View(), {&r, 1}));
  const auto frames = p.TakeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].pixels.empty()) << "the front is copied into a frame only when asked";
  EXPECT_EQ(p.FrameCount(), 0u);

  EXPECT_FALSE(p.IsLost());
  p.RaiseLost();
  EXPECT_TRUE(p.IsLost());
  p.ClearLost();
  EXPECT_FALSE(p.IsLost());
}

TEST(Video, DisplayDriversAreThoseThatShowAPicture) {
  const std::vector<std::string> sdl = {"x11", "wayland", "KMSDRM", "offscreen", "dummy", "evdev"};
  struct Case {
    const char *wayland, *runtime;
    std::string expected;
  } cases[] = {{nullptr, nullptr, "x11,KMSDRM"},  // libwayland could only complain about XDG_RUNTIME_DIR
               {"wayland-0", nullptr, "x11,wayland,KMSDRM"},
               {nullptr, "/run/user/1000", "x11,wayland,KMSDRM"},
               {"", "", "x11,KMSDRM"}};
  for (const Case& c : cases) {
    Environment env;
    env.Set("WAYLAND_DISPLAY", c.wayland);
    env.Set("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(DisplayDrivers(sdl), c.expected) << (c.wayland ? c.wayland : "-") << " " << (c.runtime ? c.runtime : "-");
  }
  EXPECT_EQ(DisplayDrivers(std::vector<std::string>{"offscreen", "dummy"}), "");
  for (const char* headless : {"dummy", "offscreen", "evdev"}) EXPECT_TRUE(IsHeadlessDriver(headless));
  for (const char* shows : {"x11", "wayland", "KMSDRM"}) EXPECT_FALSE(IsHeadlessDriver(shows));
}

// With no display the window is not opened on SDL's offscreen driver, where nobody could see it, and libwayland
// does not complain about XDG_RUNTIME_DIR on standard error first.
TEST(Video, WithoutADisplayTheWindowIsNotOpenedAndTheErrorSaysWhy) {
  Environment env;
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) env.Set(name, nullptr);
  VideoWindow::Options o;
  o.hidden = true;
  o.softwareRenderer = true;
  std::string error;
  testing::internal::CaptureStderr();
  auto window = VideoWindow::Create(o, &error);
  const std::string printed = testing::internal::GetCapturedStderr();
  if (window) {
    EXPECT_TRUE(window->ShowsPicture()) << "opened on " << window->DriverName();
    GTEST_SKIP() << "this machine has a display without DISPLAY: " << window->DriverName();
  }
  EXPECT_NE(error.find("DISPLAY and WAYLAND_DISPLAY are not set"), std::string::npos) << error;
  EXPECT_NE(error.find("SDL_VIDEODRIVER=dummy"), std::string::npos) << error;
  EXPECT_EQ(printed, "");

  env.Set("SDL_VIDEODRIVER", "dummy");  // asked for: a window nobody sees
  window = VideoWindow::Create(o, &error);
  ASSERT_NE(window, nullptr) << error;
  EXPECT_EQ(window->DriverName(), "dummy");
  EXPECT_FALSE(window->ShowsPicture());
}

// Whether a library whose file name holds `part` is loaded into this process.
bool Loaded(const std::string& part) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// On an X server without direct rendering (Xvfb) OpenGL could only draw in software, at the cost of loading a
// rasteriser and compiling its shaders at the start and of one more copy of every frame: the window draws with SDL's
// software renderer straight into its own pixels, shows the frames handed over, and loads no OpenGL at all.
TEST(Video, OnAnXServerWithoutDirectRenderingTheWindowDrawsWithoutOpenGl) {
  XServer x;
  if (!x.Started()) GTEST_SKIP() << x.Why();
  Environment env;
  env.Set("DISPLAY", x.Display());
  env.Set("SDL_VIDEODRIVER", "x11");
  env.Set("SDL_RENDER_DRIVER", nullptr);
  env.Set("SDL_FRAMEBUFFER_ACCELERATION", nullptr);
  // No session bus: where none runs, libdbus would try to start one for SDL and leak on the way.
  env.Set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  std::string error;
  auto window = VideoWindow::Create(VideoWindow::Options{}, &error);
  ASSERT_NE(window, nullptr) << error;
  SDL_RendererInfo info{};
  ASSERT_EQ(SDL_GetRendererInfo(window->sdlRenderer(), &info), 0);
  EXPECT_STREQ(info.name, "software");

  const Mode mode{640, 480, PixelLayout::Bgrx32};
  TestPicture picture(mode, 3);
  for (std::size_t i = 3; i < picture.bytes.size(); i += 4) picture.bytes[i] = 0;  // X bytes read 0
  const Rect whole{0, 0, 640, 480};
  const std::uint64_t before = window->FramesShown();
  ASSERT_TRUE(window->presenter().Present(picture.View(), {&whole, 1}));
  ASSERT_TRUE(WaitFor([&] {
    window->PumpEvents(10);
    return window->FramesShown() > before;
  }));
  std::vector<std::uint8_t> shown;
  int width = 0, height = 0;
  ASSERT_TRUE(window->ReadPixels(shown, width, height));
  EXPECT_EQ(shown, picture.bytes);
  for (const char* library : {"libGLX_mesa", "_dri.so", "libLLVM"}) EXPECT_FALSE(Loaded(library)) << library;

  // A band that changed reaches the window on the X server, and the rest of the window stays as it was.
  for (int y = 100; y < 110; ++y)
    for (int x = 0; x < 640; ++x) picture.bytes[(y * 640 + x) * 4 + 1] ^= 0x5A;
  const std::uint64_t shownBefore = window->FramesShown();
  ASSERT_TRUE(window->presenter().Present(picture.View(), {&whole, 1}));
  ASSERT_TRUE(WaitFor([&] {
    window->PumpEvents(10);
    return window->FramesShown() > shownBefore;
  }));
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  ASSERT_EQ(SDL_GetWindowWMInfo(window->sdlWindow(), &wm), SDL_TRUE);
  XImage* image = XGetImage(wm.info.x11.display, wm.info.x11.window, 0, 0, 640, 480, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->bits_per_pixel, 32);
  std::vector<std::uint8_t> onServer(picture.bytes.size());
  for (int y = 0; y < 480; ++y) {
    std::memcpy(&onServer[static_cast<std::size_t>(y) * 640 * 4], image->data + y * image->bytes_per_line, 640 * 4);
    for (int x = 0; x < 640; ++x) onServer[(static_cast<std::size_t>(y) * 640 + x) * 4 + 3] = 0;
  }
  XDestroyImage(image);
  EXPECT_EQ(onServer, picture.bytes);
}

// libX11 keeps the compose table it compiled in the folder the window is given, made when missing, instead of parsing
// the whole table at every start; a folder the user named in XCOMPOSECACHE stays, and the superuser gets none (libX11
// would not use it).
TEST(Video, TheComposeTableIsCachedInTheGivenFolder) {
  TempDir home;
  const std::string given = home.str() + "/cache/X11", own = home.str() + "/own";
  const bool cached = geteuid() != 0;
  for (const char* before : {static_cast<const char*>(nullptr), own.c_str()}) {
    Environment env;
    env.Set("SDL_VIDEODRIVER", "dummy");
    env.Set("XCOMPOSECACHE", before);
    VideoWindow::Options o;
    o.hidden = true;
    o.softwareRenderer = true;
    o.composeCacheFolder = given;
    std::string error;
    ASSERT_NE(VideoWindow::Create(o, &error), nullptr) << error;
    const char* now = std::getenv("XCOMPOSECACHE");
    if (before != nullptr) {
      EXPECT_STREQ(now, before);
    } else if (cached) {
      EXPECT_STREQ(now, given.c_str());
    } else {
      EXPECT_EQ(now, nullptr);
    }
    EXPECT_EQ(std::filesystem::is_directory(given), cached && before == nullptr);
    std::filesystem::remove_all(home.path() / "cache");
  }
}

// The real window, on SDL's dummy video driver: no display is needed.
class SdlWindow : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    VideoWindow::Options o;
    o.hidden = true;
    o.softwareRenderer = true;
    o.vsync = false;
    o.input = &input;
    window = VideoWindow::Create(o, &error);
    if (!window) GTEST_SKIP() << "no SDL video: " << error;
  }

  // Pumps until `done` holds (or gives up after a generous while).
  template <typename F>
  bool PumpUntil(F done) {
    for (int i = 0; i < 500 && !done(); ++i) window->PumpEvents(10);
    return done();
  }

  std::vector<std::uint8_t> Shown() {
    std::vector<std::uint8_t> out;
    int w = 0, h = 0;
    EXPECT_TRUE(window->ReadPixels(out, w, h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    return out;
  }

  platform::input::Input input;
  std::unique_ptr<VideoWindow> window;
};

TEST_F(SdlWindow, ShowsFramesHandedOverByAnotherThreadAndRebuildsAfterAReset) {
  const Mode mode{640, 480, PixelLayout::Bgrx32};
  TestPicture first(mode, 6), second(mode, 7);
  for (std::size_t i = 3; i < first.bytes.size(); i += 4) first.bytes[i] = second.bytes[i] = 0;  // X bytes read 0
  const Rect whole{0, 0, 640, 480}, part{100, 100, 200, 150};
  const std::uint64_t before = window->FramesShown();
  std::thread game([&] {
    EXPECT_TRUE(window->presenter().Present(first.View(), {&whole, 1}));
    EXPECT_TRUE(window->presenter().Present(second.View(), {&part, 1}));
  });
  game.join();
  ASSERT_TRUE(PumpUntil([&] { return window->FramesShown() > before; }));

  std::vector<std::uint8_t> expected = first.bytes;
  for (int y = part.top; y < part.bottom; ++y)
    std::copy_n(&second.bytes[y * second.pitch + part.left * 4], part.Width() * 4,
                &expected[y * first.pitch + part.left * 4]);
  EXPECT_EQ(Shown(), expected);

  SDL_Event reset{};
  reset.type = SDL_RENDER_DEVICE_RESET;
  SDL_PushEvent(&reset);
  ASSERT_TRUE(PumpUntil([&] { return window->presenter().IsLost(); }));
  EXPECT_EQ(Shown(), expected) << "the texture is rebuilt from the whole front picture";
}

// A picture handed over again unchanged is not presented again; handed over whole with one pixel changed, it shows
// that change.
TEST_F(SdlWindow, PresentsOnlyWhatChanged) {
  const Mode mode{640, 480, PixelLayout::Bgrx32};
  TestPicture picture(mode, 6);
  for (std::size_t i = 3; i < picture.bytes.size(); i += 4) picture.bytes[i] = 0;  // X bytes read 0
  const Rect whole{0, 0, 640, 480};
  const std::uint64_t before = window->FramesShown();
  EXPECT_TRUE(window->presenter().Present(picture.View(), {&whole, 1}));
  ASSERT_TRUE(PumpUntil([&] { return window->FramesShown() > before; }));
  const std::uint64_t shown = window->FramesShown();
  EXPECT_TRUE(window->presenter().Present(picture.View(), {&whole, 1}));
  window->PumpEvents(0);  // a frame handed over on this thread would be found at once
  EXPECT_EQ(window->FramesShown(), shown);
  picture.bytes[(200 * 640 + 300) * 4] ^= 0xFF;
  EXPECT_TRUE(window->presenter().Present(picture.View(), {&whole, 1}));
  ASSERT_TRUE(PumpUntil([&] { return window->FramesShown() > shown; }));
  EXPECT_EQ(Shown(), picture.bytes);
}

TEST_F(SdlWindow, SixteenBitPictures) {
  const Mode mode{640, 480, PixelLayout::Rgb565};
  std::vector<std::uint16_t> pixels(640 * 480, 0);
  const std::uint16_t colours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  for (int i = 0; i < 4; ++i) pixels[i] = colours[i];
  const Rect whole{0, 0, 640, 480};
  const Picture picture{reinterpret_cast<const std::uint8_t*>(pixels.data()), 1280, mode};
  ASSERT_TRUE(window->presenter().Present(picture, {&whole, 1}));
  const auto shown = Shown();
  const std::uint8_t want[5][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}, {0, 0, 0}};
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[i * 4 + c], want[i][c], 3) << "pixel " << i << " byte " << c;
}

TEST_F(SdlWindow, PumpFeedsTheInputLayerAndTheCallbackAndStopsOnQuit) {
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_UP;
  SDL_PushEvent(&key);
  std::vector<Uint32> seen;
  window->PumpEvents(0, [&](const SDL_Event& e) { seen.push_back(e.type); });
  EXPECT_NE(std::find(seen.begin(), seen.end(), Uint32{SDL_KEYDOWN}), seen.end());
  platform::input::Message m;
  do {
    ASSERT_TRUE(input.PollMessage(m));
  } while (m.kind != platform::input::Message::Kind::KeyDown);
  EXPECT_EQ(m.vk, 0x26);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_TRUE(window->PumpEvents(0, [](const SDL_Event&) {})) << "with a callback, the callback decides";
  EXPECT_FALSE(window->QuitRequested());
  std::thread([&] { window->RequestQuit(); }).join();
  EXPECT_FALSE(window->PumpEvents(0));
}

TEST_F(SdlWindow, FullScreenIsARequestCarriedOutByThePump) {
  window->presenter().SetFullScreen(true);
  EXPECT_TRUE(window->presenter().IsFullScreen());
  window->PumpEvents(0);
  EXPECT_NE(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  window->SetFullScreen(false);
  window->PumpEvents(0);
  EXPECT_EQ(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_FULLSCREEN, 0u);
  int w = 0, h = 0;
  SDL_GetWindowSize(window->sdlWindow(), &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

// The display goes away (the X server ended): the pump still hands over what was queued (posted work, input) without
// asking the display for more, frames and window requests are dropped instead of shown, and the window is destroyed
// without a call to SDL video.
TEST_F(SdlWindow, ALostDisplayStillHandsOverQueuedEventsAndShowsNothing) {
  EXPECT_FALSE(window->DisplayLost());
  window->PumpEvents(0);
  window->LoseDisplay();
  EXPECT_TRUE(window->DisplayLost());

  const Mode mode{640, 480, PixelLayout::Bgrx32};
  TestPicture picture(mode, 6);
  const Rect whole{0, 0, 640, 480};
  const std::uint64_t before = window->FramesShown();
  std::thread([&] {
    window->presenter().Present(picture.View(), {&whole, 1});
    window->SetFullScreen(true);
  }).join();
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_UP;
  SDL_PushEvent(&key);
  const Uint32 posted = SDL_RegisterEvents(1);
  SDL_Event task{};
  task.type = posted;
  SDL_PushEvent(&task);

  std::vector<Uint32> seen;
  for (int i = 0; i < 100 && std::find(seen.begin(), seen.end(), posted) == seen.end(); ++i)
    window->PumpEvents(10, [&](const SDL_Event& e) { seen.push_back(e.type); });
  EXPECT_NE(std::find(seen.begin(), seen.end(), posted), seen.end()) << "posted work is handed over";
  EXPECT_NE(std::find(seen.begin(), seen.end(), Uint32{SDL_KEYDOWN}), seen.end());
  EXPECT_EQ(window->FramesShown(), before) << "nothing is shown on a lost display";
  EXPECT_EQ(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_FULLSCREEN, 0u) << "no request reaches SDL";
  std::vector<std::uint8_t> pixels;
  int w = 0, h = 0;
  EXPECT_FALSE(window->ReadPixels(pixels, w, h));
  EXPECT_TRUE(window->PumpEvents(0)) << "the window goes on until asked to quit";
  window->RequestQuit();
  EXPECT_FALSE(window->PumpEvents(0));
  window.reset();
}
