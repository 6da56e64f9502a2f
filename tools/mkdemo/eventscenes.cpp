#include "tools/mkdemo/eventscenes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

#include "tools/mkdemo/look.h"

namespace mkdemo {

namespace {

constexpr float kUnits = 640;  // the width of every scene in its own units

// A coverage mask whose shapes are placed in units; the picture's scale turns them into pixels.
class Shape {
public:
  Shape(const Picture& picture, float scale) : mask_(picture.NewMask()), k_(scale) {}
  const Mask& Coverage() const { return mask_; }

  Shape& Rect(float x, float y, float w, float h, float radius = 0) {
    mask_.Rect(x * k_, y * k_, w * k_, h * k_, radius * k_);
    return *this;
  }
  Shape& Ellipse(float cx, float cy, float rx, float ry) {
    mask_.Ellipse(cx * k_, cy * k_, rx * k_, ry * k_);
    return *this;
  }
  Shape& Ring(float cx, float cy, float r, float width) {
    mask_.Ring(cx * k_, cy * k_, r * k_, width * k_);
    return *this;
  }
  Shape& Polygon(std::initializer_list<float> xy) {
    std::vector<float> pixels;
    for (float v : xy) pixels.push_back(v * k_);
    mask_.Polygon(pixels.data(), static_cast<int>(pixels.size() / 2));
    return *this;
  }
  Shape& Below(const std::function<float(float)>& top, float bottom) {
    mask_.Below([&](float x) { return top(x / k_) * k_; }, bottom * k_);
    return *this;
  }
  Shape& Line(float x0, float y0, float x1, float y1, float width) {
    mask_.Line(x0 * k_, y0 * k_, x1 * k_, y1 * k_, std::max(0.8f, width * k_));
    return *this;
  }
  Shape& Blur(float units) {
    mask_.Blur(units <= 0 ? 0 : std::max(1, static_cast<int>(std::lround(units * k_))));
    return *this;
  }
  Shape& CopyFrom(const Shape& other) {
    mask_.CopyFrom(other.mask_);
    return *this;
  }
  Shape& Subtract(const Shape& other) {
    mask_.Subtract(other.mask_);
    return *this;
  }

private:
  Mask mask_;
  float k_;
};

// A scene being drawn: the picture, the style, the scale (pixels per unit) and the height in units.
struct Sketch {
  Picture& picture;
  const Style& style;
  float k, height;

