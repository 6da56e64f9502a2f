// The present probe (see presentprobe.h): counts the game's presents and finds its first lit frame, from inside the
// process but without changing what it does.
#include "presentprobe.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace {

std::int64_t Now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

PresentProbeRecord* OpenRecord() {
  const char* path = std::getenv(kPresentProbeFile);
  if (path == nullptr) return nullptr;
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  void* at = mmap(nullptr, sizeof(PresentProbeRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return at == MAP_FAILED ? nullptr : static_cast<PresentProbeRecord*>(at);
}

PresentProbeRecord* const record = OpenRecord();
// Looking for the first lit frame; the pixels lit by the uploads since the last present, and the box they changed
// (main thread only).
std::atomic<bool> watching{std::getenv(kPresentProbeLit) != nullptr};
int litSincePresent = 0;
PictureBox changedSincePresent;

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Lit pixels of a 32-bit upload, counted only as far as it takes to tell that it is more than the cursor.
int LitPixels(const SDL_Rect& r, const void* pixels, int pitch) {
  int lit = 0;
  for (int y = 0; y < r.h && lit <= kCursorPixels; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = 0; x < r.w; ++x)
      if ((row[4 * x] | row[4 * x + 1] | row[4 * x + 2]) != 0) ++lit;
  }
  return lit;
}

void CountUpload(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
  Uint32 format = 0;
  int access = 0, w = 0, h = 0;
  if (SDL_QueryTexture(texture, &format, &access, &w, &h) != 0 || access != SDL_TEXTUREACCESS_STREAMING) return;
  const SDL_Rect r = rect != nullptr ? *rect : SDL_Rect{0, 0, w, h};
  changedSincePresent.Add({r.x, r.y, r.x + r.w, r.y + r.h});
  if (watching.load(std::memory_order_relaxed) && pixels != nullptr && SDL_BYTESPERPIXEL(format) == 4)
    litSincePresent += LitPixels(r, pixels, pitch);
}

// A picture that reached the window: the whole window through the renderer, or the bands that changed.
void Presented() {
  if (record == nullptr) return;
  const std::int64_t now = Now(CLOCK_MONOTONIC);
  if (watching.load(std::memory_order_relaxed)) {
    if (litSincePresent > kCursorPixels) {
      record->litFrameCpuNs.store(Now(CLOCK_PROCESS_CPUTIME_ID));
      record->litFrameNs.store(now);
      watching.store(false);
    }
    litSincePresent = 0;
  }
  const std::uint64_t n = record->presents.load(std::memory_order_relaxed);
  record->presentNs[n % PresentProbeRecord::kTimes].store(now, std::memory_order_relaxed);
  record->changed[n % PresentProbeRecord::kTimes].store(std::exchange(changedSincePresent, {}).Pack(),
                                                         std::memory_order_relaxed);
  record->presents.store(n + 1, std::memory_order_release);
}

}  // namespace

extern "C" {

int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
  static const auto next = Next<int (*)(SDL_Texture*, const SDL_Rect*, const void*, int)>("SDL_UpdateTexture");
  if (record != nullptr) CountUpload(texture, rect, pixels, pitch);
  return next(texture, rect, pixels, pitch);
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
  static const auto next = Next<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
  next(renderer);
  Presented();
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
  static const auto next = Next<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
  const int result = next(window, rects, count);
  Presented();
  return result;
}

}  // extern "C"
