// Crafted compiled scripts run by the real adventure: the host with the real stage, game commands and screens, in the
// real game window without a display (fuzz/headless_game.h), so that every game command of scenario/avgcmd.cpp
// meets the arguments a crafted script pushes. The input is a script as script_run_fuzz takes it
// (fuzz/script_image.h), started at scene "a"; its first byte also chooses skip mode (bit 0). The adventure steps
// frame by frame, the window drawing every few frames; a click wait is clicked through and a choice taken with
// Enter, until the script ends, hands over to the music game or the frames run out. Whatever the script does, the
// machine's registers stay in their bounds and the only error is the game's own (EGameErr).
// Links: scenario
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "core/vxstream.h"
#include "fuzz/headless_game.h"
#include "fuzz/script_image.h"
#include "scenario/avggame.h"
#include "shell/gamestate.h"
#include "shell/readmes.h"
#include "shell/systemdata.h"
#include "tests/music/songfiles.h"
#include "tests/scenario/subwinpics.h"

namespace {

constexpr int kFrames = 240;
constexpr int kDrawEvery = 12;
constexpr int kStepBudget = 20000;  // steps of the script machine a frame

// The text windows' pictures, the stage's snow, background 1 and character 1, the speakers and the scenes.
void FillGame(HeadlessGame& g) {
  subwinpics::WritePictures(g.game);
  g.game.Write("Game_Pak/Snow.bmp", songfiles::Bmp(64, 64, 0xFFFFFF));
  g.game.Write("EvBG_Pak/bg001.bmp", songfiles::Bmp(64, 48, 0x4080C0));
  g.game.Write("EvCG_Pak/chr001.png", subwinpics::Png(128, 96, 0xC08040));
  g.game.Write("Game_Pak/SpeakTbl.csv", ",#pic,#speaker,!\n#,3,1\n#,4,2\n!\n");
  g.game.Write("Script_Pak/Scene.tbl", std::string(std::begin(kCraftedSceneTable), std::end(kCraftedSceneTable)));
}

bool Sound() {
  const TGameState& s = GameState;
  return s.GetFrameBase() >= 0 && s.GetFrameBase() <= s.GetValueCount() && s.GetValueCount() <= 256 &&
         s.GetCallDepth() >= 0 && s.GetCallDepth() <= 64 && s.GetMessageText().Length() <= 255;
}

void Key(TAvgUnit& host, unsigned short key) {
  unsigned short k = key;
  host.AvgPanelKeyDown(host.AvgPanel, k, {});
  k = key;
  host.AvgPanelKeyUp(host.AvgPanel, k, {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > (1 << 16)) return 0;
  static HeadlessGame& game = HeadlessGame::Get(FillGame);
  // Kept to the end, as the window is: the panels' own thread-local buffers go before static objects would.
  static TAdventure& adventure = *new TAdventure;

  GameState = TGameState();
  SceneStartState = TGameState();
  SystemData = TSystemData();
  const std::uint8_t emptyLog[8] = {8};
  ReadMesTable.Load(emptyLog, sizeof emptyLog);
  game.results.clear();

  const std::vector<std::uint8_t> file = CraftedScriptFile(data, size);
  VXMemoryStream stream(file.data(), static_cast<int>(file.size()));
  try {
    if (!adventure.Open()) std::abort();
  } catch (const EGameErr&) {
    std::abort();  // the scene table and the pictures are the target's own
  }
  TAvgUnit& host = adventure.Host();
  game.form->AttachPanel(host.AvgPanel);
  game.form->SetResultPending(false);
  game.form->BeginAdventureMode();
  try {
    // A script that loops without waiting runs a budget of steps a frame for good: nothing more to see there.
    host.Engine()->SetStepBudget(kStepBudget);
    if (host.Engine()->LoadScript(1, stream) && host.StartScene("a")) {
      host.SetSkipMode(data[0] & 1);
      for (int frame = 0; frame < kFrames && host.IsRunning() && game.results.empty() && !host.Engine()->RanLong();
           ++frame) {
        host.AdventureFrame(1 + frame % 3);
        if (!Sound()) std::abort();
        if (host.GetStep() == TAvgUnit::stClick) host.Advance();
        if (host.GetStep() == TAvgUnit::stChoice) Key(host, 13);
        if (frame % kDrawEvery == 0) game.Step(34);
      }
    }
  } catch (const EGameErr&) {
    if (!Sound()) std::abort();
  }
  game.form->DetachPanel(host.AvgPanel);
  adventure.Close();
  return 0;
}