  Shape New() const { return Shape(picture, k); }
  Rgb C(const char* name) const { return style.Colour(name); }
  Paint Units(Paint paint) const {
    return [paint = std::move(paint), k = k](float x, float y) { return paint(x / k, y / k); };
  }
  void Fill(const Shape& shape, Paint paint, float opacity = 1, Blend blend = Blend::kOver) {
    picture.Fill(shape.Coverage(), Units(std::move(paint)), opacity, blend);
  }
  void Fill(Paint paint) { picture.Fill(Units(std::move(paint))); }
  // A shape's own glow: the shape blurred by `radius` units and added as light.
  void Glow(const Shape& shape, float radius, Rgb colour, float opacity) {
    Shape glow = New();
    glow.CopyFrom(shape).Blur(radius);
    Fill(glow, Solid(colour), opacity, Blend::kAdd);
  }
  void Stars(std::uint32_t seed, int count, float x, float y, float w, float h) {
    mkdemo::Stars(picture, style, seed, std::max(4, static_cast<int>(count * k * k)), x * k, y * k, w * k, h * k);
  }
  void Moon(float cx, float cy, float r) { mkdemo::Moon(picture, style, cx * k, cy * k, r * k); }
};

// ---- Pieces that several scenes share

// A round moon with its halo and faint seas.
void FullMoon(Sketch& s, float cx, float cy, float r) {
  Shape halo = s.New();
  halo.Ellipse(cx, cy, r * 2.4f, r * 2.4f).Blur(r);
  s.Fill(halo, Solid(s.C("gold")), 0.3f, Blend::kAdd);
  Shape disc = s.New(), seas = s.New();
  disc.Ellipse(cx, cy, r, r);
  seas.Ellipse(cx - r * 0.3f, cy - r * 0.2f, r * 0.32f, r * 0.24f).Ellipse(cx + r * 0.25f, cy + r * 0.3f, r * 0.22f, r * 0.18f);
  seas.Blur(r * 0.08f);
  s.Fill(disc, Radial(s.C("cream"), Mix(s.C("cream"), s.C("gold"), 0.6f), cx - r * 0.3f, cy - r * 0.3f, r * 1.4f));
  s.Fill(seas, Solid(s.C("lavender")), 0.3f);
}

// A shooting star from its head (x, y) back along `angle` (radians, toward the tail), its tail fading in thirds.
void ShootingStar(Sketch& s, float x, float y, float length, float angle, float width) {
  const float dx = std::cos(angle), dy = std::sin(angle);
  const float fade[3] = {0.9f, 0.5f, 0.2f};
  for (int part = 0; part < 3; ++part) {
    const float from = length * part / 3, to = length * (part + 1) / 3;
    Shape tail = s.New();
    tail.Line(x + dx * from, y + dy * from, x + dx * to, y + dy * to, width * (1 - 0.25f * part));
    s.Fill(tail, Solid(s.C("cream")), fade[part], Blend::kAdd);
  }
  Shape head = s.New();
  head.Ellipse(x, y, width * 1.3f, width * 1.3f);
  s.Glow(head, width * 4, s.C("gold"), 0.8f);
  s.Fill(head, Solid(s.C("cream")));
}

// The milky way: a soft band across the sky from (x0, y0) to (x1, y1), dense with small stars.
void MilkyWay(Sketch& s, std::uint32_t seed, float x0, float y0, float x1, float y1, float width) {
  Shape band = s.New();
  band.Line(x0, y0, x1, y1, width).Blur(width * 0.5f);
  s.Fill(band, Solid(s.C("lavender")), 0.16f, Blend::kAdd);
  Shape core = s.New();
  core.Line(x0, y0, x1, y1, width * 0.3f).Blur(width * 0.3f);
  s.Fill(core, Solid(s.C("rose")), 0.08f, Blend::kAdd);
  Random random(seed);
  Shape dust = s.New();
  for (int i = 0; i < 260; ++i) {
    const float t = random.Unit(), off = (random.Unit() + random.Unit() - 1) * width * 0.6f;
    const float len = std::hypot(x1 - x0, y1 - y0), nx = -(y1 - y0) / len, ny = (x1 - x0) / len;
    dust.Ellipse(x0 + (x1 - x0) * t + nx * off, y0 + (y1 - y0) * t + ny * off, 0.7f, 0.7f);
  }
  s.Fill(dust, Solid(s.C("cream")), 0.6f);
}

// The corners darkened toward the edges (for depth, and for a light caption at the lower left).
void Vignette(Sketch& s, float strength) {
  Shape edge = s.New(), centre = s.New();
  edge.Rect(-50, -50, kUnits + 100, s.height + 100);
  centre.Ellipse(kUnits / 2, s.height / 2, kUnits * 0.55f, s.height * 0.52f);
  edge.Subtract(centre).Blur(60);
  s.Fill(edge, Solid(s.C("ink")), strength);
}

enum class Hair { kBob, kLong, kShort };

// A person standing (seen from in front or behind) with the feet on `ground`, `h` units tall.
void Person(Shape& shape, float x, float ground, float h, Hair hair, float stride = 0) {
  const float r = h * 0.085f, headY = ground - h + r * 1.05f;
  shape.Ellipse(x, headY, r, r * 1.08f);
  shape.Rect(x - r * 0.3f, headY + r * 0.8f, r * 0.6f, r * 0.7f);
  shape.Polygon({x - h * 0.12f, ground - h * 0.79f, x + h * 0.12f, ground - h * 0.79f, x + h * 0.1f, ground - h * 0.46f,
                 x - h * 0.1f, ground - h * 0.46f});
  const bool skirt = hair != Hair::kShort;
  if (skirt)
    shape.Polygon({x - h * 0.1f, ground - h * 0.48f, x + h * 0.1f, ground - h * 0.48f, x + h * 0.16f, ground - h * 0.28f,
                   x - h * 0.16f, ground - h * 0.28f});
  const float hip = ground - h * (skirt ? 0.3f : 0.46f), leg = h * (skirt ? 0.05f : 0.065f);
  shape.Line(x - h * 0.05f, hip, x - h * 0.05f - stride * h, ground - leg / 2, leg);
  shape.Line(x + h * 0.05f, hip, x + h * 0.05f + stride * h, ground - leg / 2, leg);
  shape.Line(x - h * 0.12f, ground - h * 0.76f, x - h * 0.15f - stride * h * 0.6f, ground - h * 0.5f, h * 0.045f);
  shape.Line(x + h * 0.12f, ground - h * 0.76f, x + h * 0.15f + stride * h * 0.6f, ground - h * 0.5f, h * 0.045f);
  switch (hair) {
    case Hair::kBob:
      shape.Ellipse(x, headY - r * 0.1f, r * 1.28f, r * 1.18f).Rect(x - r * 1.25f, headY, r * 2.5f, r * 0.95f, r * 0.3f);
      break;
    case Hair::kLong:
      shape.Ellipse(x, headY - r * 0.1f, r * 1.22f, r * 1.15f);
      shape.Polygon({x - r * 1.2f, headY, x + r * 1.2f, headY, x + r * 1.5f, ground - h * 0.5f, x - r * 1.5f,
                     ground - h * 0.5f});
      break;
    case Hair::kShort: shape.Ellipse(x, headY - r * 0.25f, r * 1.12f, r * 0.95f); break;
  }
}

// A person seated on a stool, seen from the side, facing right, hands forward at `handY`.
void SeatedPlayer(Shape& shape, float x, float seat, float h, Hair hair, float handX, float handY) {
  const float r = h * 0.085f, headY = seat - h * 0.55f;
  shape.Ellipse(x, headY, r, r * 1.08f);
  shape.Polygon({x - h * 0.08f, seat - h * 0.44f, x + h * 0.06f, seat - h * 0.44f, x + h * 0.08f, seat, x - h * 0.1f, seat});
  shape.Line(x, seat - h * 0.02f, x + h * 0.2f, seat, h * 0.07f).Line(x + h * 0.2f, seat, x + h * 0.2f, seat + h * 0.26f, h * 0.06f);
  shape.Line(x + h * 0.02f, seat - h * 0.4f, handX, handY, h * 0.045f);
  shape.Rect(x - h * 0.12f, seat + h * 0.02f, h * 0.2f, h * 0.05f).Line(x - h * 0.02f, seat, x - h * 0.02f, seat + h * 0.26f, h * 0.03f);
  if (hair == Hair::kLong)
    shape.Ellipse(x - r * 0.1f, headY - r * 0.1f, r * 1.2f, r * 1.15f)
        .Polygon({x - r * 1.3f, headY, x + r * 0.3f, headY, x - r * 0.2f, seat - h * 0.18f, x - r * 1.6f, seat - h * 0.18f});
  else
    shape.Ellipse(x - r * 0.1f, headY - r * 0.1f, r * 1.25f, r * 1.15f);
}

// A grand piano seen from the side, its keyboard at the left end (x, y), its lid raised; `size` 1 is 220 units long.
void GrandPiano(Shape& body, Shape& keys, float x, float y, float size) {
  const float u = size;
  body.Polygon({x, y, x + 170 * u, y, x + 205 * u, y + 6 * u, x + 220 * u, y + 20 * u, x + 212 * u, y + 32 * u, x, y + 32 * u});
  body.Polygon({x + 30 * u, y + 1, x + 212 * u, y - 6 * u, x + 206 * u, y - 14 * u, x + 36 * u, y - 52 * u});  // the lid
  body.Line(x + 60 * u, y, x + 70 * u, y - 42 * u, 2.5f * u);  // its prop
  for (float lx : {14.0f, 190.0f}) body.Line(x + lx * u, y + 30 * u, x + lx * u, y + 96 * u, 7 * u);
  body.Rect(x + 92 * u, y + 30 * u, 10 * u, 54 * u).Rect(x + 84 * u, y + 84 * u, 26 * u, 5 * u);  // the pedals
  body.Polygon({x + 8 * u, y, x + 30 * u, y, x + 20 * u, y - 30 * u, x - 2 * u, y - 30 * u});         // the music stand
  keys.Rect(x - 16 * u, y + 6 * u, 24 * u, 9 * u);
}

// An eighth note with its head at (x, y), `size` 1 about 30 units high.
void Note(Shape& shape, float x, float y, float size) {
  shape.Ellipse(x, y, 6.5f * size, 4.8f * size);
  shape.Line(x + 5.8f * size, y - 1, x + 5.8f * size, y - 26 * size, 2 * size);
  shape.Line(x + 5.8f * size, y - 26 * size, x + 13 * size, y - 15 * size, 2.4f * size);
}

// An acoustic guitar held across the body: its body at (x, y), its neck toward the upper left.
void Guitar(Shape& shape, float x, float y, float size) {
  shape.Ellipse(x, y, 17 * size, 14 * size).Ellipse(x - 14 * size, y - 7 * size, 13 * size, 11 * size);
  shape.Line(x - 20 * size, y - 10 * size, x - 62 * size, y - 34 * size, 5 * size);
  shape.Line(x - 62 * size, y - 34 * size, x - 70 * size, y - 39 * size, 7 * size);
}

// Paper lanterns, warm and pink in turn, on a rope that sags from (x0, y0) to (x1, y1); `lit` 0..1 is their light.
void LanternString(Sketch& s, float x0, float y0, float x1, float y1, float sag, int count, float lit) {
  Shape rope = s.New(), warm = s.New(), pink = s.New();
  const auto at = [&](float t) {
    return std::pair<float, float>{x0 + (x1 - x0) * t, y0 + (y1 - y0) * t + sag * 4 * t * (1 - t)};
  };
  for (int i = 0; i < 24; ++i) {
    const auto [ax, ay] = at(i / 24.0f);
    const auto [bx, by] = at((i + 1) / 24.0f);
    rope.Line(ax, ay, bx, by, 1.2f);
  }
  for (int i = 1; i <= count; ++i) {
    const auto [lx, ly] = at(i / (count + 1.0f));
    (i % 2 ? warm : pink).Ellipse(lx, ly + 9, 6, 8);
  }
  s.Fill(rope, Solid(s.C("ink")), 0.8f);
  s.Glow(warm, 10, s.C("amber"), 0.5f * lit);
  s.Glow(pink, 10, s.C("rose"), 0.4f * lit);
  s.Fill(warm, Vertical(Mix(s.C("cream"), s.C("gold"), 1 - lit * 0.5f), s.C("amber"), y0 - 10, y1 + sag + 20));
  s.Fill(pink, Solid(Mix(s.C("rose"), s.C("cream"), 0.3f * lit)));
}

// ---- The scenes

// 500: last summer's festival seen from below the hill: the lit stage on the top, lanterns down the slope, the
// crowd, and shooting stars.
void HillFestival(Sketch& s) {
  NightSky(s.picture, s.style, 500);
  for (int i = 0; i < 4; ++i) ShootingStar(s, 200 + 110 * i, 70 + 26 * (i % 3), 90 + 20 * (i % 2), 3.55f, 1.6f);
  Shape far = s.New();
  far.Below([](float x) { return 318 + 12 * std::sin(x / 70) + 6 * std::sin(x / 23); }, s.height);
  s.Fill(far, Solid(Mix(s.C("violet"), s.C("indigo"), 0.55f)));
  Shape hill = s.New();
  hill.Below([](float x) { return 360 - 120 * std::exp(-(x - 430) * (x - 430) / 40000.0f) + 3 * std::sin(x / 13); }, s.height);
  s.Fill(hill, Vertical(s.C("indigo"), s.C("night"), 240, 480));
  Shape stage = s.New(), roof = s.New();
  stage.Rect(392, 214, 76, 30);
  roof.Polygon({384, 216, 476, 216, 430, 190});
  Shape light = s.New();
  light.Ellipse(430, 226, 70, 40);
  s.Fill(light.Blur(24), Solid(s.C("amber")), 0.6f, Blend::kAdd);
  s.Fill(stage, Vertical(s.C("gold"), s.C("amber"), 214, 244));
  s.Fill(roof, Solid(Mix(s.C("rose"), s.C("violet"), 0.4f)));
  LanternString(s, 392, 218, 250, 300, 24, 6, 1);
  LanternString(s, 468, 218, 620, 296, 24, 6, 1);
  Shape crowd = s.New();
  Random random(501);
  for (float x = -10; x < kUnits + 10; x += random.Range(16, 26)) {
    const float y = 420 + random.Range(-8, 8);
    crowd.Ellipse(x, y, 8, 9).Rect(x - 13, y + 6, 26, 80, 8);
  }
  crowd.Below([](float x) { return 446 + 4 * std::sin(x / 9); }, s.height);
  s.Glow(crowd, 3, s.C("amber"), 0.25f);
  s.Fill(crowd, Solid(s.C("ink")));
}

// The music room's back wall in a light, with a tall window of four panes from x to x + w, its sky running from
// `skyTop` to `skyLow`.
void MusicRoomWall(Sketch& s, Rgb wall, Rgb skyTop, Rgb skyLow, float x, float w) {
  s.Fill(Vertical(wall, Mix(wall, s.C("violet"), 0.35f), 0, 380));
  Shape window = s.New(), frame = s.New();
  window.Rect(x, 50, w, 250);
  frame.CopyFrom(window);
  s.Fill(window, Vertical(skyTop, skyLow, 50, 300));
  Shape panes = s.New();
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 2; ++r) panes.Rect(x + 8 + c * (w / 2 - 4), 58 + r * 121, w / 2 - 12, 113);
  frame.Subtract(panes);
  s.Fill(frame, Solid(Mix(s.C("cream"), wall, 0.4f)));
}

// The floor of a room from `top` down, darker toward the viewer.
void RoomFloor(Sketch& s, float top, Rgb near, Rgb far) {
  Shape floor = s.New();
  floor.Rect(0, top, kUnits, s.height - top);
  s.Fill(floor, Vertical(far, near, top, s.height));
}

// 501: after school, Kanade at the grand piano in the warm light of the window.
void PianoAfterSchool(Sketch& s) {
  const Rgb wall = Mix(Mix(s.C("cream"), s.C("amber"), 0.35f), s.C("rose"), 0.15f);
  MusicRoomWall(s, wall, Mix(s.C("rose"), s.C("violet"), 0.2f), Mix(s.C("gold"), s.C("cream"), 0.3f), 360, 230);
  Shape sun = s.New();
  sun.Ellipse(430, 262, 30, 30);
  s.Glow(sun, 30, s.C("gold"), 0.6f);
  // The blackboard with a staff and a few notes.
  Shape board = s.New(), lines = s.New(), notes = s.New();
  board.Rect(34, 76, 270, 130, 3);
  for (int i = 0; i < 5; ++i) lines.Rect(50, 112 + 12 * i, 238, 1.4f);
  for (int i = 0; i < 5; ++i) Note(notes, 90 + 44 * i, 148 - 6 * (i % 3), 0.75f);
  s.Fill(board, Solid(Mix(s.C("teal"), s.C("night"), 0.7f)));
  s.Fill(lines, Solid(s.C("cream")), 0.55f);
  s.Fill(notes, Solid(s.C("cream")), 0.75f);
  RoomFloor(s, 380, Mix(s.C("violet"), s.C("night"), 0.5f), Mix(s.C("amber"), s.C("violet"), 0.5f));
  // The light of the window falling across the room, with dust in it.
  Shape beam = s.New();
  beam.Polygon({370, 300, 590, 300, 360, 480, 60, 480});
  s.Fill(beam.Blur(14), Solid(s.C("gold")), 0.22f, Blend::kAdd);
  Shape dust = s.New();
  Random random(501);
  for (int i = 0; i < 40; ++i) dust.Ellipse(random.Range(200, 560), random.Range(120, 400), 1.2f, 1.2f);
  s.Fill(dust, Solid(s.C("cream")), 0.7f, Blend::kAdd);
  Shape piano = s.New(), keys = s.New(), player = s.New();
  GrandPiano(piano, keys, 230, 318, 1.25f);
  SeatedPlayer(player, 176, 352, 150, Hair::kLong, 212, 328);
  Shape rim = s.New();
  rim.CopyFrom(piano).Blur(3);
  s.Fill(rim, Solid(s.C("gold")), 0.5f, Blend::kAdd);
  s.Fill(piano, Vertical(Mix(s.C("violet"), s.C("ink"), 0.55f), s.C("ink"), 230, 430));
  s.Fill(keys, Solid(s.C("cream")));
  s.Fill(player, Solid(Mix(s.C("indigo"), s.C("ink"), 0.5f)));
  Vignette(s, 0.55f);
}

// 502: the first time the three played together: their shapes against the bright windows, notes rising.
void FirstEnsemble(Sketch& s) {
  s.Fill(Vertical(Mix(s.C("lavender"), s.C("cream"), 0.3f), Mix(s.C("lavender"), s.C("violet"), 0.4f), 0, 380));
  Shape windows = s.New(), frames = s.New();
  for (int i = 0; i < 3; ++i) windows.Rect(40 + 200 * i, 40, 160, 270);
  frames.CopyFrom(windows);
  Shape panes = s.New();
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 2; ++c) panes.Rect(48 + 200 * i + c * 76, 48, 68, 254);
  frames.Subtract(panes);
  s.Fill(windows, Vertical(Mix(s.C("teal"), s.C("lavender"), 0.5f), s.C("cream"), 40, 310));
  Shape clouds = s.New();
  clouds.Ellipse(150, 120, 90, 16).Ellipse(420, 90, 110, 14).Ellipse(560, 170, 70, 12).Blur(8);
  s.Fill(clouds, Solid(s.C("cream")), 0.8f);
  s.Fill(frames, Solid(Mix(s.C("cream"), s.C("lavender"), 0.5f)));
  RoomFloor(s, 380, Mix(s.C("violet"), s.C("night"), 0.4f), Mix(s.C("lavender"), s.C("violet"), 0.6f));
  Shape glow = s.New();
  glow.Rect(0, 320, kUnits, 70).Blur(30);
  s.Fill(glow, Solid(s.C("cream")), 0.3f, Blend::kAdd);
  // Kanade at a keyboard on the left, Yui singing in the middle, the narrator with a guitar on the right.
  Shape band = s.New();
  band.Rect(70, 318, 130, 10, 2).Line(90, 326, 110, 420, 5).Line(180, 326, 160, 420, 5);
  SeatedPlayer(band, 96, 360, 150, Hair::kLong, 130, 320);
  Person(band, 320, 430, 230, Hair::kBob);
  band.Line(346, 252, 374, 198, 9).Ellipse(377, 192, 7, 8).Line(298, 252, 296, 300, 8);  // an arm raised
  band.Line(292, 300, 292, 430, 3).Ellipse(292, 292, 5, 7).Line(292, 430, 276, 436, 3).Line(292, 430, 308, 436, 3);
  Person(band, 500, 436, 220, Hair::kShort);
  Guitar(band, 506, 344, 1.3f);
  Shape rim = s.New();
  rim.CopyFrom(band).Blur(4);
  s.Fill(rim, Solid(s.C("cream")), 0.45f, Blend::kAdd);
  s.Fill(band, Solid(Mix(s.C("indigo"), s.C("ink"), 0.4f)));
  Shape notes = s.New();
  Random random(502);
  for (int i = 0; i < 9; ++i) Note(notes, random.Range(120, 600), random.Range(70, 240), random.Range(0.7f, 1.2f));
  s.Glow(notes, 6, s.C("gold"), 0.7f);
  s.Fill(notes, Solid(s.C("gold")));
  Vignette(s, 0.5f);
}

