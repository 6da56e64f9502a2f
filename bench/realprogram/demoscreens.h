// The demo game's screens as the benchmark recognises them in the window's picture: by the frame lines of their
// windows and panels (a row of one colour across most of the picture), and by how much a picture changed.
#pragma once

#include "presentprobe.h"
#include "xdisplay.h"

// Places in the demo game's 640 x 480 picture that a player clicks.
struct Place {
  int x, y;
};
constexpr Place kTitleStart{528, 216}, kTitleFreePlay{528, 275}, kTitleConfig{528, 425};  // the title's buttons
constexpr Place kMessage{320, 380};                               // inside the message window, clear of its buttons
constexpr Place kSecondChoice{120, 228};                          // the first choice's second answer
constexpr Place kAutoOn{531, 362}, kPlay{412, 404}, kNext{412, 311};  // the song select's auto play, play, next
constexpr Place kSongSelectExit{569, 455};                            // back to the title
// The part of the music game's staff that only its notes cross: right of the hit lamp, below the stage's curtains.
constexpr PictureBox kNoteLane{264, 320, 640, 480};

bool ShowsMessageWindow(const Picture& p);  // the story's message window, at the bottom
bool ShowsChoice(const Picture& p);         // a choice box above the message window
bool ShowsMusicGame(const Picture& p);      // the music game's score and staff panels under its stage
bool ShowsAutoPlay(const Picture& p);       // the gold "AUTO PLAY" over the music game's stage
// The share of pixels (0..1) of `a` and `b` that differ clearly in some channel.
double Difference(const Picture& a, const Picture& b);
// Writes the picture as a binary PPM file (what the window showed when a state did not come).
bool SavePicture(const Picture& p, const char* path);
