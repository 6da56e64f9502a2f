// Random compiled code run on the script machine for a bounded number of steps, on a host that stands in for the
// game commands (script_game_fuzz runs the real ones). The input holds the code, data and text sections
// (fuzz/script_image.h puts a valid header and a scene table around them). Whatever the code does, the machine stays
// inside its script and its record: the only error is the game's own (overflow, underflow, a bad opcode, text number
// or record), and the stacks never leave their bounds.
// Links: scenario
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "core/vxstd.h"
#include "core/vxstream.h"
#include "fuzz/script_image.h"
#include "scenario/scrdef.h"
#include "scenario/scripte.h"
#include "shell/gamestate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Game commands as the adventure runs them, as far as the machine sees: arguments popped, results pushed, messages
// and choices read, waits set.
class THost : public TScriptHost {
 public:
  void RunCommand(TScriptEngine& engine, int opcode) override {
    const scrdef::TOpcodeInfo& info = *scrdef::GetOpcodeInfo(opcode);
    int args[4] = {};
    for (int i = info.args - 1; i >= 0; --i) args[i] = GameState.PopValue();
    if (opcode == scrdef::opMessage)
      GameState.SetMessage(args[0], engine.ExpandTextMacros(engine.GetStringOperand(args[0])));
    if (opcode == scrdef::opChoice)
      for (int i = 0; i < 4; ++i) GameState.SetChoiceText(i, engine.ExpandTextMacros(engine.GetStringOperand(args[i])));
    if (opcode == 69) GameState.SetTextSpeed(args[0]);
    if (opcode == scrdef::opEndScript) GameState.SetScriptEnded(true);
    if (info.waits)
      GameState.SetScriptWaiting(true);
    else
      for (int i = 0; i < info.results; ++i) GameState.PushValue(args[0]);
    if (opcode % 3 == 0) engine.Yield();
  }
  void ShowText(const VXString&, int) override {}
  void LineFeed() override {}
  void ClearPage() override {}
  void SceneJumped() override {}
};

bool Sound() {
  const TGameState& s = GameState;
  return s.GetFrameBase() >= 0 && s.GetFrameBase() <= s.GetValueCount() && s.GetValueCount() <= 256 &&
         s.GetCallDepth() >= 0 && s.GetCallDepth() <= 64 && s.GetMessageText().Length() <= 255;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > (1 << 16)) return 0;
  const Bytes file = CraftedScriptFile(data, size);
  VXMemoryStream table(kCraftedSceneTable, sizeof kCraftedSceneTable);
  VXMemoryStream stream(file.data(), static_cast<int>(file.size()));
  THost host;
  TScriptEngine engine(nullptr, nullptr, &host);
  GameState = TGameState();
  if (!engine.LoadSceneTable(table, nullptr) || !engine.LoadScript(1, stream)) return 0;
  if (!engine.StartScene("a")) {
    GameState.SetScriptNumber(1);
    GameState.SetScriptPos(0);
    GameState.SetScriptEnded(false);
  }
  int answer = 0;
  try {
    for (int step = 0; step < 20000 && !GameState.IsScriptEnded(); ++step) {
      if (GameState.IsScriptWaiting())
        engine.ResumeWithValue(answer++ % 5 - 1);
      else if (GameState.IsMessageEmpty())
        engine.StepInstruction();
      else
        engine.StepMessageText();
      if (!Sound()) std::abort();
    }
  } catch (const EGameErr&) {
    if (!Sound()) std::abort();
  }
  return 0;
}