// The far bank of a river at night: hills and a row of houses with lit windows, standing on `bank`.
void NightTown(Sketch& s, std::uint32_t seed, float bank) {
  Shape hills = s.New();
  hills.Below([bank](float x) { return bank - 40 + 10 * std::sin(x / 53) + 6 * std::sin(x / 21 + 1); }, bank + 4);
  s.Fill(hills, Solid(Mix(s.C("violet"), s.C("indigo"), 0.6f)));
  Random random(seed);
  Shape houses = s.New(), windows = s.New();
  for (float x = -10; x < kUnits;) {
    const float w = random.Range(26, 50), h = random.Range(14, 34);
    houses.Rect(x, bank - h, w - 3, h + 4).Polygon({x - 3, bank - h + 1, x + w / 2, bank - h - random.Range(6, 14), x + w, bank - h + 1});
    for (float wy = bank - h + 4; wy < bank - 5; wy += 9)
      for (float wx = x + 4; wx < x + w - 8; wx += 8)
        if (random.Unit() < 0.35f) windows.Rect(wx, wy, 3.5f, 4);
    x += w;
  }
  s.Fill(houses, Solid(Mix(s.C("indigo"), s.C("night"), 0.5f)));
  s.Glow(windows, 3, s.C("amber"), 0.6f);
  s.Fill(windows, Solid(Mix(s.C("gold"), s.C("cream"), 0.4f)));
}

