// The sound output's news told to the player: a line on standard error with the reason in English, and a notice on
// the bar that takes the place of the sound's notice waiting or showing, so that the sound back replaces its loss
// at once.
//
// Told on the output's threads, one of which mixes in real time: it does no I/O (the line goes to a TLineWriter)
// and takes no lock that is held across I/O.
#pragma once

#include <string_view>

#include "platform/audio.h"

class TLineWriter;

// The topic of the sound's notices (PostNotice).
inline constexpr std::string_view kSoundTopic = "sound";

void TellSoundOutput(const platform::audio::OutputNews& news, TLineWriter& errors);
