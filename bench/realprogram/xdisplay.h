// The X server the real-program benchmark runs the game on: the one DISPLAY names, or an Xvfb of its own when
// DISPLAY is unset. From outside the game it finds the game's window, reads its picture and sends a player's input
// through the XTEST extension, as a real mouse would.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A window's picture, 0x00RRGGBB per pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class XDisplay {
public:
  // Throws std::runtime_error when no server can be reached or started.
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  const std::string& Name() const { return name_; }  // ":21"
  const std::string& Description() const { return description_; }
  // The server's process on this machine (the one started, or a local server's from its lock file), else -1.
  pid_t ServerPid() const;

  // The game's top-level window (_NET_WM_PID), 0 while it has none.
  unsigned long WindowOf(pid_t pid);
  bool Grab(unsigned long window, Picture& out);
  // A left click at a point of the game's 640 x 480 picture.
  void Click(unsigned long window, int x, int y);
  // A key pressed and let go in the game's window (given the keyboard's focus first), by its X key name ("Down");
  // the CLOCK_MONOTONIC time the press went to the server.
  std::int64_t PressKey(unsigned long window, const char* name);
  // A key pressed (and held) in the game's window, given the keyboard's focus first; the CLOCK_MONOTONIC time the
  // press went to the server. The server holds back every later request of this display by `delayMs` of KeyUp.
  std::int64_t KeyDown(unsigned long window, const char* name);
  void KeyUp(const char* name, unsigned long delayMs = 0);
  // The pointer to the screen's top left corner, away from where a game's window opens (in the middle).
  void ParkPointer();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string name_, description_;
};