// The river by night: the sky with a full moon, the town on the far bank at `farBank`, the moon's light on the
// water below it, and the near bank from `nearBank` with its railing.
void RiverNight(Sketch& s, std::uint32_t seed, float moonX, float moonY, float moonR, float farBank, float nearBank,
                float spread, float light) {
  NightSky(s.picture, s.style, seed);
  FullMoon(s, moonX, moonY, moonR);
  NightTown(s, seed, farBank);
  Shape water = s.New();
  water.Rect(0, farBank, kUnits, nearBank - farBank);
  s.Fill(water, Vertical(Mix(s.C("indigo"), s.C("violet"), 0.3f), s.C("night"), farBank, nearBank));
  if (s.k >= 0.5f) {
    Glitter(s.picture, s.Units(Vertical(s.C("cream"), s.C("gold"), farBank, nearBank)), seed + 1, moonX * s.k,
            farBank * s.k, nearBank * s.k, spread * s.k, light);
  } else {
    Shape path = s.New();  // too small for single strokes of light: their soft trace
    path.Polygon({moonX - spread * 0.3f, farBank, moonX + spread * 0.3f, farBank, moonX + spread * 1.2f, nearBank,
                  moonX - spread * 1.2f, nearBank});
    s.Fill(path.Blur(spread * 0.6f), Solid(s.C("gold")), light * 0.6f, Blend::kAdd);
  }
  Shape bank = s.New();
  bank.Rect(0, nearBank, kUnits, s.height - nearBank);
  s.Fill(bank, Vertical(Mix(s.C("violet"), s.C("indigo"), 0.45f), s.C("night"), nearBank, s.height));
  Shape rail = s.New();
  for (float x = 14; x < kUnits; x += 60) rail.Rect(x, nearBank - 22, 5, 28);
  rail.Line(0, nearBank - 18, kUnits, nearBank - 18, 3.2f);
  s.Fill(rail, Solid(s.C("ink")));
}

