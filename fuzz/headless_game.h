// The real game window for the targets that run the game's own screens on crafted data, with no display, sound card
// or real time: the in-memory presenter, the manual clock, the sound device's manual output and no game thread, on a
// temporary game folder (folder mode: "Game_Pak", "Script_Pak" and the song folders below it, which is the current
// folder) and a temporary save folder. Boxes and questions are swallowed. The window is global: one a process,
// made at the first input and kept to the end.
//
//   static HeadlessGame& game = HeadlessGame::Get([](HeadlessGame& g) { g.game.Write("Game_Pak/Snow.bmp", ...); });
//   game.Step(34);  // the clock moves on and the window steps one frame
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/askbox.h"
#include "platform/input.h"
#include "platform/mainloop.h"
#include "platform/msgbox.h"
#include "platform/thread.h"
#include "platform/video.h"
#include "shell/gamef.h"
#include "support/manualwindow.h"
#include "support/tempdir.h"

// fontconfig keeps its configuration and font caches (made at the first text drawn) in blocks that point to each
// other by encoded offsets, which the leak checker cannot follow: they show as lost between two inputs, though
// FcFini gives them back at the end (platform/font). The unit tests, with leak checks and no suppression, cover the
// game's own use of fontconfig.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

class HeadlessGame : public TGameApplication {
public:
  // The window of the process, made (its folders filled by `fill` first) and shown at the first call; aborts when it
  // cannot start.
  static HeadlessGame& Get(const std::function<void(HeadlessGame&)>& fill) {
    static HeadlessGame* game = [&] {
      auto* g = new HeadlessGame;
      fill(*g);
      if (!g->Start()) std::abort();
      // The folders go at the end; the window stays (other globals may still use it while the process ends).
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(game->game.path(), ignored);
        std::filesystem::remove_all(game->save.path(), ignored);
      });
      return g;
    }();
    return *game;
  }

  // The clock moves by `ms` (the frame timer counts the time) and the window steps one frame; what it presented is
  // dropped.
  void Step(int ms) {
    clock.AdvanceMs(ms);
    clock.WaitForSleepers(1);
    form->StepFrame();
    tasks.RunPending();
    presenter.TakeFrames();
  }

  void Post(std::function<void()> task) override { tasks.Post(std::move(task)); }
  void Terminate() override {}
  bool IsTerminated() const override { return false; }

  TempDir game;  // the game folder, the current folder
  TempDir save;
  platform::thread::ManualClock clock;
  platform::video::MemoryPresenter presenter;
  platform::input::Input input;
  platform::mainloop::TaskQueue tasks;
  std::unique_ptr<TGameForm> form;
  std::vector<int> results;  // what the window handed over to the game thread; the target clears it

private:
  HeadlessGame() {
    manualwindow::BuiltInFlags();
    setenv("XDG_DATA_HOME", save.str().c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    platform::msgbox::SetSink([](const platform::msgbox::Message&) {});
    platform::askbox::SetSink([](const platform::msgbox::Message&) { return true; });
    std::filesystem::create_directories(game.path() / "Game_Pak");
    std::filesystem::create_directories(game.path() / "Script_Pak");
    std::filesystem::current_path(game.path());
  }

  bool Start() {
    setup = manualwindow::Setup(this, presenter, input, clock, game.str());
    form = std::make_unique<TGameForm>(nullptr, setup);
    form->FormCreate();
    form->FormShow();
    form->SetResultHandler([this](int result) { results.push_back(result); });
    return form->IsRunning();
  }

  TGameFormSetup setup;
};
