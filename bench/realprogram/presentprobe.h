// The record the present probe keeps in a shared file while the game runs, and the real-program benchmark reads.
//
// The probe is a small library preloaded into the game (LD_PRELOAD): it stands in front of SDL's SDL_RenderPresent,
// SDL_UpdateWindowSurfaceRects (where the game hands the window only the bands that changed) and SDL_UpdateTexture
// and calls them on. QORM_PRESENT_PROBE names the record's file, which the benchmark made
// with the record's size. With QORM_PRESENT_PROBE_LIT set, the probe also looks at what is uploaded to the game's
// streaming texture until the first frame that lights more pixels than the 32 x 32 cursor could: the first picture
// of the title's fade-in on a game folder that plays no opening movie.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct PresentProbeRecord {
  static constexpr std::size_t kTimes = 4096;
  std::atomic<std::uint64_t> presents{0};
  std::atomic<std::int64_t> presentNs[kTimes] = {};  // CLOCK_MONOTONIC of present n at n % kTimes
  std::atomic<std::int64_t> litFrameNs{0};     // CLOCK_MONOTONIC, when the first lit frame's present returned
  std::atomic<std::int64_t> litFrameCpuNs{0};  // the process's CPU time then (CLOCK_PROCESS_CPUTIME_ID)
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the record is shared between processes");

constexpr const char* kPresentProbeFile = "QORM_PRESENT_PROBE";
constexpr const char* kPresentProbeLit = "QORM_PRESENT_PROBE_LIT";
constexpr int kCursorPixels = 32 * 32;
