#include "shell/noticebar.h"

#include <algorithm>
#include <iterator>

#include "core/vxmemman.h"
#include "graphics/vxfont.h"
#include "graphics/zorgbbits.h"
#include "platform/font.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "shell/playernews.h"

namespace {

// Marks that close what comes before them (CP932): 、。）」』.
bool IsClosingMark(const VXString& piece) {
  static const char* const kMarks[] = {"\x81\x41", "\x81\x42", "\x81\x6A", "\x81\x76", "\x81\x78"};
  return std::any_of(std::begin(kMarks), std::end(kMarks), [&](const char* mark) { return piece == VXString(mark); });
}

// Where a full line breaks when a closing mark comes next: a closing mark never begins a line, so the character
// before it goes down with it, and the closing marks before that one too; a line of nothing else breaks at its end.
int KeepBeforeClosingMarks(const VXString& line) {
  for (int keep = line.Length(); keep > 0;) {
    const int bytes = line.IsTrailByte(keep) ? 2 : 1;
    keep -= bytes;
    if (!IsClosingMark(line.SubString(keep + 1, bytes))) return keep > 0 ? keep : line.Length();
  }
  return line.Length();
}

}  // namespace

std::vector<std::string> TakeWaitingNotices() {
  std::vector<std::string> notices;
  for (std::string line; !(line = TakeWriteNotice()).empty();) notices.push_back(platform::text::Cp932ToUtf8(line));
  return notices;
}

int TNoticeBar::LifeMs(int lines) { return kFirstLineMs + kMoreLineMs * std::max(lines - 1, 0); }

TNoticeBar::TNoticeBar(platform::thread::Clock& clock) : clock_(clock) {}

TNoticeBar::~TNoticeBar() = default;

void TNoticeBar::SetAtTop(bool atTop) { atTop_ = atTop; }

void TNoticeBar::Open(TZoRGBBits* save, VXFont* font) {
  save_ = save;
  font_ = font;
}

void TNoticeBar::Close(VXMemMan& mem) {
  mem.Delete(save_);
  font_ = nullptr;
  drawn_ = shown_ = false;
}

bool TNoticeBar::Changed() const { return Showing() || shown_ || HasWriteNotice(); }

// A notice whose time is up goes, and the next one waiting takes its place at once. The bar's area is presented
// again on the frame after the last one that showed it, which shows the picture under it.
void TNoticeBar::Draw(TZoRGBBits* target, VXRectSet* dirty) {
  const std::int64_t now = clock_.NowMs();
  if (lastShownMs_ >= 0) {
    shownMs_ += now - lastShownMs_;
    lastShownMs_ = now;
  }
  if (Showing() && shownMs_ >= lifeMs_) text_.clear();
  const VXRect before = Area();
  if (save_ != nullptr && font_ != nullptr && HasWriteNotice()) TakeNext(target);
  top_ = atTop_ ? 0 : kScreenHeight - Height();
  drawn_ = Showing() && save_ != nullptr;
  if (drawn_) {
    lastShownMs_ = now;
    save_->Draw(0, 0, target, 0, top_, kScreenWidth, Height());
    target->ToneChange(0, top_, kScreenWidth - 1, top_ + Height() - 1, 0x404040);
    DrawText(target);
  }
  if (dirty == nullptr) return;
  if (drawn_) dirty->UnionRect(Area());
  if (shown_) dirty->UnionRect(before);
}

int TNoticeBar::Height() const { return kMargin + kLineHeight * static_cast<int>(lines_.size()); }

VXRect TNoticeBar::Area() const { return {0, top_, kScreenWidth, top_ + Height()}; }

// The time from a presented picture that showed the bar to the next composed one counts; a picture that was not
// presented leaves the screen as it was, unseen when the window has no focus in full screen.
void TNoticeBar::Presented(bool flipped) {
  if (!flipped || !drawn_) lastShownMs_ = -1;
  shown_ = drawn_ || (!flipped && shown_);
}

void TNoticeBar::Covered() {
  lastShownMs_ = -1;
  shown_ = false;
}

void TNoticeBar::Remove(TZoRGBBits* target) {
  if (drawn_) target->Draw(0, top_, save_, 0, 0, kScreenWidth, Height());
  drawn_ = false;
}

