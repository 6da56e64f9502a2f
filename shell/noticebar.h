// The notice bar: what the player must read while playing (a file that could not be written, damaged game data, a
// song that cannot be played, the sound lost), in a bar over the bottom of the screen (or its top, SetAtTop) of up
// to three lines of the small font, each as wide as the screen leaves; more than that is cut with "…". Notices come
// from playernews's queue, which any thread may post to (PostNotice, ReportNotice, a failed write), and show one at
// a time in the order they came; but a notice on the topic of the one showing (the sound back after it was lost, a
// song refused for the damaged file told) takes its place on the next frame drawn, and one that must be read first
// (PostFirstNotice) shows on the next frame drawn, the one it interrupts waiting again after it.
//
// A notice shows for a fixed time on the window's clock, whatever the frame rate: LifeMs of its lines. Only the time
// in which a presented picture showed it counts: a movie covering the overlays, or a full screen without the focus,
// holds it back.
//
// The game window owns one and calls it under its draw lock while it composes a frame:
//   Draw      puts the bar into the composed picture, keeping what was under it, and marks what to present;
//   Presented says whether that picture reached the screen;
//   Remove    puts back what was under the bar, so that the next frame composes on the picture alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vxrect.h"
#include "core/vxstring.h"
#include "graphics/vxrgbraw.h"

class TZoRGBBits;
class VXFont;
class VXMemMan;

namespace platform::thread {
class Clock;
}

class TNoticeBar {
public:
  static constexpr int kScreenWidth = 640, kScreenHeight = 480;
  static constexpr int kMaxLines = 3, kLineHeight = 20, kMargin = 8;
  static constexpr int kMaxHeight = kMargin + kMaxLines * kLineHeight;
  // A notice shows kFirstLineMs with one line, and kMoreLineMs longer for each further line.
  static constexpr int kFirstLineMs = 6000, kMoreLineMs = 2000;
  static int LifeMs(int lines);

  explicit TNoticeBar(platform::thread::Clock& clock);
  ~TNoticeBar();
  TNoticeBar(const TNoticeBar&) = delete;
  TNoticeBar& operator=(const TNoticeBar&) = delete;

  // Takes the bitmap that keeps the picture under the bar (kScreenWidth × kMaxHeight in the working depth, made by
  // the memory manager that Close deletes it through) and the font of the text. Without both the bar draws nothing,
  // and the notices wait.
  void Open(TZoRGBBits* save, VXFont* font);
  void Close(VXMemMan& mem);

  // The bar goes over the top of the screen from the next frame drawn on (one showing moves there), or back over
  // its bottom.
  void SetAtTop(bool atTop);

  // Whether the next frame must be composed for the bar: it shows, it has just gone, or a notice waits.
  bool Changed() const;
  void Draw(TZoRGBBits* target, VXRectSet* dirty);
  void Presented(bool flipped);
  // A picture without the overlays was presented over the whole screen (a movie's frame).
  void Covered();
  void Remove(TZoRGBBits* target);

  // The lines the bar shows now (UTF-8); none when it shows nothing.
  std::vector<std::string> Lines() const;
  // Where the bar was last drawn; empty when it was not.
  VXRect Drawn() const;
  // The notices the player has not read whole (UTF-8): the one on the bar before its time is up, then those still
  // waiting, which are taken from the queue. The bar shows nothing after it. For the end of the game.
  std::vector<std::string> TakeUnread();

private:
  void TakeNext(TZoRGBBits* target);
  void Start(TZoRGBBits* target, const std::string& cp932, const std::string& topic);
  void Break(TZoRGBBits* target, const VXString& text);
  void DrawText(TZoRGBBits* target);
  bool Showing() const { return !text_.empty(); }
  int Height() const;  // of the bar with its lines
  VXRect Area() const;  // where the bar is drawn

  platform::thread::Clock& clock_;
  TZoRGBBits* save_ = nullptr;
  VXFont* font_ = nullptr;
  std::string text_;               // the notice on the bar, whole (CP932); empty: none
  std::string topic_;              // what it is about (PostNotice)
  std::vector<VXString> lines_;    // its lines as they fit the bar
  int lifeMs_ = 0;
  std::int64_t shownMs_ = 0;       // how long presented pictures have shown it
  std::int64_t lastShownMs_ = -1;  // when the last presented picture that showed it was composed; -1: none since
  int top_ = kScreenHeight;        // the top of the bar last drawn
  bool atTop_ = false;             // where the bar goes
  bool drawn_ = false;             // the composed picture holds the bar
  bool shown_ = false;             // the picture last presented shows it
};

// Every notice waiting in playernews's queue, oldest first, taken (UTF-8).
std::vector<std::string> TakeWaitingNotices();
