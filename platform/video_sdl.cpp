// The SDL window: the game thread hands frames and requests over under a lock and wakes the main thread with a
// user event; the main thread uploads the changed rectangles to a streaming texture and presents it.
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/input.h"
#include "platform/thread.h"
#include "platform/video.h"
#include "platform/xloss.h"

namespace platform::video {
namespace {

// Beyond this many rectangles waiting for the main thread, the whole picture is uploaded instead.
constexpr std::size_t kMaxPendingRects = 256;

Uint32 SdlFormat(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Bgrx32: return SDL_PIXELFORMAT_RGB888;  // one little-endian word X R G B: bytes B, G, R, X
    case PixelLayout::Bgr24: return SDL_PIXELFORMAT_BGR24;    // bytes B, G, R
    case PixelLayout::Rgb565: return SDL_PIXELFORMAT_RGB565;
  }
  return SDL_PIXELFORMAT_UNKNOWN;
}

// Copies the rows of rectangle `r` of `src` that differ from the same place of the tightly packed `dst`; the band
// of rows that changed (empty when none did). A picture handed over whole while a corner of it moved is uploaded
// and presented as that corner, and one that did not change at all as nothing.
Rect CopyChangedRows(const Picture& src, const Rect& r, std::uint8_t* dst) {
  const int bpp = BytesPerPixel(src.mode.layout);
  const std::size_t pitch = static_cast<std::size_t>(src.mode.width) * bpp;
  const std::size_t bytes = static_cast<std::size_t>(r.Width()) * bpp;
  Rect changed{r.left, r.bottom, r.right, r.top};
  for (int y = r.top; y < r.bottom; ++y) {
    const std::uint8_t* from = src.pixels + static_cast<std::ptrdiff_t>(y) * src.pitch + r.left * bpp;
    std::uint8_t* to = dst + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(r.left) * bpp;
    if (std::memcmp(from, to, bytes) == 0) continue;
    std::memcpy(to, from, bytes);
    changed.top = std::min(changed.top, y);
    changed.bottom = y + 1;
  }
  return changed;
}

// What the game thread hands to the main thread.
struct Handover {
  std::mutex mutex;
  bool open = true;
  Uint32 wakeEvent = 0;
  bool wakePosted = false;

  bool started = false;
  bool modeChanged = false;
  Mode mode;
  std::vector<std::uint8_t> staging;  // the whole front picture, tightly packed
  std::vector<Rect> pending;
  bool wholePending = false;

  bool fullScreen = false;
  std::optional<bool> fullScreenRequest;
  bool vsync = true;
  std::optional<bool> vsyncRequest;
  std::optional<std::string> title;
  std::optional<bool> cursor;
  std::optional<std::pair<int, int>> warp;

  // The main thread's pump is woken once the event is queued: SDL tells its event watch of an event before it
  // queues it, and a pump woken by the watch would find nothing and look again a moment later, a second wake-up
  // for every frame handed over.
  int pushedFd = -1;  // the pump's descriptor, where it waits by itself

  void WakeLocked() {
    if (wakePosted || !open) return;
    SDL_Event e{};
    e.type = wakeEvent;
    if (SDL_PushEvent(&e) <= 0) return;
    wakePosted = true;
    if (pushedFd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(pushedFd, &one, sizeof one);
  }
};

class SdlPresenter final : public Presenter {
public:
  explicit SdlPresenter(Handover& h) : h_(h) {}

  bool Present(const Picture& picture, std::span<const Rect> rects) override {
    if (!IsValid(picture)) return false;
    std::lock_guard lock(h_.mutex);
    if (!h_.open) return false;
    if (!h_.started || h_.mode != picture.mode) {
      h_.mode = picture.mode;
      h_.staging.assign(static_cast<std::size_t>(h_.mode.width) * h_.mode.height * BytesPerPixel(h_.mode.layout), 0);
      h_.started = true;
      h_.modeChanged = true;
      h_.pending.clear();
    }
    for (const Rect& r : rects) {
      const Rect c = ClipRect(r, h_.mode.width, h_.mode.height);
      if (c.IsEmpty()) continue;
      const Rect changed = CopyChangedRows(picture, c, h_.staging.data());
      if (!changed.IsEmpty() && !h_.wholePending) h_.pending.push_back(changed);
    }
    if (h_.pending.size() > kMaxPendingRects) {
      h_.wholePending = true;
      h_.pending.clear();
    }
    if (h_.modeChanged || h_.wholePending || !h_.pending.empty()) h_.WakeLocked();
    return true;
  }

