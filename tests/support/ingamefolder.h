// A test game's folder made the current folder while the game lives (the program makes its game folder current, and
// songs are found from it), and the game's records (settings, system record, state, scene-start copy) new again when
// it ends, so that the next test starts from none of them.
//
//   class MyGame : public LoopWindow {
//     ...
//     InGameFolder here_{w.game.path()};
//   };
#pragma once

#include <filesystem>
#include <system_error>

#include "shell/gamedata.h"
#include "shell/gamestate.h"
#include "shell/systemdata.h"

class InGameFolder {
public:
  explicit InGameFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InGameFolder() {
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
    UserConfig = TUserConfig{};
    SystemData = TSystemData{};
    GameState = TGameState{};
    SceneStartState = TGameState{};
  }
  InGameFolder(const InGameFolder&) = delete;
  InGameFolder& operator=(const InGameFolder&) = delete;

private:
  std::filesystem::path old_;
};
