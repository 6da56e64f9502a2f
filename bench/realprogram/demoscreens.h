// The demo game's screens as the benchmark recognises them in the window's picture: by the frame lines of their
// windows and panels (a row of one colour across most of the picture), and by how much a picture changed.
#pragma once

#include "xdisplay.h"

bool ShowsMessageWindow(const Picture& p);  // the story's message window, at the bottom
bool ShowsChoice(const Picture& p);         // a choice box above the message window
bool ShowsMusicGame(const Picture& p);      // the music game's score and staff panels under its stage
bool ShowsAutoPlay(const Picture& p);       // the gold "AUTO PLAY" over the music game's stage
// The share of pixels (0..1) of `a` and `b` that differ clearly in some channel.
double Difference(const Picture& a, const Picture& b);
// Writes the picture as a binary PPM file (what the window showed when a state did not come).
bool SavePicture(const Picture& p, const char* path);