// 503: the moon drawing a thin road on the river, and the two of them walking home on the near bank.
void MoonRoad(Sketch& s) {
  RiverNight(s, 503, 320, 110, 36, 262, 392, 8, 0.9f);
  Shape lamp = s.New(), head = s.New();
  lamp.Rect(96, 250, 6, 150).Line(99, 252, 116, 244, 3);
  head.Rect(108, 236, 18, 11, 4);
  s.Fill(lamp, Solid(s.C("ink")));
  s.Glow(head, 22, s.C("amber"), 0.7f);
  s.Fill(head, Solid(s.C("cream")));
  Shape pair = s.New();
  Person(pair, 430, 440, 86, Hair::kBob, 0.04f);
  Person(pair, 462, 442, 90, Hair::kLong, -0.03f);
  Shape rim = s.New();
  rim.CopyFrom(pair).Blur(2);
  s.Fill(rim, Solid(s.C("lavender")), 0.6f, Blend::kAdd);
  s.Fill(pair, Solid(s.C("ink")));
}

// 504: the promise: the two of them on the bank, little fingers linked, before a large rising moon.
void Promise(Sketch& s) {
  s.Fill(Vertical(s.C("night"), Mix(s.C("violet"), s.C("indigo"), 0.5f), 0, 400));
  s.Stars(504, 140, 0, 0, kUnits, 260);
  FullMoon(s, 320, 270, 130);
  Shape ground = s.New();
  ground.Below([](float x) { return 392 + 6 * std::sin(x / 40) + 3 * std::sin(x / 11); }, s.height);
  Random random(505);
  for (int i = 0; i < 60; ++i) {
    const float x = random.Range(0, kUnits), h = random.Range(14, 46);
    ground.Line(x, 400, x + random.Range(-8, 8), 400 - h, 1.6f);
  }
  Shape pair = s.New();
  Person(pair, 262, 404, 210, Hair::kLong);
  Person(pair, 380, 404, 196, Hair::kBob);
  pair.Line(286, 240, 318, 262, 9).Line(356, 246, 322, 262, 9).Ellipse(320, 262, 7, 6);  // the linked hands
  Shape rim = s.New();
  rim.CopyFrom(pair).Blur(3);
  s.Fill(rim, Solid(s.C("gold")), 0.55f, Blend::kAdd);
  s.Fill(pair, Solid(s.C("ink")));
  s.Fill(ground, Solid(s.C("ink")));
  Shape flies = s.New();
  for (int i = 0; i < 22; ++i) flies.Ellipse(random.Range(20, 620), random.Range(300, 440), 1.8f, 1.8f);
  s.Glow(flies, 5, s.C("gold"), 0.9f);
  s.Fill(flies, Solid(s.C("cream")));
}

// 505 (tall): the night before the festival: the clouds parting over the school, the milky way and an early
// shooting star above, the school with the music room's window lit below.
void SchoolUnderStars(Sketch& s) {
  const float h = s.height, school = h - 250;
  s.Fill(Vertical(s.C("night"), Mix(s.C("violet"), s.C("indigo"), 0.5f), 0, school));
  s.Stars(505, 420, 0, 0, kUnits, school - 120);
  MilkyWay(s, 506, 520, -20, 120, school - 160, 90);
  ShootingStar(s, 210, 170, 180, 5.9f, 2);
  Shape clouds = s.New();
  Random random(507);
  for (int i = 0; i < 14; ++i)
    clouds.Ellipse(random.Range(-60, 700), school - random.Range(60, 260), random.Range(80, 160), random.Range(16, 30));
  clouds.Blur(14);
  s.Fill(clouds, Vertical(Mix(s.C("lavender"), s.C("mist"), 0.5f), Mix(s.C("indigo"), s.C("night"), 0.4f), school - 300,
                          school - 40), 0.75f);
  // The school: the main building, the clock tower, rows of dark windows and one lit.
  Shape building = s.New(), windows = s.New(), lit = s.New(), clock = s.New();
  building.Rect(40, school + 60, 560, h - school).Rect(290, school, 60, 70).Polygon({270, school + 2, 370, school + 2, 320, school - 30});
  clock.Ellipse(320, school + 30, 14, 14);
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 12; ++col) {
      const float x = 60 + col * 45, y = school + 80 + row * 42;
      (row == 1 && col == 8 ? lit : windows).Rect(x, y, 30, 26, 2);
    }
  s.Fill(building, Vertical(Mix(s.C("indigo"), s.C("violet"), 0.3f), s.C("night"), school, h));
  Shape moonlit = s.New();  // the edges of the roofs in the light of the sky
  moonlit.Rect(40, school + 60, 560, 2.5f).Line(270, school + 2, 320, school - 30, 2).Line(320, school - 30, 370, school + 2, 2);
  s.Fill(moonlit, Solid(s.C("lavender")), 0.5f);
  s.Fill(windows, Solid(Mix(s.C("night"), s.C("lavender"), 0.12f)));
  s.Glow(lit, 16, s.C("amber"), 0.8f);
  s.Fill(lit, Solid(Mix(s.C("gold"), s.C("cream"), 0.3f)));
  s.Fill(clock, Solid(Mix(s.C("mist"), s.C("indigo"), 0.5f)));
  Shape trees = s.New();
  trees.Below([h](float x) { return h - 60 + 18 * std::sin(x / 23) + 10 * std::sin(x / 9); }, h);
  s.Fill(trees, Solid(s.C("ink")));
}

// 506: a wish on a falling star: a bright star across the sky and, close by, a girl with her hands together.
void Wish(Sketch& s) {
  NightSky(s.picture, s.style, 506);
  MilkyWay(s, 507, 80, -20, 520, 420, 110);
  ShootingStar(s, 150, 150, 330, -0.5f, 2.6f);
  Shape hill = s.New();
  hill.Below([](float x) { return 410 + 14 * std::sin(x / 80) + 4 * std::sin(x / 17); }, s.height);
  s.Fill(hill, Solid(s.C("night")));
  // Her profile, facing left and up: head, hair, shoulders, the hands together under the chin.
  Shape girl = s.New();
  girl.Ellipse(500, 266, 58, 56).Rect(468, 262, 90, 76, 18).Ellipse(468, 240, 38, 24);  // hair: a bob, the fringe
  girl.Ellipse(454, 288, 36, 44).Polygon({424, 282, 410, 300, 426, 304});               // face and nose
  girl.Ellipse(432, 318, 14, 11).Rect(466, 318, 32, 44);                                // chin, neck
  girl.Polygon({404, 480, 426, 376, 478, 352, 566, 366, 612, 480});                     // shoulders
  girl.Line(474, 424, 414, 364, 26).Ellipse(410, 350, 15, 22);                          // hands together
  Shape rim = s.New();
  rim.CopyFrom(girl).Blur(4);
  s.Fill(rim, Solid(s.C("lavender")), 0.75f, Blend::kAdd);
  s.Fill(girl, Solid(s.C("ink")));
}