  void SetFullScreen(bool on) override {
    std::lock_guard lock(h_.mutex);
    h_.fullScreen = on;
    h_.fullScreenRequest = on;
    h_.WakeLocked();
  }

  bool IsFullScreen() const override {
    std::lock_guard lock(h_.mutex);
    return h_.fullScreen;
  }

  void SetVSync(bool on) override {
    std::lock_guard lock(h_.mutex);
    if (h_.vsync == on) return;
    h_.vsync = on;
    h_.vsyncRequest = on;
    h_.WakeLocked();
  }

  bool GetVSync() const override {
    std::lock_guard lock(h_.mutex);
    return h_.vsync;
  }

private:
  Handover& h_;
};

}  // namespace

struct Window::Impl {
  Handover handover;
  SdlPresenter presenter{handover};
  input::Input* input = nullptr;
  Uint32 subsystems = 0;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool softwareRenderer = false;  // the renderer draws into the window's own pixels
  SDL_Texture* texture = nullptr;
  Mode textureMode;
  SDL_Joystick* joystick = nullptr;
  SDL_JoystickID joystickId = -1;
  std::atomic<std::uint64_t> framesShown{0};
  std::atomic<bool> quit{false};
  const std::atomic<bool>* connectionBroken = nullptr;  // Xlib's state of the display's connection
  std::atomic<bool> lostByHook{false};
  std::string displayName;
  int connectionFd = -1;  // the X connection's socket, where the pump waits by itself
  int pushedFd = -1;      // an eventfd, raised whenever another thread queues an event
  SDL_threadID mainThread = 0;
  // The stuck watch (X11): once the display is lost, the main thread must come back to the pump, where it no longer
  // calls SDL video. Some SDL calls (showing or hiding a window) wait for an answer of the X server in a loop that
  // never ends once the connection is broken; a main thread that stays away that long ends the process.
  std::thread stuckWatch;
  std::mutex stuckLock;
  std::condition_variable stuckWake;
  bool closing = false;
  std::atomic<std::int64_t> pumpedAt{0};  // steady-clock milliseconds of the main thread's last pump

  bool Lost() const { return lostByHook.load() || (connectionBroken != nullptr && connectionBroken->load()); }

  ~Impl() {
    {
      std::lock_guard lock(handover.mutex);
      handover.open = false;
    }
    if (input != nullptr) input->SetWarpHandler({});
    CloseJoystick();
    if (stuckWatch.joinable()) {
      {
        std::lock_guard lock(stuckLock);
        closing = true;
      }
      stuckWake.notify_all();
      stuckWatch.join();
    }
    if (pushedFd >= 0) {
      SDL_DelEventWatch(&Impl::Pushed, this);
      close(pushedFd);
    }
    if (Lost()) return;  // SDL would talk to the dead display; the process is ending
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    if (subsystems != 0) SDL_QuitSubSystem(subsystems);
  }

  void Render() {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (texture != nullptr) SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  }

  void Show() {
    if (Lost()) return;
    Render();
    SDL_RenderPresent(renderer);
    ++framesShown;
  }

  // Shows only `bands` of the picture where the software renderer draws straight into the window's pixels at the
  // picture's own size: those bands are drawn and handed to the window system, not the whole window (with the
  // black border that a scaled picture would leave). Elsewhere, or with no bands, the whole window is shown.
  void Show(const std::vector<SDL_Rect>& bands) {
    if (Lost()) return;
    if (bands.empty() || !DrawsAtPictureSize()) return Show();
    for (const SDL_Rect& band : bands) SDL_RenderCopy(renderer, texture, &band, &band);
    SDL_RenderFlush(renderer);
    SDL_UpdateWindowSurfaceRects(window, bands.data(), static_cast<int>(bands.size()));
    ++framesShown;
  }

  bool DrawsAtPictureSize() const {
    int w = 0, h = 0;
    return texture != nullptr && softwareRenderer && SDL_GetRendererOutputSize(renderer, &w, &h) == 0 &&
           w == textureMode.width && h == textureMode.height;
  }

