#include "tools/mkdemo/albumpics.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tools/mkdemo/eventscenes.h"
#include "tools/mkdemo/look.h"
#include "tools/mkdemo/picfiles.h"

namespace mkdemo {

namespace {

constexpr int kFirst = 500, kCount = kEventScenes;

enum class Format { kJpeg, kPng, kBmp };

struct Event {
  int width, height;
  Format format;
  int entry;  // the album entry that lists it
};

// bg500 .. bg513.
constexpr Event kEvents[kCount] = {
    {640, 480, Format::kJpeg, 0}, {640, 480, Format::kJpeg, 0}, {640, 480, Format::kPng, 0},
    {960, 720, Format::kJpeg, 1}, {640, 480, Format::kBmp, 2},  {640, 960, Format::kPng, 2},
    {640, 480, Format::kJpeg, 3}, {640, 480, Format::kPng, 3},  {640, 480, Format::kJpeg, 4},
    {640, 480, Format::kJpeg, 5}, {640, 480, Format::kPng, 6},  {640, 480, Format::kJpeg, 7},
    {640, 480, Format::kJpeg, 8}, {640, 480, Format::kBmp, 9},
};

struct Box {
  float x, y, w, h;
  bool Meets(const Box& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// What the adventure lays over a 640 x 480 picture (forms/SubWinUnit.form): the message window, the date and clock
// plates in the top corners and the place plate below the date.
constexpr Box kOverPicture[] = {{27, 313, 587, 147}, {0, 0, 83, 40}, {559, 0, 81, 26}, {65, 65, 120, 32}};

// An event's caption, 18 pixels high, centred along the top of the first screen of the picture (its top left 640 x
// 480, where the story and the album show it first; a larger picture scrolls on from there) where no window of the
// adventure covers it. Throws when it would meet one.
void EventCaption(Picture& picture, const Style& style, const std::string& text) {
  constexpr int kPixels = 18;
  const auto width = static_cast<float>(Mask::TextWidth(text, kPixels));
  const Box box{(640 - width) / 2, 18, width, kPixels};
  for (const Box& over : kOverPicture)
    if (box.Meets(over)) throw std::runtime_error("the event caption \"" + text + "\" lies under a window of the adventure");
  Caption(picture, style, text, box.x, box.y, kPixels, Solid(style.Colour("cream")));
}

const std::string& CaptionText(const Style& style, int n) { return style.Label("album.event" + std::to_string(n)); }

// The caption of event n (0 .. kCount - 1). Throws when another event picture carries the same words: each moment
// of the album has its own.
const std::string& OwnCaption(const Style& style, int n) {
  const std::string& text = CaptionText(style, n);
  for (int other = 0; other < kCount; ++other)
    if (other != n && CaptionText(style, other) == text)
      throw std::runtime_error("the event pictures bg" + std::to_string(kFirst + std::min(n, other)) + " and bg" +
                               std::to_string(kFirst + std::max(n, other)) + " carry the same caption \"" + text +
                               "\"");
  return text;
}

// The event's scene over the whole picture, and on a picture of a screen or more its caption along the top (a
// thumbnail has none).
void Scene(Picture& picture, const Style& style, int number) {
  const int n = number - kFirst;
  EventScene(picture, style, n);
  if (picture.Width() >= 640 && picture.Height() >= 480) EventCaption(picture, style, OwnCaption(style, n));
}

std::string EventFile(const Style& style, int number) {
  const Event& e = kEvents[number - kFirst];
  Picture picture(e.width, e.height, false);
  Scene(picture, style, number);
  switch (e.format) {
    case Format::kJpeg: return JpegFile(picture, 88);
    case Format::kPng: return PngFile(picture, false);
    case Format::kBmp: return BmpFile(picture);
  }
  return {};
}

const char* Extension(Format f) { return f == Format::kJpeg ? ".jpg" : f == Format::kPng ? ".png" : ".bmp"; }

std::string Thumbnail(const Style& style, int entry) {
  for (int i = 0; i < kCount; ++i)
    if (kEvents[i].entry == entry) {
      Picture picture(106, 80, false);
      Scene(picture, style, kFirst + i);
      return BmpFile(picture);
    }
  return {};
}

std::string Table() {
  std::string text = "Album,#Entry,#1,#2,#3,#4,#5,#6,#7,#8,!\r\n";
  for (int entry = 0; entry < 10; ++entry) {
    text += "#," + std::to_string(entry);
    for (int i = 0; i < kCount; ++i)
      if (kEvents[i].entry == entry) text += "," + std::to_string(kFirst + i);
    text += ",0\r\n";
  }
  return text + "!\r\n";
}

std::string Background(const Style& style) {
  Picture picture(640, 480, false);
  NightSky(picture, style, 61);
  ScreenTitle(picture, style, style.Label("album.title"), "ALBUM", 40, 22);
  GlassPanel(picture, style, 27, 63, 586, 362, 10);
  Mask cells = picture.NewMask();
  for (int t = 0; t < 20; ++t) cells.Rect(39 + 114 * static_cast<float>(t % 5), 73 + 88 * static_cast<float>(t / 5), 106, 80, 4);
  picture.Fill(cells, Vertical(style.Colour("night"), style.Colour("indigo"), 73, 425), 0.7f);
  Caption(picture, style, style.Label("album.hint"), 40, 446, 13, Solid(style.Colour("mist")));
  return JpegFile(picture, 92);
}

std::string Light(const Style& style) {
  Picture picture(106, 240, true);
  for (int b = 0; b < 3; ++b) {
    const float y = 80.0f * static_cast<float>(b);
    Mask rim = picture.NewMask();
    rim.Rect(1, y + 1, 104, 78, 4);
    Mask inner = picture.NewMask();
    inner.Rect(3, y + 3, 100, 74, 3);
    rim.Subtract(inner);
    Mask glow = picture.NewMask();
    glow.CopyFrom(rim);
    glow.Blur(2);
    picture.Fill(glow, Solid(style.Colour("gold")), 0.5f + 0.2f * static_cast<float>(b), Blend::kAdd);
    picture.Fill(rim, Solid(style.Colour("gold")));
  }
  return PngFile(picture, true);
}

}  // namespace

void AddAlbumPictures(const Context& context, std::vector<Asset>& assets) {
  const Style& style = context.style;
  assets.push_back({"AlbumTbl.csv", Place::kMain, [] { return Table(); }});
  assets.push_back({"AlbumBG1.jpg", Place::kMain, [&style] { return Background(style); }});
  assets.push_back({"AlbumHikari.png", Place::kMain, [&style] { return Light(style); }});
  for (int p = 1; p <= 3; ++p)
    assets.push_back({"AlbumP" + std::to_string(p) + ".png", Place::kMain, [&style, p] {
                        return LabelButton(style, 46, 28, {ButtonState::kNormal, ButtonState::kFocus, ButtonState::kSelected},
                                           std::to_string(p), 14);
                      }});
  for (int entry = 0; entry < 10; ++entry) {
    char name[16];
    std::snprintf(name, sizeof name, "AlbumEv%02d.bmp", entry);
    assets.push_back({name, Place::kMain, [&style, entry] { return Thumbnail(style, entry); }});
  }
  for (int i = 0; i < kCount; ++i)
    assets.push_back({"bg" + std::to_string(kFirst + i) + Extension(kEvents[i].format), Place::kSet,
                      [&style, i] { return EventFile(style, kFirst + i); }, "EvBG"});
}

}  // namespace mkdemo
