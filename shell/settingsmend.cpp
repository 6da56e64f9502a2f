#include "shell/settingsmend.h"

#include <algorithm>
#include <string_view>

#include "core/vxstrlist.h"
#include "platform/text.h"

namespace {

// Of a file larger than kSettingsMaxBytes the lines in its first half are read: written back with CR LF line ends
// they stay within it, so that the file mended is never cut again.
std::string FirstLinesOfALargeFile(std::string bytes) {
  const std::size_t end = bytes.find_last_of("\r\n", kSettingsMaxBytes / 2);
  bytes.resize(end == std::string::npos ? 0 : end + 1);
  return bytes;
}

void AddDamage(std::string& damage, const char* what) { damage += (damage.empty() ? "" : "; ") + std::string(what); }

// Whether the first characters (up to four) are ASCII in UTF-16 of that byte order: each a zero byte and another.
bool LooksLikeUtf16(std::string_view bytes, bool little) {
  const std::size_t pairs = std::min<std::size_t>(bytes.size() / 2, 4);
  for (std::size_t i = 0; i < pairs; ++i) {
    const char low = bytes[2 * i + (little ? 0 : 1)], high = bytes[2 * i + (little ? 1 : 0)];
    if (high != '\0' || low == '\0') return false;
  }
  return pairs > 0;
}

// UTF-16 text, by its byte-order mark or by its first characters, in CP932.
bool FromUtf16(std::string& bytes) {
  const bool little = bytes.starts_with("\xFF\xFE") || LooksLikeUtf16(bytes, true);
  const bool big = !little && (bytes.starts_with("\xFE\xFF") || LooksLikeUtf16(bytes, false));
  if (!little && !big) return false;
  std::u16string wide(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto lo = static_cast<unsigned char>(bytes[2 * i + (little ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(bytes[2 * i + (little ? 1 : 0)]);
    wide[i] = static_cast<char16_t>(hi << 8 | lo);
  }
  if (!wide.empty() && wide.front() == u'\uFEFF') wide.erase(0, 1);
  bytes = platform::text::Utf16ToCp932Lossy(wide);
  return true;
}

// Each line of the text (which holds no NUL), split as the store splits them.
template <class Visit>
void ForEachLine(const std::string& text, Visit visit) {
  VXStringList lines;
  lines.SetText(text.c_str());
  for (int i = 0; i < lines.GetCount(); ++i) {
    const VXString line = lines.GetString(i);
    if (!visit(std::string_view(line.c_str(), line.Length()))) return;
  }
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Drops UTF-8 byte-order marks at the start; whether there were any.
bool DropUtf8Marks(std::string& bytes) {
  std::size_t n = 0;
  while (std::string_view(bytes).substr(n).starts_with(kUtf8Mark)) n += kUtf8Mark.size();
  bytes.erase(0, n);
  return n > 0;
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// The store drops lines before the first section: a file that has some lost its [Game] line, the section of
// nearly every key of the game's.
bool KeysBeforeTheFirstSection(const std::string& text) {
  bool before = false;
  ForEachLine(text, [&](std::string_view line) {
    if (line.starts_with("[")) return false;
    before = before || !IsBlank(line);
    return true;
  });
  return before;
}

// A section line cut before its ']' ("[Game" would name the section "Gam") gets it back.
bool CloseSectionLines(std::string& text) {
  std::string closed;
  bool mended = false;
  ForEachLine(text, [&](std::string_view line) {
    closed.append(line);
    if (line.starts_with("[") && !line.ends_with("]")) {
      closed += ']';
      mended = true;
    }
    closed += "\r\n";
    return true;
  });
  if (mended) text = std::move(closed);
  return mended;
}

}  // namespace

TSettingsText ReadableSettings(std::string bytes, bool cut) {
  TSettingsText r;
  if (cut) {
    bytes = FirstLinesOfALargeFile(std::move(bytes));
    AddDamage(r.damage, "it is larger than a settings file can be (1 MiB), and only the lines of its first half are read");
  }
  // The marks go before and after the conversion: neither can make what the other takes away.
  bool marked = DropUtf8Marks(bytes);
  if (FromUtf16(bytes)) AddDamage(r.damage, "it is UTF-16 text");
  marked = DropUtf8Marks(bytes) || marked;
  if (marked) AddDamage(r.damage, "it starts with a UTF-8 byte-order mark");
  if (bytes.find('\0') != std::string::npos) {
    AddDamage(r.damage, "it holds NUL bytes");
    std::string lines;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != '\0') lines += bytes[i];
      else if (i == 0 || bytes[i - 1] != '\0') lines += "\r\n";
    }
    bytes = std::move(lines);
  }
  if (CloseSectionLines(bytes)) AddDamage(r.damage, "a section line has no ']'");
  if (KeysBeforeTheFirstSection(bytes)) {
    bytes.insert(0, "[Game]\r\n");
    AddDamage(r.damage, "lines stand before its first section (its [Game] line is missing)");
  }
  // Mending may lengthen the lines (CR LF for LF): the text written back must not be cut at the next reading.
  if (bytes.size() > kSettingsMaxBytes) bytes = FirstLinesOfALargeFile(std::move(bytes));
  r.text = std::move(bytes);
  return r;
}
