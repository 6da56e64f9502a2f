// How the real game window is set up in a process with no display, sound card or real time: the start-up flags at
// their built-in values, and the window on a presenter of the caller's (in memory, or one that only takes the
// picture), injected input, a manual clock and the manual sound output. Free of gtest, so that the fuzz targets'
// headless game (fuzz/headless_game.h) and the benchmarks' devices (bench/gamewindowbench.h) share it with the
// tests' GameWindow (support/gamewindow.h).
#pragma once

#include <string>

#include "platform/input.h"
#include "platform/thread.h"
#include "platform/video.h"
#include "shell/gamedata.h"
#include "shell/gamef.h"

namespace manualwindow {

// The start-up flags as a fresh process has them: in a window, no debug option on.
inline void BuiltInFlags() {
  WindowMode = 1;
  for (auto* flag : {&ShowFPS, &CapEnable, &AlbumShowAll, &MusicForceAuto, &MusicMemorySave, &MusicSongAll})
    flag->store(0);
}

// The window's setup on these devices, with the manual sound output.
inline TGameFormSetup Setup(TGameApplication* application, platform::video::Presenter& presenter,
                            platform::input::Input& input, platform::thread::ManualClock& clock,
                            const std::string& gameFolder) {
  TGameFormSetup setup;
  setup.application = application;
  setup.presenter = &presenter;
  setup.input = &input;
  setup.clock = &clock;
  setup.manualSound = true;
  setup.gameFolder = gameFolder;
  return setup;
}

}  // namespace manualwindow
