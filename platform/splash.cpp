#include "platform/splash.h"

#include <SDL.h>

namespace platform::splash {

namespace {

Uint32 SdlFormat(video::PixelLayout layout) {
  switch (layout) {
    case video::PixelLayout::Bgrx32: return SDL_PIXELFORMAT_RGB888;
    case video::PixelLayout::Bgr24: return SDL_PIXELFORMAT_BGR24;
    case video::PixelLayout::Rgb565: return SDL_PIXELFORMAT_RGB565;
  }
  return SDL_PIXELFORMAT_UNKNOWN;
}

// The window's pixels, made without the texture that SDL would otherwise back them with on an accelerated renderer.
SDL_Surface* PlainWindowSurface(SDL_Window* window) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  return surface;
}

// A copy of `picture` in the pixel format of `target`; null when it cannot be read.
SDL_Surface* CopyFor(const video::Picture& picture, const SDL_Surface& target) {
  const video::Mode& m = picture.mode;
  SDL_Surface* view = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(picture.pixels), m.width, m.height,
                                                         0, static_cast<int>(picture.pitch), SdlFormat(m.layout));
  if (view == nullptr) return nullptr;
  SDL_Surface* copy = SDL_ConvertSurface(view, target.format, 0);
  SDL_FreeSurface(view);
  return copy;
}

}  // namespace

std::unique_ptr<Splash> Splash::Create(const video::Picture* picture, std::uint32_t fill, std::string* error) {
  std::unique_ptr<Splash> s(new Splash());
  auto fail = [&](const char* what) -> std::unique_ptr<Splash> {
    if (error != nullptr) *error = std::string(what) + ": " + SDL_GetError();
    return nullptr;
  };
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    SDL_SetError("SDL video is not initialised");
    return fail("splash");
  }
  s->fill_ = fill;
  s->window_ = SDL_CreateWindow("Splash", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kSplashWidth, kSplashHeight,
                                SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
  if (s->window_ == nullptr) return fail("splash window");
  const SDL_Surface* target = PlainWindowSurface(s->window_);
  if (target == nullptr) return fail("splash surface");
  if (picture != nullptr && video::IsValid(*picture)) s->picture_ = CopyFor(*picture, *target);
  s->Redraw();
  return s;
}

Splash::~Splash() {
  if (picture_ != nullptr) SDL_FreeSurface(picture_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

void Splash::Redraw() {
  SDL_Surface* target = SDL_GetWindowSurface(window_);
  if (target == nullptr) return;
  SDL_FillRect(target, nullptr,
               SDL_MapRGB(target->format, static_cast<Uint8>(fill_ >> 16), static_cast<Uint8>(fill_ >> 8),
                          static_cast<Uint8>(fill_)));
  if (picture_ != nullptr) SDL_BlitScaled(picture_, nullptr, target, nullptr);
  SDL_UpdateWindowSurface(window_);
}

}  // namespace platform::splash