// The festival on the hill: lanterns across the sky, stalls on both sides and the little stage; at dusk (507)
// under a violet and golden sky with the first stars, after dark under a night sky full of stars and the moon
// higher, every light of the festival brighter against it.
void Festival(Sketch& s, bool night) {
  s.Fill([&s, night](float, float y) {
    const Rgb top = night ? s.C("night") : Mix(s.C("violet"), s.C("indigo"), 0.4f);
    const Rgb mid = night ? Mix(s.C("indigo"), s.C("violet"), 0.25f) : Mix(s.C("rose"), s.C("violet"), 0.3f);
    const Rgb low = night ? Mix(s.C("violet"), s.C("amber"), 0.3f) : Mix(s.C("amber"), s.C("gold"), 0.4f);
    return y < 170 ? Mix(top, mid, y / 170) : Mix(mid, low, std::min(1.0f, (y - 170) / 150));
  });
  s.Stars(508, night ? 150 : 40, 0, 0, kUnits, night ? 240 : 110);
  if (night)
    FullMoon(s, 520, 64, 18);
  else
    s.Moon(110, 70, 16);
  Shape far = s.New();
  far.Below([](float x) { return 300 + 10 * std::sin(x / 60) + 5 * std::sin(x / 19); }, s.height);
  s.Fill(far, Solid(night ? Mix(s.C("indigo"), s.C("night"), 0.3f) : Mix(s.C("violet"), s.C("rose"), 0.25f)));
  Shape ground = s.New();
  ground.Below([](float x) { return 336 + 8 * std::sin(x / 90); }, s.height);
  s.Fill(ground, Vertical(night ? s.C("indigo") : Mix(s.C("violet"), s.C("indigo"), 0.5f), s.C("night"), 330, s.height));
  // The stage at the back, its banner.
  Shape stage = s.New(), banner = s.New();
  stage.Rect(260, 270, 120, 52).Rect(252, 262, 136, 10);
  banner.Rect(276, 280, 88, 16, 2);
  s.Fill(stage, Solid(Mix(s.C("indigo"), s.C("violet"), 0.4f)));
  s.Glow(banner, 8, s.C("gold"), night ? 0.8f : 0.5f);
  s.Fill(banner, Solid(s.C("cream")));
  // The stalls: counters under striped awnings, lit from inside.
  for (float x : {20.0f, 150.0f, 474.0f}) {
    Shape box = s.New(), awning = s.New(), stripes = s.New(), inside = s.New();
    box.Rect(x, 300, 130, 90);
    inside.Rect(x + 8, 324, 114, 36);
    awning.Polygon({x - 8, 316, x + 138, 316, x + 126, 290, x + 4, 290});
    for (float sx = x; sx < x + 130; sx += 26) stripes.Polygon({sx - 6, 316, sx + 7, 316, sx + 10, 290, sx, 290});
    s.Fill(box, Solid(Mix(s.C("indigo"), s.C("night"), 0.3f)));
    s.Glow(inside, 10, s.C("amber"), night ? 0.9f : 0.6f);
    s.Fill(inside, Vertical(s.C("gold"), s.C("amber"), 324, 360));
    s.Fill(awning, Solid(night ? Mix(s.C("cream"), s.C("amber"), 0.35f) : s.C("cream")));
    s.Fill(stripes, Solid(s.C("rose")));
  }
  const float lit = night ? 1.0f : 0.8f;
  LanternString(s, -10, 60, 330, 130, 50, 8, lit);
  LanternString(s, 330, 130, 650, 50, 50, 8, lit);
  Shape crowd = s.New();
  Random random(509);
  for (int i = 0; i < 14; ++i) Person(crowd, random.Range(300, 470), random.Range(376, 392), random.Range(54, 66),
                                      static_cast<Hair>(i % 3));
  s.Fill(crowd, Solid(s.C("ink")), 0.85f);
  Vignette(s, night ? 0.5f : 0.4f);
}

// 507: the festival on the hill at dusk.
void FestivalAtDusk(Sketch& s) { Festival(s, false); }

// 508: the lullaby in the music room at dusk: the piano in the shade and its melody flowing out of the window
// as waves on a staff.
void Lullaby(Sketch& s) {
  const Rgb wall = Mix(Mix(s.C("lavender"), s.C("teal"), 0.25f), s.C("indigo"), 0.35f);
  MusicRoomWall(s, wall, Mix(s.C("violet"), s.C("indigo"), 0.3f), Mix(s.C("rose"), s.C("amber"), 0.4f), 330, 260);
  Shape sea = s.New();
  sea.Rect(338, 250, 244, 50);
  s.Fill(sea, Vertical(Mix(s.C("teal"), s.C("violet"), 0.4f), s.C("indigo"), 250, 300));
  // Curtains lifting in the breeze.
  Shape curtains = s.New();
  curtains.Polygon({300, 40, 336, 40, 372, 180, 350, 310, 306, 312});
  curtains.Polygon({604, 40, 632, 40, 640, 312, 610, 312, 586, 170});
  s.Fill(curtains, [&s](float x, float) { return Mix(s.C("lavender"), s.C("violet"), 0.5f + 0.3f * std::sin(x / 5)); },
         0.85f);
  RoomFloor(s, 390, s.C("night"), Mix(s.C("indigo"), s.C("violet"), 0.4f));
  // The staff in waves from the piano to the window, with its notes.
  Shape staff = s.New(), notes = s.New();
  const auto wave = [](float x) { return 250 - (x - 60) * 0.28f + 20 * std::sin(x / 46); };
  for (int line = 0; line < 5; ++line)
    for (float x = 120; x < 470; x += 4) staff.Line(x, wave(x) + line * 9, x + 4, wave(x + 4) + line * 9, 1.3f);
  for (float x = 160; x < 460; x += 52) Note(notes, x, wave(x) + 18 - 9 * std::fmod(x / 52, 3.0f), 0.9f);
  s.Glow(staff, 5, s.C("teal"), 0.5f);
  s.Fill(staff, Solid(Mix(s.C("teal"), s.C("cream"), 0.5f)), 0.8f);
  s.Glow(notes, 6, s.C("gold"), 0.6f);
  s.Fill(notes, Solid(s.C("cream")));
  Shape piano = s.New(), keys = s.New(), player = s.New();
  GrandPiano(piano, keys, 80, 340, 1.15f);
  SeatedPlayer(player, 30, 372, 140, Hair::kLong, 66, 350);
  s.Fill(piano, Solid(s.C("ink")));
  s.Fill(keys, Solid(s.C("mist")));
  s.Fill(player, Solid(Mix(s.C("ink"), s.C("indigo"), 0.4f)));
  Vignette(s, 0.5f);
}

