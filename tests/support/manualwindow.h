// How the real game window is set up in a process with no display, sound card or real time: the start-up flags at
// their built-in values, and the window on the in-memory presenter, injected input, a manual clock and the manual
// sound output. Free of gtest, so that the fuzz targets' headless game (fuzz/headless_game.h) shares it with the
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

// The window's setup on these devices. The presenter keeps no copy of each frame's picture: frames are counted and
// the front looked at, and a copy per frame would be most of a frame's cost.
inline TGameFormSetup Setup(TGameApplication* application, platform::video::MemoryPresenter& presenter,
                            platform::input::Input& input, platform::thread::ManualClock& clock,
                            const std::string& gameFolder) {
  presenter.KeepFramePixels(false);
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
