// The record the present probe keeps in a shared file while the game runs, and the real-program benchmark reads.
//
// The probe is a small library preloaded into the game (LD_PRELOAD): it stands in front of SDL's SDL_RenderPresent,
// SDL_UpdateWindowSurfaceRects (where the game hands the window only the bands that changed) and SDL_UpdateTexture
// and calls them on. QORM_PRESENT_PROBE names the record's file, which the benchmark made
// with the record's size. With QORM_PRESENT_PROBE_LIT set, the probe also looks at what is uploaded to the game's
// streaming texture until the first frame that lights more pixels than the 32 x 32 cursor could: the first picture
// of the title's fade-in on a game folder that plays no opening movie. For each present it keeps the box of the
// picture that the uploads since the one before changed, so that the benchmark can tell what moved on the screen.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

// A box of the game's picture, [left, right) x [top, bottom), packed into 64 bits for the record; empty: nothing.
struct PictureBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  bool Meets(const PictureBox& b) const {
    return !Empty() && !b.Empty() && left < b.right && b.left < right && top < b.bottom && b.top < bottom;
  }
  void Add(const PictureBox& b) {
    if (b.Empty()) return;
    *this = Empty() ? b
                    : PictureBox{std::min(left, b.left), std::min(top, b.top), std::max(right, b.right),
                                 std::max(bottom, b.bottom)};
  }
  std::uint64_t Pack() const {
    const auto at = [](int v, int shift) { return static_cast<std::uint64_t>(std::clamp(v, 0, 0xFFFF)) << shift; };
    return Empty() ? 0 : at(left, 48) | at(top, 32) | at(right, 16) | at(bottom, 0);
  }
  static PictureBox Unpack(std::uint64_t packed) {
    const auto at = [packed](int shift) { return static_cast<int>((packed >> shift) & 0xFFFF); };
    return {at(48), at(32), at(16), at(0)};
  }
};

struct PresentProbeRecord {
  static constexpr std::size_t kTimes = 4096;
  std::atomic<std::uint64_t> presents{0};
  std::atomic<std::int64_t> presentNs[kTimes] = {};  // CLOCK_MONOTONIC of present n at n % kTimes
  std::atomic<std::uint64_t> changed[kTimes] = {};   // the packed box that present n showed changed, at n % kTimes
  std::atomic<std::int64_t> litFrameNs{0};     // CLOCK_MONOTONIC, when the first lit frame's present returned
  std::atomic<std::int64_t> litFrameCpuNs{0};  // the process's CPU time then (CLOCK_PROCESS_CPUTIME_ID)
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the record is shared between processes");

constexpr const char* kPresentProbeFile = "QORM_PRESENT_PROBE";
constexpr const char* kPresentProbeLit = "QORM_PRESENT_PROBE_LIT";
constexpr int kCursorPixels = 32 * 32;