  // Main thread, handover lock held: a texture of the picture's mode, or none when the renderer refuses it.
  bool EnsureTextureLocked() {
    if (texture != nullptr && textureMode == handover.mode) return true;
    if (texture != nullptr) SDL_DestroyTexture(texture);
    textureMode = handover.mode;
    texture = SDL_CreateTexture(renderer, SdlFormat(textureMode.layout), SDL_TEXTUREACCESS_STREAMING,
                                textureMode.width, textureMode.height);
    SDL_RenderSetLogicalSize(renderer, textureMode.width, textureMode.height);
    return texture != nullptr;
  }

  // Main thread: uploads what the game thread handed over and presents it; applies the window requests.
  void TakeHandover() {
    std::optional<bool> fullScreen, cursor, vsync;
    std::optional<std::string> title;
    std::optional<std::pair<int, int>> warp;
    bool show = false;
    std::vector<SDL_Rect> bands;  // what changed, where not the whole picture
    Mode mode;
    {
      std::lock_guard lock(handover.mutex);
      handover.wakePosted = false;
      if (Lost()) {
        DropHandoverLocked();
        return;
      }
      fullScreen = std::exchange(handover.fullScreenRequest, std::nullopt);
      vsync = std::exchange(handover.vsyncRequest, std::nullopt);
      cursor = std::exchange(handover.cursor, std::nullopt);
      title = std::exchange(handover.title, std::nullopt);
      warp = std::exchange(handover.warp, std::nullopt);
      mode = handover.mode;
      if (handover.started && (handover.modeChanged || handover.wholePending || !handover.pending.empty())) {
        const bool whole = handover.modeChanged || handover.wholePending || texture == nullptr;
        if (EnsureTextureLocked()) Upload(whole);
        if (!whole)
          for (const Rect& r : handover.pending) bands.push_back({r.left, r.top, r.Width(), r.Height()});
        handover.modeChanged = false;
        handover.wholePending = false;
        handover.pending.clear();
        show = true;
      }
    }
    if (vsync) SDL_RenderSetVSync(renderer, *vsync ? 1 : 0);  // before this pump's frame is shown
    if (title) SDL_SetWindowTitle(window, title->c_str());
    if (cursor) SDL_ShowCursor(*cursor ? SDL_ENABLE : SDL_DISABLE);
    if (fullScreen) {
      SDL_SetWindowFullscreen(window, *fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      if (!*fullScreen) SDL_SetWindowSize(window, mode.width, mode.height);
      show = true;
      bands.clear();  // the whole window is new
    }
    if (warp) {
      int wx = 0, wy = 0;
      SDL_RenderLogicalToWindow(renderer, static_cast<float>(warp->first), static_cast<float>(warp->second), &wx,
                                &wy);
      SDL_WarpMouseInWindow(window, wx, wy);
    }
    if (show) Show(bands);
  }

  // Handover lock held: what was handed over and can no longer be shown.
  void DropHandoverLocked() {
    handover.fullScreenRequest.reset();
    handover.vsyncRequest.reset();
    handover.cursor.reset();
    handover.title.reset();
    handover.warp.reset();
    handover.modeChanged = false;
    handover.wholePending = false;
    handover.pending.clear();
  }

  void WatchForStuck() {
    constexpr std::int64_t kPatienceMs = 30'000;
    std::unique_lock lock(stuckLock);
    std::int64_t lostAt = 0;
    while (!stuckWake.wait_for(lock, std::chrono::seconds(1), [this] { return closing; })) {
      if (!Lost()) continue;
      const std::int64_t now = thread::MonotonicMs();
      if (lostAt == 0) lostAt = now;
      if (now - std::max(lostAt, pumpedAt.load()) < kPatienceMs) continue;
      std::fprintf(stderr, "qorm: the display %s went away while the game was showing a window, and the game could "
                   "not end in order\n", displayName.c_str());
      std::_Exit(1);
    }
  }

  // Events queued by other threads wake the main thread's wait; its own pump's are found before it waits. The
  // handover raises the descriptor itself, once its event is queued.
  static int SDLCALL Pushed(void* self, SDL_Event* e) {
    Impl& impl = *static_cast<Impl*>(self);
    if (SDL_ThreadID() == impl.mainThread || e->type == impl.handover.wakeEvent) return 0;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(impl.pushedFd, &one, sizeof one);
    return 0;
  }

  // Main thread: the first event, waiting up to `waitMs` for it. On X11 the pump waits on the connection and for
  // queued events by itself: SDL's own wait reads the connection with a call that crashes once Xlib has reported it
  // broken, while its poll only asks Xlib whether anything is pending, which stays safe. A headless driver has no
  // connection: the pump waits for queued events alone. SDL tells its event watch of an event before it queues it:
  // a raised descriptor with nothing queued is an event on its way, looked for again a moment later (waiting out
  // the whole time let a handed-over frame wait up to 100 ms to be shown).
  bool FirstEvent(SDL_Event& e, int waitMs) {
    if (waitMs <= 0) return SDL_PollEvent(&e) != 0;
    if (pushedFd < 0) return SDL_WaitEventTimeout(&e, waitMs) != 0;
    constexpr int kOnItsWayMs = 1;
    const std::int64_t deadline = thread::MonotonicMs() + waitMs;
    for (;;) {
      std::uint64_t pushed = 0;
      const bool raised = read(pushedFd, &pushed, sizeof pushed) > 0;  // events queued later raise it again
      if (SDL_PollEvent(&e) != 0) return true;
      const std::int64_t left = deadline - thread::MonotonicMs();
      if (left <= 0) return false;
      pollfd fds[2] = {{connectionFd, POLLIN, 0}, {pushedFd, POLLIN, 0}};
      poll(fds, 2, raised ? kOnItsWayMs : static_cast<int>(left));
      if (Lost()) return false;
    }
  }

  // Main thread, once the display is lost: handles the events already queued (posted tasks, pushed input) without
  // pumping the display for more, waiting up to `waitMs` for the first in short rounds.
  void HandleQueued(int waitMs, const EventCallback& callback) {
    constexpr int kRoundMs = 10;
    SDL_Event e;
    auto take = [&e] { return SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0; };
    for (int waited = 0; !take(); waited += kRoundMs) {
      if (waited >= waitMs) return;
      SDL_Delay(kRoundMs);
    }
    do {
      Handle(e, callback);
    } while (take());
  }

  // Handover lock held.
  void Upload(bool whole) {
    const Mode& m = handover.mode;
    const int pitch = m.width * BytesPerPixel(m.layout);
    if (whole) {
      SDL_UpdateTexture(texture, nullptr, handover.staging.data(), pitch);
      return;
    }
    for (const Rect& r : handover.pending) {
      const SDL_Rect sr{r.left, r.top, r.Width(), r.Height()};
      const std::uint8_t* at = handover.staging.data() + static_cast<std::size_t>(r.top) * pitch +
                               static_cast<std::size_t>(r.left) * BytesPerPixel(m.layout);
      SDL_UpdateTexture(texture, &sr, at, pitch);
    }
  }

  // The renderer dropped its textures (or targets): build the texture again from the whole front picture and
  // tell the display that its surfaces were lost.
  void RenderReset() {
    if (Lost()) return;
    {
      std::lock_guard lock(handover.mutex);
      if (texture != nullptr) SDL_DestroyTexture(texture);
      texture = nullptr;
      handover.wholePending = true;
    }
    presenter.RaiseLost();
    TakeHandover();
  }

  void OpenJoystick(int deviceIndex) {
    if (joystick != nullptr || input == nullptr) return;
    joystick = SDL_JoystickOpen(deviceIndex);
    if (joystick == nullptr) return;
    joystickId = SDL_JoystickInstanceID(joystick);
    input->JoypadAttached();
    for (int i = 0; i < SDL_JoystickNumAxes(joystick); ++i) input->JoypadAxis(i, SDL_JoystickGetAxis(joystick, i));
    for (int i = 0; i < SDL_JoystickNumButtons(joystick); ++i)
      input->JoypadButton(i, SDL_JoystickGetButton(joystick, i) != 0);
    for (int i = 0; i < SDL_JoystickNumHats(joystick); ++i) input->JoypadHat(i, SDL_JoystickGetHat(joystick, i));
  }

  void CloseJoystick() {
    if (joystick == nullptr) return;
    SDL_JoystickClose(joystick);
    joystick = nullptr;
    joystickId = -1;
    if (input != nullptr) input->JoypadDetached();
  }

  void WindowEvent(const SDL_WindowEvent& e) {
    switch (e.event) {
      case SDL_WINDOWEVENT_FOCUS_GAINED:
      case SDL_WINDOWEVENT_FOCUS_LOST:
        if (input != nullptr) input->FocusChanged(e.event == SDL_WINDOWEVENT_FOCUS_GAINED);
        break;
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        Show();
        break;
      default:
        break;
    }
  }

  void ToInput(const SDL_Event& e) {
    if (input == nullptr) return;
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        input->KeyChanged(e.key.keysym.scancode, e.type == SDL_KEYDOWN, e.key.repeat != 0);
        break;
      case SDL_TEXTINPUT:
        input->TextTyped(e.text.text);
        break;
      case SDL_MOUSEMOTION:
        input->MouseMoved(e.motion.x, e.motion.y);  // logical coordinates: the renderer scales mouse events
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        static constexpr std::pair<Uint8, input::MouseButton> kButtons[] = {
            {SDL_BUTTON_LEFT, input::MouseButton::Left},
            {SDL_BUTTON_RIGHT, input::MouseButton::Right},
            {SDL_BUTTON_MIDDLE, input::MouseButton::Middle}};
        for (const auto& [sdl, button] : kButtons)
          if (sdl == e.button.button)
            input->MouseButtonChanged(button, e.type == SDL_MOUSEBUTTONDOWN, e.button.clicks, e.button.x,
                                      e.button.y);
        break;
      }
      case SDL_MOUSEWHEEL:
        input->MouseWheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
        break;
      case SDL_JOYDEVICEADDED:
        OpenJoystick(e.jdevice.which);
        break;
      case SDL_JOYDEVICEREMOVED:
        if (e.jdevice.which == joystickId) {
          CloseJoystick();
          for (int i = 0; i < SDL_NumJoysticks() && joystick == nullptr; ++i) OpenJoystick(i);
        }
        break;
      case SDL_JOYAXISMOTION:
        if (e.jaxis.which == joystickId) input->JoypadAxis(e.jaxis.axis, e.jaxis.value);
        break;
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
        if (e.jbutton.which == joystickId) input->JoypadButton(e.jbutton.button, e.type == SDL_JOYBUTTONDOWN);
        break;
      case SDL_JOYHATMOTION:
        if (e.jhat.which == joystickId) input->JoypadHat(e.jhat.hat, e.jhat.value);
        break;
      default:
        break;
    }
  }