// 509: the three of them on the stage on the hill at night, in the spotlights, the crowd's lights before them.
void StageAtNight(Sketch& s) {
  NightSky(s.picture, s.style, 509);
  MilkyWay(s, 510, 40, 10, 620, 150, 80);
  Shape hill = s.New();
  hill.Below([](float x) { return 330 + 6 * std::sin(x / 70); }, s.height);
  s.Fill(hill, Solid(s.C("night")));
  Shape truss = s.New(), floor = s.New();
  truss.Line(150, 130, 150, 330, 5).Line(490, 130, 490, 330, 5).Line(146, 132, 494, 132, 6);
  floor.Rect(130, 318, 380, 26);
  s.Fill(floor, Vertical(Mix(s.C("violet"), s.C("rose"), 0.2f), s.C("indigo"), 318, 344));
  // Beams from the truss onto the three.
  const char* const kBeams[] = {"rose", "gold", "teal"};
  for (int i = 0; i < 3; ++i) {
    Shape beam = s.New();
    const float from = 200 + 120 * i, to = 230 + 90 * i;
    beam.Polygon({from - 6, 136, from + 6, 136, to + 46, 330, to - 46, 330}).Blur(6);
    s.Fill(beam, Solid(s.C(kBeams[i])), 0.3f, Blend::kAdd);
  }
  s.Fill(truss, Solid(s.C("ink")));
  Shape band = s.New();
  band.Rect(196, 262, 70, 8, 2).Line(206, 268, 214, 322, 4).Line(256, 268, 248, 322, 4);
  Person(band, 226, 322, 110, Hair::kLong);
  Person(band, 320, 322, 120, Hair::kBob);
  band.Line(332, 232, 346, 212, 6).Line(320, 240, 316, 322, 2).Ellipse(316, 236, 3, 4);
  Person(band, 412, 322, 118, Hair::kShort);
  Guitar(band, 416, 274, 0.75f);
  Shape rim = s.New();
  rim.CopyFrom(band).Blur(3);
  s.Fill(rim, Solid(s.C("cream")), 0.55f, Blend::kAdd);
  s.Fill(band, Solid(s.C("ink")));
  // The crowd in front, with their lights raised.
  Shape crowd = s.New(), lights = s.New();
  Random random(511);
  for (float x = -10; x < kUnits + 10; x += random.Range(20, 30)) {
    const float y = 400 + random.Range(-10, 10);
    crowd.Ellipse(x, y, 11, 12).Rect(x - 17, y + 8, 34, 100, 10);
    if (random.Unit() < 0.5f) {
      const float hx = x + random.Range(-6, 12), hy = y - random.Range(30, 50);
      crowd.Line(x + 8, y + 12, hx, hy + 14, 6);
      lights.Line(hx, hy + 12, hx + random.Range(-4, 4), hy - 8, 3);
    }
  }
  s.Fill(crowd, Solid(s.C("ink")));
  s.Glow(lights, 6, s.C("rose"), 0.7f);
  s.Fill(lights, Solid(Mix(s.C("rose"), s.C("cream"), 0.5f)));
}

// 510: the parade under the moon: the three walking along the river with their music bouncing ahead of them.
void Parade(Sketch& s) {
  RiverNight(s, 510, 110, 90, 30, 250, 360, 12, 0.6f);
  Shape three = s.New();
  Person(three, 270, 440, 130, Hair::kLong, 0.08f);
  Person(three, 370, 444, 126, Hair::kBob, -0.09f);
  Person(three, 470, 442, 140, Hair::kShort, 0.07f);
  Shape rim = s.New();
  rim.CopyFrom(three).Blur(2);
  s.Fill(rim, Solid(s.C("lavender")), 0.6f, Blend::kAdd);
  s.Fill(three, Solid(s.C("ink")));
  const char* const kColours[] = {"gold", "rose", "teal", "cream"};
  for (int i = 0; i < 11; ++i) {
    Shape note = s.New();
    const float x = 180 + 40 * i, y = 250 - 40 * std::abs(std::sin(i * 0.9f));
    Note(note, x, y, 0.8f + 0.05f * (i % 3));
    s.Glow(note, 5, s.C(kColours[i % 4]), 0.7f);
    s.Fill(note, Solid(Mix(s.C(kColours[i % 4]), s.C("cream"), 0.4f)));
  }
}

// A hand seen from the side, a loose fist at (fx, fy) facing `dir` (1 right, -1 left) with the little finger
// reaching out to (tx, ty); the forearm comes in from (ax, ay).
void Hand(Shape& shape, float ax, float ay, float fx, float fy, float tx, float ty, float dir) {
  shape.Line(ax, ay, fx - 18 * dir, fy + 10, 40);
  shape.Rect(fx - 32, fy - 30, 64, 58, 22);
  for (int k = 0; k < 4; ++k) shape.Ellipse(fx + 30 * dir, fy - 18 + 13 * k, 11, 8);  // the curled fingers
  shape.Line(fx - 14 * dir, fy - 30, fx + 28 * dir, fy - 27, 16);                       // the thumb along the top
  shape.Line(fx + 30 * dir, fy + 24, tx, ty, 11);                                      // the little finger
}

// 511: the promise kept: two little fingers linked before the blurred lights of the stage.
void PromiseKept(Sketch& s) {
  s.Fill(Vertical(s.C("night"), Mix(s.C("indigo"), s.C("violet"), 0.4f), 0, s.height));
  s.Stars(511, 120, 0, 0, kUnits, 200);
  Random random(512);
  const char* const kLights[] = {"gold", "rose", "teal", "amber", "lavender"};
  for (int i = 0; i < 26; ++i) {
    Shape light = s.New();
    const float r = random.Range(14, 40);
    light.Ellipse(random.Range(0, kUnits), random.Range(150, 400), r, r).Blur(r * 0.2f);
    s.Fill(light, Solid(s.C(kLights[i % 5])), random.Range(0.15f, 0.35f), Blend::kAdd);
  }
  Shape hands = s.New();
  Hand(hands, -60, 560, 244, 318, 312, 344, 1);
  Hand(hands, 700, 560, 396, 318, 328, 344, -1);
  hands.Ring(320, 344, 9, 7);  // the two little fingers hooked into each other
  Shape rim = s.New();
  rim.CopyFrom(hands).Blur(4);
  s.Fill(rim, Solid(s.C("gold")), 0.7f, Blend::kAdd);
  s.Fill(hands, Vertical(Mix(s.C("indigo"), s.C("ink"), 0.3f), s.C("ink"), 280, 480));
}

