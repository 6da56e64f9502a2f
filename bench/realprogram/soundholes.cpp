#include "soundholes.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool Silent(const std::vector<std::int16_t>& s, std::int64_t frame) {
  const auto i = static_cast<std::size_t>(frame) * 2;
  return s[i] == 0 && s[i + 1] == 0;
}

// Whether a sample of frames [from, to) reaches `level` in either channel.
bool Reaches(const std::vector<std::int16_t>& s, std::int64_t from, std::int64_t to, int level) {
  for (auto i = static_cast<std::size_t>(from) * 2; i < static_cast<std::size_t>(to) * 2; ++i)
    if (std::abs(s[i]) >= level) return true;
  return false;
}

}  // namespace

std::vector<SoundHole> FindHoles(const std::vector<std::int16_t>& samples, std::int64_t from, std::int64_t to,
                                 const HoleRule& rule) {
  from = std::max<std::int64_t>(from, 0);
  to = std::min<std::int64_t>(to, static_cast<std::int64_t>(samples.size() / 2));
  std::vector<SoundHole> holes;
  for (std::int64_t f = from; f < to;) {
    while (f < to && !Silent(samples, f)) ++f;
    const std::int64_t start = f;
    while (f < to && Silent(samples, f)) ++f;
    if (start == from || f == to || f - start < rule.minFrames) continue;
    if (Reaches(samples, std::max(start - rule.nearFrames, from), start, rule.level) &&
        Reaches(samples, f, std::min(f + rule.nearFrames, to), rule.level))
      holes.push_back({start, f - start});
  }
  return holes;
}

std::int64_t SoundingFrames(const std::vector<std::int16_t>& samples, std::int64_t from, std::int64_t to) {
  to = std::min<std::int64_t>(to, static_cast<std::int64_t>(samples.size() / 2));
  std::int64_t n = 0;
  for (std::int64_t f = std::max<std::int64_t>(from, 0); f < to; ++f) n += Silent(samples, f) ? 0 : 1;
  return n;
}
