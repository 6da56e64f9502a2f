#include "xdisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

constexpr int kGameWidth = 640, kGameHeight = 480;

// Starts "Xvfb -displayfd" on a display it finds free; returns its pid and the display number it wrote.
pid_t StartXvfb(std::string& display) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("cannot make a pipe for Xvfb");
  const std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  while (rc == 0 && poll(&p, 1, 20'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (rc != 0 || number.empty()) {
    if (rc == 0) kill(pid, SIGTERM), waitpid(pid, nullptr, 0);
    throw std::runtime_error("DISPLAY is not set and Xvfb could not be started (Debian package xvfb)");
  }
  display = ":" + number;
  return pid;
}

}  // namespace

struct XDisplay::Impl {
  Display* display = nullptr;
  pid_t xvfb = -1;
  Atom wmPid = None;

  ~Impl() {
    if (display != nullptr) XCloseDisplay(display);
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
  }

  unsigned long Find(Window under, pid_t pid) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, under, wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      const bool ours = count == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid;
      XFree(data);
      XWindowAttributes a{};
      if (ours && XGetWindowAttributes(display, under, &a) && a.map_state == IsViewable) return under;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    unsigned long found = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &n)) {
      for (unsigned int i = 0; i < n && found == 0; ++i) found = Find(children[i], pid);
      if (children != nullptr) XFree(children);
    }
    return found;
  }

  // A point of the game's picture on the screen (the picture is scaled to the window's size).
  bool ToScreen(Window window, int x, int y, int& sx, int& sy) {
    XWindowAttributes a{};
    Window child = 0;
    if (!XGetWindowAttributes(display, window, &a) || a.width <= 0 || a.height <= 0) return false;
    return XTranslateCoordinates(display, window, DefaultRootWindow(display), x * a.width / kGameWidth,
                                 y * a.height / kGameHeight, &sx, &sy, &child);
  }
};

XDisplay::XDisplay() : impl_(std::make_unique<Impl>()) {
  const char* named = std::getenv("DISPLAY");
  if (named != nullptr && *named != '\0') {
    name_ = named;
    description_ = "the X server of DISPLAY=" + name_;
  } else {
    impl_->xvfb = StartXvfb(name_);
    setenv("DISPLAY", name_.c_str(), 1);
    description_ = "Xvfb " + name_ + " (1024x768x24), started by the benchmark";
  }
  impl_->display = XOpenDisplay(name_.c_str());
  if (impl_->display == nullptr) throw std::runtime_error("cannot open the display " + name_);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(impl_->display, &event, &error, &major, &minor))
    throw std::runtime_error("the display " + name_ + " has no XTEST extension");
  impl_->wmPid = XInternAtom(impl_->display, "_NET_WM_PID", False);
  description_ += std::string(", ") + ServerVendor(impl_->display);
}

XDisplay::~XDisplay() = default;

pid_t XDisplay::ServerPid() const {
  if (impl_->xvfb > 0) return impl_->xvfb;
  // A local display ":N" (or ":N.S") keeps its server's process id in /tmp/.XN-lock.
  if (name_.empty() || name_[0] != ':') return -1;
  const std::string number = name_.substr(1, name_.find('.') - 1);
  std::ifstream lock("/tmp/.X" + number + "-lock");
  long pid = -1;
  return lock >> pid && pid > 0 ? static_cast<pid_t>(pid) : -1;
}

unsigned long XDisplay::WindowOf(pid_t pid) { return impl_->Find(DefaultRootWindow(impl_->display), pid); }

bool XDisplay::Grab(unsigned long window, Picture& out) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(impl_->display, window, &a) || a.map_state != IsViewable) return false;
  XImage* image = XGetImage(impl_->display, window, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  // Scaled to the game's picture, so that places are named in its coordinates.
  out.width = kGameWidth;
  out.height = kGameHeight;
  out.pixels.resize(static_cast<std::size_t>(kGameWidth) * kGameHeight);
  for (int y = 0; y < kGameHeight; ++y)
    for (int x = 0; x < kGameWidth; ++x)
      out.pixels[static_cast<std::size_t>(y) * kGameWidth + x] =
          static_cast<std::uint32_t>(XGetPixel(image, x * a.width / kGameWidth, y * a.height / kGameHeight)) &
          0xFFFFFFu;
  XDestroyImage(image);
  return true;
}

void XDisplay::Click(unsigned long window, int x, int y) {
  int sx = 0, sy = 0;
  if (!impl_->ToScreen(window, x, y, sx, sy)) return;
  // The pointer rests on the place first, as a hand's would: buttons light on entering and take the click after.
  XTestFakeMotionEvent(impl_->display, -1, sx, sy, CurrentTime);
  XFlush(impl_->display);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  XTestFakeButtonEvent(impl_->display, 1, True, CurrentTime);
  XTestFakeButtonEvent(impl_->display, 1, False, 50);
  XFlush(impl_->display);
}

std::int64_t XDisplay::PressKey(unsigned long window, const char* name) {
  const std::int64_t pressed = KeyDown(window, name);
  KeyUp(name, 30);
  return pressed;
}

std::int64_t XDisplay::KeyDown(unsigned long window, const char* name) {
  XSetInputFocus(impl_->display, window, RevertToParent, CurrentTime);
  XTestFakeKeyEvent(impl_->display, XKeysymToKeycode(impl_->display, XStringToKeysym(name)), True, CurrentTime);
  XFlush(impl_->display);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void XDisplay::KeyUp(const char* name, unsigned long delayMs) {
  XTestFakeKeyEvent(impl_->display, XKeysymToKeycode(impl_->display, XStringToKeysym(name)), False, delayMs);
  XFlush(impl_->display);
}

void XDisplay::ParkPointer() {
  XTestFakeMotionEvent(impl_->display, -1, 0, 0, CurrentTime);
  XFlush(impl_->display);
}
