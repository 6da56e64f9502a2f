// The story as a player meets it in the game window: the adventure host whose panel is on the screen, once the
// window takes the player's input there.
#pragma once

#include "scenario/avgu.h"
#include "shell/gamef.h"
#include "support/paneltree.h"

// The adventure host whose panel hangs in the window's tree while the window is in its adventure state with no
// result pending; null otherwise. The game thread puts the panel on the screen before it enters that state (the
// picture of the transition to it shows the story already), and input that comes in between is dropped, as in any
// transition: a player's click or key waits for this. Only between frames (the window's BetweenFrames).
inline TAvgUnit* AdventureTakingInput(TGameForm& form) {
  if (form.GetState() != lsAdventure || form.IsResultPending()) return nullptr;
  const TZoRGBPanel* panel = FindPanel(form.GetRootPanel(), "AvgPanel");
  return panel != nullptr ? dynamic_cast<TAvgUnit*>(panel->GetOwner()) : nullptr;
}
