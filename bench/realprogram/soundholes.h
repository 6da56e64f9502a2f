// Holes in a recorded sound: runs of frames that are exactly zero in both channels with sound on both sides, what a
// player hears when the output ran dry between two frames of music. A note's tail also meets exact zero, for long,
// but as a step or two around it: a hole has sound at a clear level just before it and just after it.
#pragma once

#include <cstdint>
#include <vector>

struct SoundHole {
  std::int64_t frame = 0;   // its first frame
  std::int64_t frames = 0;  // its length
};

struct HoleRule {
  std::int64_t minFrames = 16;   // shorter runs are left out
  std::int64_t nearFrames = 88;  // where the sound on each side is looked for (2 ms)
  int level = 32;                // a sample of at least this size there is sound (-60 dB)
};

// The holes in frames [from, to) of `samples` (left and right interleaved), with sound on both sides inside the range.
std::vector<SoundHole> FindHoles(const std::vector<std::int16_t>& samples, std::int64_t from, std::int64_t to,
                                 const HoleRule& rule = {});

// The frames with sound in either channel, in [from, to).
std::int64_t SoundingFrames(const std::vector<std::int16_t>& samples, std::int64_t from, std::int64_t to);