// 512: after the festival: one player left at the keyboard on the dim stage, one light, the moon.
void LastPlayer(Sketch& s) {
  s.Fill(Vertical(s.C("night"), Mix(s.C("indigo"), s.C("night"), 0.3f), 0, s.height));
  s.Stars(512, 160, 0, 0, kUnits, 300);
  s.Moon(520, 90, 40);
  Shape hill = s.New();
  hill.Below([](float x) { return 356 + 10 * std::sin(x / 80) + 3 * std::sin(x / 17); }, s.height);
  s.Fill(hill, Vertical(Mix(s.C("indigo"), s.C("violet"), 0.2f), s.C("ink"), 350, s.height));
  Shape stage = s.New();
  stage.Rect(170, 320, 300, 30).Line(180, 170, 180, 322, 4).Line(460, 170, 460, 322, 4).Line(176, 172, 464, 172, 5);
  s.Fill(stage, Solid(Mix(s.C("indigo"), s.C("night"), 0.4f)));
  LanternString(s, 180, 176, 40, 260, 26, 5, 0.05f);
  LanternString(s, 460, 176, 600, 262, 26, 5, 0.05f);
  Shape beam = s.New();
  beam.Polygon({312, 176, 328, 176, 380, 334, 260, 334}).Blur(8);
  s.Fill(beam, Solid(s.C("lavender")), 0.25f, Blend::kAdd);
  Shape pool = s.New();
  pool.Ellipse(320, 330, 70, 10).Blur(6);
  s.Fill(pool, Solid(s.C("cream")), 0.35f, Blend::kAdd);
  Shape player = s.New();
  player.Rect(270, 276, 90, 8, 2).Line(280, 282, 288, 324, 4).Line(350, 282, 342, 324, 4);
  Person(player, 316, 326, 104, Hair::kLong);
  Shape rim = s.New();
  rim.CopyFrom(player).Blur(2);
  s.Fill(rim, Solid(s.C("lavender")), 0.7f, Blend::kAdd);
  s.Fill(player, Solid(s.C("ink")));
}

// 513: a falling star in the winter snow: the clouds open over the snowed-in town by the river.
void WinterStar(Sketch& s) {
  s.Fill(Vertical(Mix(s.C("indigo"), s.C("night"), 0.4f), Mix(s.C("violet"), s.C("lavender"), 0.3f), 0, 280));
  Shape clouds = s.New(), gap = s.New();
  clouds.Rect(-20, -20, kUnits + 40, 240);
  gap.Ellipse(360, 90, 200, 60).Blur(30);
  clouds.Subtract(gap).Blur(20);
  s.Stars(513, 80, 180, 30, 360, 120);
  ShootingStar(s, 300, 110, 150, -0.35f, 1.8f);
  s.Fill(clouds, Vertical(Mix(s.C("indigo"), s.C("mist"), 0.35f), Mix(s.C("violet"), s.C("mist"), 0.45f), 0, 240), 0.92f);
  Random random(514);
  Shape roofs = s.New(), snowcaps = s.New(), windows = s.New();
  for (float x = -10; x < kUnits;) {
    const float w = random.Range(30, 56), h = random.Range(18, 40), top = 290 - h, peak = top - random.Range(8, 14);
    roofs.Rect(x, top, w - 3, h + 4);
    snowcaps.Polygon({x - 4, top + 2, x + w / 2, peak, x + w + 1, top + 2, x + w / 2, peak + 5});
    for (float wy = top + 5; wy < 284; wy += 10)
      for (float wx = x + 5; wx < x + w - 9; wx += 9)
        if (random.Unit() < 0.4f) windows.Rect(wx, wy, 4, 5);
    x += w;
  }
  s.Fill(roofs, Solid(Mix(s.C("indigo"), s.C("violet"), 0.3f)));
  s.Fill(snowcaps, Solid(Mix(s.C("cream"), s.C("lavender"), 0.4f)));
  s.Glow(windows, 3, s.C("amber"), 0.7f);
  s.Fill(windows, Solid(Mix(s.C("gold"), s.C("cream"), 0.4f)));
  Shape river = s.New();
  river.Rect(0, 292, kUnits, 64);
  s.Fill(river, Vertical(Mix(s.C("indigo"), s.C("violet"), 0.3f), s.C("night"), 292, 356));
  Shape bank = s.New();
  bank.Below([](float x) { return 352 + 4 * std::sin(x / 50); }, s.height);
  s.Fill(bank, Vertical(Mix(s.C("lavender"), s.C("cream"), 0.3f), Mix(s.C("indigo"), s.C("violet"), 0.4f), 352,
                        s.height));
  Shape tree = s.New();
  tree.Line(60, 480, 70, 300, 16).Line(68, 340, 150, 270, 6).Line(66, 320, 10, 250, 6).Line(110, 305, 130, 250, 4);
  s.Fill(tree, Solid(s.C("ink")));
  Shape pair = s.New();
  Person(pair, 400, 420, 80, Hair::kBob);
  Person(pair, 432, 422, 84, Hair::kLong);
  s.Fill(pair, Solid(Mix(s.C("ink"), s.C("indigo"), 0.3f)));
  Shape flakes = s.New();
  for (int i = 0; i < 160; ++i) {
    const float r = random.Range(1, 3.2f);
    flakes.Ellipse(random.Range(0, kUnits), random.Range(0, s.height), r, r);
  }
  s.Glow(flakes, 2, s.C("lavender"), 0.5f);
  s.Fill(flakes, Solid(s.C("cream")), 0.9f);
  Vignette(s, 0.45f);
}

using SceneDrawer = void (*)(Sketch&);

constexpr SceneDrawer kScenes[kEventScenes] = {HillFestival, PianoAfterSchool, FirstEnsemble, MoonRoad,  Promise,
                                               SchoolUnderStars, Wish, FestivalAtDusk, Lullaby, StageAtNight,
                                               Parade, PromiseKept, LastPlayer, WinterStar};

}  // namespace

namespace {

Sketch SketchOver(Picture& picture, const Style& style) {
  const float k = static_cast<float>(picture.Width()) / kUnits;
  return Sketch{picture, style, k, static_cast<float>(picture.Height()) / k};
}

}  // namespace

void EventScene(Picture& picture, const Style& style, int index) {
  Sketch sketch = SketchOver(picture, style);
  kScenes[index](sketch);
}

void FestivalAfterDark(Picture& picture, const Style& style) {
  Sketch sketch = SketchOver(picture, style);
  Festival(sketch, true);
}

}  // namespace mkdemo