// The oldest notice waiting when none shows. Else one on the topic of the notice showing, which takes its place; or
// one that must be read first, before which the notice showing waits again.
void TNoticeBar::TakeNext(TZoRGBBits* target) {
  std::string topic = topic_;
  if (!Showing()) {
    const std::string line = TakeWriteNotice(&topic);
    if (!line.empty()) Start(target, line, topic);
    return;
  }
  if (const std::string line = topic.empty() ? std::string() : TakeNoticeOn(topic); !line.empty())
    return Start(target, line, topic);
  if (const std::string line = TakeFirstNotice(&topic); !line.empty()) {
    if (line != text_) PostNoticeAgain(platform::text::Cp932ToUtf8(text_), topic_);
    Start(target, line, topic);
  }
}

void TNoticeBar::Start(TZoRGBBits* target, const std::string& cp932, const std::string& topic) {
  text_ = cp932;
  topic_ = topic;
  Break(target, VXString(cp932.c_str()));
  lifeMs_ = LifeMs(static_cast<int>(lines_.size()));
  shownMs_ = 0;
  lastShownMs_ = -1;
}

// The text in lines that fit the bar: broken where the next character would pass its width (after the last space
// or double-byte character before it, when there is one), the last line ended with "…" when more is left.
void TNoticeBar::Break(TZoRGBBits* target, const VXString& text) {
  constexpr int kWidthForText = kScreenWidth - 2 * kMargin;
  static const VXString kEllipsis("\x81\x63");
  lines_.clear();
  void* dc = nullptr;
  const bool measured = target->GetDC(&dc);
  if (measured && !font_->StartTextOut(static_cast<platform::font::TextTarget*>(dc), 0)) {
    target->ReleaseDC(dc);
    dc = nullptr;
  }
  const auto fits = [&](const VXString& line) {
    VXSize size{};
    return dc == nullptr || (font_->GetExtentPoint(line, &size) && size.cx <= kWidthForText);
  };
  VXString line;
  int breakAt = 0;  // the bytes of `line` up to its last space or double-byte character: where it may break
  for (int i = 1; i <= text.Length();) {
    const int bytes = text.IsLeadByte(i) && i < text.Length() ? 2 : 1;
    const VXString piece = text.SubString(i, bytes);
    if (line.IsEmpty() || fits(line + piece)) {
      line += piece;
      i += bytes;
      if (bytes == 2 || piece == " ") breakAt = line.Length();
      continue;
    }
    if (static_cast<int>(lines_.size()) == kMaxLines - 1) {
      while (!line.IsEmpty() && !fits(line + kEllipsis))
        line = line.SubString(1, line.Length() - (line.IsTrailByte(line.Length()) ? 2 : 1));
      line += kEllipsis;
      break;
    }
    // A word of single-byte characters goes to the next line whole, unless it fills a line by itself.
    int keep = bytes == 2 || breakAt == 0 ? line.Length() : breakAt;
    if (keep == line.Length() && IsClosingMark(piece)) keep = KeepBeforeClosingMarks(line);
    lines_.push_back(line.SubString(1, keep));
    line = line.SubString(keep + 1, line.Length() - keep);
    breakAt = 0;
  }
  lines_.push_back(line);
  if (dc != nullptr) {
    font_->EndTextOut();
    target->ReleaseDC(dc);
  }
}

void TNoticeBar::DrawText(TZoRGBBits* target) {
  void* dc = nullptr;
  if (font_ == nullptr || !target->GetDC(&dc)) return;
  if (font_->StartTextOut(static_cast<platform::font::TextTarget*>(dc), 0)) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const int y = top_ + 6 + kLineHeight * static_cast<int>(i);
      font_->SetColor(0);
      font_->Write(kMargin + 1, y + 1, lines_[i]);
      font_->SetColor(0xFFFFFFFF);
      font_->Write(kMargin, y, lines_[i]);
    }
    font_->EndTextOut();
  }
  target->ReleaseDC(dc);
}

std::vector<std::string> TNoticeBar::Lines() const {
  std::vector<std::string> lines;
  if (Showing())
    for (const VXString& line : lines_) lines.push_back(platform::text::Cp932ToUtf8(line.c_str()));
  return lines;
}

VXRect TNoticeBar::Drawn() const { return shown_ ? Area() : VXRect{}; }

std::vector<std::string> TNoticeBar::TakeUnread() {
  std::vector<std::string> unread;
  const std::int64_t seen = shownMs_ + (lastShownMs_ >= 0 ? clock_.NowMs() - lastShownMs_ : 0);
  if (Showing() && seen < lifeMs_) unread.push_back(platform::text::Cp932ToUtf8(text_));
  text_.clear();
  for (std::string& line : TakeWaitingNotices()) unread.push_back(std::move(line));
  return unread;
}