  void Handle(const SDL_Event& e, const EventCallback& callback) {
    if (e.type == handover.wakeEvent) {
      TakeHandover();
      return;
    }
    switch (e.type) {
      case SDL_WINDOWEVENT: WindowEvent(e.window); break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET: RenderReset(); break;
      default: ToInput(e); break;
    }
    if (callback) {
      callback(e);
    } else if (e.type == SDL_QUIT) {
      quit = true;
    }
  }
};

namespace {

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool IsHeadlessDriver(std::string_view driver) {
  static constexpr std::string_view kHeadless[] = {"dummy", "offscreen", "evdev"};
  return std::find(std::begin(kHeadless), std::end(kHeadless), driver) != std::end(kHeadless);
}

std::string DisplayDrivers(std::span<const std::string> sdlDrivers) {
  const bool waylandReachable = Named("WAYLAND_DISPLAY") || Named("XDG_RUNTIME_DIR");
  std::string list;
  for (const std::string& driver : sdlDrivers) {
    if (IsHeadlessDriver(driver) || (driver == "wayland" && !waylandReachable)) continue;
    list += (list.empty() ? "" : ",") + driver;
  }
  return list;
}

namespace {

std::vector<std::string> SdlDrivers() {
  std::vector<std::string> drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) drivers.emplace_back(SDL_GetVideoDriver(i));
  return drivers;
}

// Why no display was found among `tried` (an SDL driver list).
std::string NoDisplay(const std::string& tried) {
  std::string names;
  for (char c : tried) names += c == ',' ? std::string(", ") : std::string(1, c);
  std::string why = tried.empty() ? "SDL has no video driver that shows a window"
                                  : "none of SDL's video drivers (" + names + ") could open a window";
  if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY")) why += "; DISPLAY and WAYLAND_DISPLAY are not set";
  return why + " (SDL_VIDEODRIVER=dummy runs without a display)";
}

// SDL video on the driver SDL_VIDEODRIVER names, else on the first that shows a picture. Empty, or why not.
std::optional<std::string> InitVideo() {
  if (Named("SDL_VIDEODRIVER")) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return std::nullopt;
    return std::string("SDL video: ") + SDL_GetError();
  }
  const std::string drivers = DisplayDrivers(SdlDrivers());
  if (drivers.empty()) return NoDisplay(drivers);
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  if (ok) return std::nullopt;
  return NoDisplay(drivers);
}

// The pump waits for events that other threads queue on a descriptor of its own; false when it cannot.
bool WaitForPushedEvents(Window::Impl& impl) {
  impl.pushedFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl.pushedFd < 0) return false;
  impl.mainThread = SDL_ThreadID();
  {
    std::lock_guard lock(impl.handover.mutex);
    impl.handover.pushedFd = impl.pushedFd;
  }
  SDL_AddEventWatch(&Window::Impl::Pushed, &impl);
  return true;
}

// On X11, the window learns when its display goes away instead of the process ending there. On a headless driver
// the pump waits for queued events by itself too: SDL's own wait polls there every millisecond.
void WatchDisplay(Window::Impl& impl) {
  if (IsHeadlessDriver(SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "")) {
    WaitForPushedEvents(impl);
    return;
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(impl.window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  impl.displayName = XDisplayString(info.info.x11.display);
  impl.connectionBroken = &xloss::Watch(info.info.x11.display, "qorm: the display " + impl.displayName +
                                                                    " went away while the game was opening or "
                                                                    "closing a window: it ended there");
  if (!WaitForPushedEvents(impl)) return;  // SDL's own wait then
  impl.connectionFd = XConnectionNumber(info.info.x11.display);
  impl.stuckWatch = std::thread([&impl] { impl.WatchForStuck(); });
}

// Before SDL opens the X input method, which reads the compose table.
void UseComposeCache(const std::string& folder) {
  if (folder.empty() || Named("XCOMPOSECACHE") || geteuid() == 0) return;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  if (std::filesystem::is_directory(folder, ignored)) setenv("XCOMPOSECACHE", folder.c_str(), 0);
}

// Whether OpenGL on the window's display can only draw in software: an X server without direct rendering (neither
// DRI3 nor DRI2: Xvfb, a remote display) leaves Mesa its software rasteriser, whose loading and shader compiling cost
// tens of milliseconds of the start, and which copies every frame once more on its way to the window.
bool OnlySoftwareOpenGl(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  int opcode = 0, event = 0, error = 0;
  return !XQueryExtension(info.info.x11.display, "DRI3", &opcode, &event, &error) &&
         !XQueryExtension(info.info.x11.display, "DRI2", &opcode, &event, &error);
}

// SDL's software renderer drawing straight into the window's own pixels (shared memory on X11). The hint stays for
// the program's life: SDL makes the window's pixels again after every change of its size, and without the hint it
// would back them with a texture of an accelerated renderer, loading OpenGL after all.
SDL_Renderer* SoftwareRenderer(SDL_Window* window) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// An accelerated renderer, unless the software one was asked for or is what OpenGL would be here anyway; a renderer
// named in SDL_RENDER_DRIVER is left to SDL.
SDL_Renderer* CreateRenderer(SDL_Window* window, const Window::Options& options) {
  const bool software = options.softwareRenderer || (!Named(SDL_HINT_RENDER_DRIVER) && OnlySoftwareOpenGl(window));
  if (!software) {
    if (SDL_Renderer* renderer = SDL_CreateRenderer(
            window, -1, SDL_RENDERER_ACCELERATED | (options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0)))
      return renderer;
  }
  return SoftwareRenderer(window);
}

}  // namespace

std::unique_ptr<Window> Window::Create(const Options& options, std::string* error) {
  auto fail = [&](const char* what) -> std::unique_ptr<Window> {
    if (error != nullptr) *error = std::string(what) + ": " + SDL_GetError();
    return nullptr;
  };
  UseComposeCache(options.composeCacheFolder);
  auto impl = std::make_unique<Impl>();
  if (auto why = InitVideo()) {
    if (error != nullptr) *error = *why;
    return nullptr;
  }
  impl->subsystems = SDL_INIT_VIDEO;
  // Without joystick support the game still runs on the keyboard.
  if (options.input != nullptr && SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) impl->subsystems |= SDL_INIT_JOYSTICK;

  const Mode& mode = options.mode;
  Uint32 flags = 0;
  if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
  if (options.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  impl->window = SDL_CreateWindow(options.titleUtf8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  mode.width, mode.height, flags);
  if (impl->window == nullptr) return fail("SDL window");

  impl->renderer = CreateRenderer(impl->window, options);
  if (impl->renderer == nullptr) return fail("SDL renderer");
  SDL_RendererInfo info;
  impl->softwareRenderer = SDL_GetRendererInfo(impl->renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  SDL_RenderSetLogicalSize(impl->renderer, mode.width, mode.height);

  impl->handover.wakeEvent = SDL_RegisterEvents(1);
  if (impl->handover.wakeEvent == static_cast<Uint32>(-1)) return fail("SDL user event");
  impl->handover.fullScreen = options.fullScreen;
  impl->handover.vsync = options.vsync;

  impl->input = options.input;
  if (impl->input != nullptr) {
    Handover* h = &impl->handover;
    impl->input->SetWarpHandler([h](int x, int y) {
      std::lock_guard lock(h->mutex);
      h->warp = std::make_pair(x, y);
      h->WakeLocked();
    });
  }
  WatchDisplay(*impl);
  impl->Show();
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

Presenter& Window::presenter() { return impl_->presenter; }

void Window::SetTitle(std::string_view utf8) {
  std::lock_guard lock(impl_->handover.mutex);
  impl_->handover.title = std::string(utf8);
  impl_->handover.WakeLocked();
}

void Window::ShowCursor(bool show) {
  std::lock_guard lock(impl_->handover.mutex);
  impl_->handover.cursor = show;
  impl_->handover.WakeLocked();
}

void Window::SetFullScreen(bool on) { impl_->presenter.SetFullScreen(on); }

void Window::RequestQuit() {
  impl_->quit = true;
  std::lock_guard lock(impl_->handover.mutex);
  impl_->handover.WakeLocked();
}

bool Window::QuitRequested() const { return impl_->quit; }

bool Window::PumpEvents(int waitMs, const EventCallback& callback) {
  const xloss::Returnable returnable;  // the pump's and the handover's SDL calls survive a broken connection
  impl_->pumpedAt = thread::MonotonicMs();
  if (impl_->Lost()) {
    impl_->HandleQueued(waitMs, callback);
    return !impl_->quit;
  }
  SDL_Event e;
  bool got = impl_->FirstEvent(e, waitMs);
  while (got) {
    impl_->Handle(e, callback);
    got = !impl_->Lost() && SDL_PollEvent(&e) != 0;
  }
  return !impl_->quit;
}

void Window::Run(const EventCallback& callback) {
  while (PumpEvents(100, callback)) {
  }
}

bool Window::ReadPixels(std::vector<std::uint8_t>& out, int& width, int& height) {
  const xloss::Returnable returnable;
  impl_->TakeHandover();
  if (impl_->Lost()) return false;
  SDL_Rect viewport;
  float sx = 1, sy = 1;
  SDL_RenderGetViewport(impl_->renderer, &viewport);
  SDL_RenderGetScale(impl_->renderer, &sx, &sy);
  width = static_cast<int>(viewport.w * sx);
  height = static_cast<int>(viewport.h * sy);
  if (width <= 0 || height <= 0) return false;
  out.assign(static_cast<std::size_t>(width) * height * 4, 0);
  impl_->Render();
  return SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_RGB888, out.data(), width * 4) == 0;
}

std::uint64_t Window::FramesShown() const { return impl_->framesShown; }

bool Window::DisplayLost() const { return impl_->Lost(); }

void Window::LoseDisplay() { impl_->lostByHook = true; }

std::string Window::DisplayName() const { return impl_->displayName; }

std::string Window::DriverName() const {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr ? driver : "";
}

SDL_Window* Window::sdlWindow() const { return impl_->window; }
SDL_Renderer* Window::sdlRenderer() const { return impl_->renderer; }

}  // namespace platform::video
