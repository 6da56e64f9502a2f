#include "shell/savefile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vxrange.h"
#include "core/vxstd.h"
#include "core/vxsys.h"
#include "core/widefile.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "shell/badcopy.h"
#include "shell/gamedata.h"
#include "shell/playernews.h"
#include "shell/reasontext.h"

namespace {

constexpr TSaveHeader kSystemHeader = {{'Q', 'M', 'V', 'N'}, {0x00, 0x01}, {0, 0}};
constexpr TSaveHeader kSlotHeader = {{'Q', 'O', 'R', 'M'}, {0x00, 0x01}, {0, 0}};

constexpr std::size_t kRawSizeField = 4;  // the system save's u32 behind the header
// The decoder may read this far past the stored stream: the loaders hand it that many zero bytes more, as the
// files were always read.
constexpr std::size_t kStreamSlack = 4;

constexpr std::size_t kSecondOffset = sizeof(TGameState);
constexpr std::size_t kExtraSizeOffset = 2 * sizeof(TGameState);
constexpr std::size_t kExtraOffset = kExtraSizeOffset + 4;
static_assert(kExtraOffset + kSlotExtraMax == kSlotRawSize);

// The system save that a load refused (its host path), kept aside before the next system save replaces it.
std::string refusedSystemSave;

// The system save that the load could not read (its host path), and the fault its saves are refused with: it holds
// the player's records, which this session never saw.
struct UnreadableSave {
  std::string host;
  VXFault why;
};
UnreadableSave unreadableSystemSave;

// Why an image does not start with the header; kind kUnknown when it does.
VXFault HeaderRefusal(const std::uint8_t* image, std::size_t size, const TSaveHeader& header) {
  if (image == nullptr || size < sizeof header) return {VXFaultKind::kCutShort, 0, 0, "shorter than a save file's header"};
  if (std::strncmp(reinterpret_cast<const char*>(image), header.Magic, sizeof header.Magic) != 0)
    return {VXFaultKind::kNotThisKind, 0, 0,
            "not a save file of this kind (it does not start with \"" + std::string(header.Magic, 4) + "\")"};
  if (image[4] == header.Version[0] && image[5] == header.Version[1]) return {};
  char text[80];
  std::snprintf(text, sizeof text, "version %u.%u, this game reads %u.%u", image[5], image[4], header.Version[1],
                header.Version[0]);
  return {VXFaultKind::kUnsupported, 0, 0, text};
}

// Keeps a refusal's reason for a caller that asked for it; always false.
bool Refuse(VXFault* why, VXFault fault) {
  if (why != nullptr) *why = std::move(fault);
  return false;
}

bool Refuse(VXFault* why, VXFaultKind kind, std::string what) { return Refuse(why, {kind, 0, 0, std::move(what)}); }

// The work of a public operation: false, with nothing changed, when it throws (the memory for its buffers refused,
// or anything else, told by its words).
template <class Work>
bool Guarded(Work&& work, VXFault* why = nullptr) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Refuse(why, VXFaultKind::kNoMemory, "not enough memory");
  } catch (const std::exception& e) {
    return Refuse(why, VXFaultKind::kUnknown, platform::text::Cp932ToUtf8(e.what()));
  }
}

// Codes raw bytes behind `prefix` (header, and the raw size for the system save) into a whole file image.
bool EncodeImage(const void* prefix, std::size_t prefixSize, const std::uint8_t* raw, std::uint32_t rawSize,
                 std::uint32_t streamCapacity, std::string& image) {
  VXRangeEncode encoder;
  if (!encoder.Create()) return false;
  std::string out(prefixSize + streamCapacity, '\0');
  std::memcpy(out.data(), prefix, prefixSize);
  auto* stream = reinterpret_cast<unsigned char*>(out.data() + prefixSize);
  if (!encoder.Encode(raw, stream, static_cast<int>(rawSize), static_cast<int>(streamCapacity)) ||
      encoder.outputLength <= 0)
    return false;
  out.resize(prefixSize + static_cast<std::size_t>(encoder.outputLength));
  image = std::move(out);
  return true;
}

// Decodes exactly rawSize bytes from a stored stream, which with its slack must fit streamCapacity. A stream that
// ends before rawSize bytes, or holds more, is refused.
bool DecodeExactly(const std::uint8_t* stored, std::size_t storedSize, std::size_t streamCapacity,
                   std::uint32_t rawSize, std::vector<std::uint8_t>& raw) {
  if (storedSize + kStreamSlack > streamCapacity) return false;
  std::vector<std::uint8_t> stream(storedSize + kStreamSlack, 0);
  std::memcpy(stream.data(), stored, storedSize);
  raw.assign(static_cast<std::size_t>(rawSize) + 1, 0);  // one byte more: room to see a longer stream
  VXRangeDecode decoder;
  return decoder.Create() &&
         decoder.Decode(stream.data(), raw.data(), static_cast<int>(stream.size()), static_cast<int>(raw.size())) &&
         decoder.outputLength == static_cast<int>(rawSize);
}

// ---- Files in the save folder

// A save file's name in the game's wide form, and the host path it stands for (an existing file in any letter
// case).
struct SaveFile {
  explicit SaveFile(const std::string& name)
      : wide(GetSaveFolder() + VXWideStr(name.c_str())),
        host(platform::fs::ToHostPath(std::u16string_view(wide.c_wstr(), wide.Length()))) {}

  VXWideStr wide;
  std::string host;
};

// Unreadable: the file is there, but opening or reading it fails (no right to read it, an I/O error, a loop of
// links); Refused: what is there is no save file, or its bytes are refused.
enum class ReadResult { Missing, Unreadable, Refused, Read };

// A whole save file of at most maxSize bytes; why tells the reason when it is not read.
ReadResult ReadSaveFile(const SaveFile& file, std::size_t maxSize, std::vector<std::uint8_t>& bytes, VXFault& why) {
  if (!VXFileIsExistW(file.wide.c_wstr())) {
    struct stat s {};
    if (::lstat(file.host.c_str(), &s) != 0) return ReadResult::Missing;
    struct stat target {};
    if (!S_ISDIR(s.st_mode) && ::stat(file.host.c_str(), &target) != 0 && errno != ENOENT) {
      why = VXSystemFault(errno);
      return ReadResult::Unreadable;
    }
    // A folder where the save should be, or a link to one or to nothing.
    why = S_ISDIR(s.st_mode) ? VXSystemFault(EISDIR) : VXFault{VXFaultKind::kNotThisKind, 0, 0, "it is not a file"};
    return ReadResult::Refused;
  }
  std::string read;
  std::uint64_t size = 0;
  if (!platform::fs::ReadFileStart(file.host, maxSize, read, size)) {
    const int error = errno;
    why = VXSystemFault(error);
    return error == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
  }
  if (size > maxSize) {
    why = {VXFaultKind::kTooLarge, 0, 0,
           std::to_string(size) + " bytes, more than a save of its kind can be (" + std::to_string(maxSize) + ")"};
    return ReadResult::Refused;
  }
  bytes.assign(read.begin(), read.end());
  return ReadResult::Read;
}

void TellRefusal(const SaveFile& file, const VXFault& why) {
  std::fprintf(stderr, "qorm: %s is not read: %s\n", file.host.c_str(), why.what.c_str());
}

// Writes a save file whole; a failure is told to the player and the previous file stays.
bool WriteSaveFile(const SaveFile& file, const std::string& image) { return WriteReported(file.host, image); }

// A system save that the load could not read is never replaced while it is there: false, told as a failed write.
bool LeaveUnreadableSystemSave(const SaveFile& file) {
  if (unreadableSystemSave.host != file.host) return true;
  struct stat s {};
  if (::lstat(file.host.c_str(), &s) == 0) {
    ReportWriteFailure(file.host, unreadableSystemSave.why);
    return false;
  }
  unreadableSystemSave = {};
  return true;
}

// Moves a system save that a load refused out of the way of the save about to replace it. False, told to the
// player, when it is still there and cannot be moved: this save must not go ahead, the next one tries again.
bool KeepRefusedSystemSave(const SaveFile& file) {
  if (refusedSystemSave.empty() || refusedSystemSave != file.host) return true;
  const std::string kept = KeepBadCopy(file.host);
  const int error = errno;
  if (!kept.empty()) {
    ReportNotice(file.host + " could not be read; it is kept as " + kept,
                 "読めなかった " + FileNameOf(file.host) + " は " + FileNameOf(kept) + " として残しました");
  } else if (VXFileIsExistW(file.wide.c_wstr())) {
    ReportWriteFailure(file.host, NotKeptAside("it could not be read", error));
    return false;
  }
  refusedSystemSave.clear();
  return true;
}

// A slot file that exists but cannot be read is kept aside before a save takes its name. False, told to the player,
// when it is still there and cannot be moved: the save must not go ahead.
bool KeepDamagedSlot(const SaveFile& file) {
  std::vector<std::uint8_t> bytes;
  VXFault why;
  const ReadResult read = ReadSaveFile(file, sizeof(TSaveHeader) + kSlotStreamMax, bytes, why);
  if (read == ReadResult::Missing ||
      (read == ReadResult::Read && DecodeSlotSave(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, &why)))
    return true;
  const std::string kept = KeepBadCopy(file.host);
  if (kept.empty()) {
    ReportWriteFailure(file.host, NotKeptAside("it could not be read (" + why.what + ")", errno));
    return false;
  }
  ReportNotice(file.host + " could not be read (" + why.what + "); it is kept as " + kept + " before the save replaces it",
               "壊れていた " + FileNameOf(file.host) + " は " + FileNameOf(kept) + " として残しました");
  return true;
}

}  // namespace

// ---- Left-overs

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The name's upper-cased letters match a pattern where '#' stands for a digit and '*' for any number of them.
bool MatchesUpper(std::string_view name, std::string_view pattern) {
  std::size_t i = 0;
  for (const char p : pattern) {
    if (p == '*') {
      while (i < name.size() && IsDigit(name[i])) ++i;
      continue;
    }
    if (i == name.size()) return false;
    const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
    if (p == '#' ? !IsDigit(c) : c != p) return false;
    ++i;
  }
  return i == name.size();
}

// The system save, the slots (two digits or more: SlotFileName), the settings, the screenshots.
constexpr std::string_view kSaveFolderNames[] = {"QMSYS.SAV", "QM##*.SAV", "QORM.INI", "SNAP###.PNG"};

}  // namespace

bool IsSaveFolderFileName(std::string_view name) {
  for (std::string_view pattern : kSaveFolderNames)
    if (MatchesUpper(name, pattern)) return true;
  return false;
}

int RemoveStaleSaveTemporaries(std::int64_t now) {
  const std::string folder = GetSaveFolderHost();
  if (folder.empty()) return 0;
  const auto removed = platform::fs::RemoveStaleTemporaries(folder, IsSaveFolderFileName, now - kStaleTemporarySeconds);
  if (!removed.empty())
    std::fprintf(stderr, "qorm: removed %zu unfinished files that an interrupted save left in %s\n", removed.size(),
                 folder.c_str());
  return static_cast<int>(removed.size());
}

// ---- Images

bool EncodeSystemSave(const TSystemData& data, const TReadMesTable& log, std::string& image) {
  return Guarded([&] {
    const std::uint32_t logSize = log.GetUsedSize();
    if (logSize < TReadMesTable::kHeaderSize || logSize >= TReadMesTable::kBufferSize) return false;
    const std::uint32_t rawSize = kSystemRawMin + logSize;
    std::vector<std::uint8_t> raw(rawSize);
    std::memcpy(raw.data(), &data, sizeof data);
    std::memcpy(raw.data() + sizeof data, log.GetBuffer(), logSize);
    std::uint8_t prefix[sizeof(TSaveHeader) + kRawSizeField];
    std::memcpy(prefix, &kSystemHeader, sizeof kSystemHeader);
    VXPutLE32(prefix + sizeof kSystemHeader, rawSize);
    return EncodeImage(prefix, sizeof prefix, raw.data(), rawSize, kSystemStreamMax, image);
  });
}

bool DecodeSystemSave(const void* image, std::size_t size, TSystemData& data, TReadMesTable& log, bool* logWhole,
                      VXFault* why) {
  return Guarded([&] {
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    constexpr std::size_t prefix = sizeof(TSaveHeader) + kRawSizeField;
    VXFault header = HeaderRefusal(bytes, size, kSystemHeader);
    if (header.kind != VXFaultKind::kUnknown) return Refuse(why, std::move(header));
    if (size < prefix) return Refuse(why, VXFaultKind::kCutShort, "shorter than a system save's header");
    const std::uint32_t rawSize = VXGetLE32(bytes + sizeof(TSaveHeader));
    if (rawSize < kSystemRawMin || rawSize > kSystemRawMax)
      return Refuse(why, VXFaultKind::kDamaged,
                    "its data size " + std::to_string(rawSize) + " is not a system save's (" +
                        std::to_string(kSystemRawMin) + "-" + std::to_string(kSystemRawMax) + ")");
    std::vector<std::uint8_t> raw;
    if (!DecodeExactly(bytes + prefix, size - prefix, kSystemStreamMax, rawSize, raw))
      return Refuse(why, VXFaultKind::kDamaged, "its data does not decode to the size it states (the file is damaged)");

    std::memcpy(&data, raw.data(), sizeof data);
    const std::uint8_t* stored = raw.data() + sizeof data;
    const std::uint32_t storedSize = rawSize - kSystemRawMin;
    log.Load(stored, static_cast<int>(storedSize));
    if (logWhole != nullptr)
      *logWhole = log.GetUsedSize() == storedSize && std::memcmp(log.GetBuffer(), stored, storedSize) == 0;
    return true;
  }, why);
}

bool EncodeSlotSave(const TGameState& current, const TGameState& second, const void* extra,
                    std::uint32_t extraSize, std::string& image) {
  return Guarded([&] {
    if (extraSize > kSlotExtraMax || (extra == nullptr && extraSize != 0)) return false;
    std::vector<std::uint8_t> raw(kSlotRawSize, 0);
    std::memcpy(raw.data(), &current, sizeof current);
    std::memcpy(raw.data() + kSecondOffset, &second, sizeof second);
    VXPutLE32(raw.data() + kExtraSizeOffset, extraSize);
    if (extraSize != 0) std::memcpy(raw.data() + kExtraOffset, extra, extraSize);
    return EncodeImage(&kSlotHeader, sizeof kSlotHeader, raw.data(), kSlotRawSize, kSlotStreamMax, image);
  });
}

bool DecodeSlotSave(const void* image, std::size_t size, TGameState* current, TGameState* second, void* extra,
                    std::uint32_t* extraSize, VXFault* why) {
  return Guarded([&] {
    const auto* bytes = static_cast<const std::uint8_t*>(image);
    constexpr std::size_t prefix = sizeof(TSaveHeader);
    VXFault header = HeaderRefusal(bytes, size, kSlotHeader);
    if (header.kind != VXFaultKind::kUnknown) return Refuse(why, std::move(header));
    std::vector<std::uint8_t> raw;
    if (!DecodeExactly(bytes + prefix, size - prefix, kSlotStreamMax, kSlotRawSize, raw))
      return Refuse(why, VXFaultKind::kDamaged, "its data does not decode to a slot's size (the file is damaged)");
    const std::uint32_t storedExtra = VXGetLE32(raw.data() + kExtraSizeOffset);
    if (storedExtra > kSlotExtraMax)
      return Refuse(why, VXFaultKind::kDamaged,
                    "its extra block claims " + std::to_string(storedExtra) + " bytes, more than " +
                        std::to_string(kSlotExtraMax));

    if (current != nullptr) std::memcpy(current, raw.data(), sizeof *current);
    if (second != nullptr) std::memcpy(second, raw.data() + kSecondOffset, sizeof *second);
    if (extraSize != nullptr) *extraSize = storedExtra;
    if (extra != nullptr && storedExtra != 0) std::memcpy(extra, raw.data() + kExtraOffset, storedExtra);
    return true;
  }, why);
}

// ---- Files

std::string SystemSaveHostPath() { return SaveFile(kSystemSaveName).host; }

bool SaveSystemData() {
  return Guarded([&] {
    const SaveFile file(kSystemSaveName);
    std::string image;
    if (!EncodeSystemSave(SystemData, ReadMesTable, image)) {
      ReportWriteFailure(file.host, {VXFaultKind::kUnknown, 0, 0, "the records cannot be coded"});
      return false;
    }
    return LeaveUnreadableSystemSave(file) && KeepRefusedSystemSave(file) && WriteSaveFile(file, image);
  });
}

bool LoadSystemData() {
  return Guarded([&] {
    const SaveFile file(kSystemSaveName);
    std::vector<std::uint8_t> bytes;
    VXFault why;
    const ReadResult read = ReadSaveFile(file, sizeof(TSaveHeader) + kSystemStreamMax, bytes, why);
    refusedSystemSave.clear();
    unreadableSystemSave = {};
    if (read == ReadResult::Missing) return false;
    if (read == ReadResult::Unreadable) {
      const std::string instead = "the game starts without its records and leaves the file as it is";
      unreadableSystemSave = {file.host, UnreadableFault(why.error, instead)};
      TellUnreadable(file.host, unreadableSystemSave.why, "記録は新しく始め、このファイルには保存しません");
      return false;
    }
    bool logWhole = false;
    const bool loaded = read == ReadResult::Read &&
                        DecodeSystemSave(bytes.data(), bytes.size(), SystemData, ReadMesTable, &logWhole, &why);
    const std::string name = FileNameOf(file.host);
    if (!loaded)
      ReportNotice(file.host + " is not read: " + why.what + "; the game starts without its records",
                   name + " を読めません（" + ReasonText(why) + "）。記録を新しく始めます");
    if (loaded && !logWhole)
      ReportNotice(file.host + " is not read whole: its read-text log is damaged; the rest is taken",
                   name + " の既読の記録が一部壊れています。読めた分を使います");
    if (!loaded || !logWhole) refusedSystemSave = file.host;
    return loaded;
  });
}

std::string SlotFileName(int slot) {
  if (slot < 0) return {};
  char name[32];
  std::snprintf(name, sizeof name, "QM%02d.sav", slot);
  return name;
}

bool SaveSlotData(int slot, const TGameState* current, const TGameState* second, const void* extra,
                  std::uint32_t extraSize) {
  return Guarded([&] {
    if (slot < 0 || current == nullptr || second == nullptr) return false;
    const SaveFile file(SlotFileName(slot));
    std::string image;
    if (!EncodeSlotSave(*current, *second, extra, extraSize, image)) {
      ReportWriteFailure(file.host, {VXFaultKind::kUnknown, 0, 0,
                                     "the slot cannot be coded (extra block size " + std::to_string(extraSize) +
                                         (extra == nullptr ? ", no block given" : "") + ")"});
      return false;
    }
    return KeepDamagedSlot(file) && WriteSaveFile(file, image);
  });
}

bool SaveSlotState(int slot) { return SaveSlotData(slot, &GameState, &SceneStartState, nullptr, 0); }

bool SaveSlotStateEx(int slot, const void* extra, std::uint32_t extraSize) {
  return SaveSlotData(slot, &GameState, &SceneStartState, extra, extraSize);
}

bool LoadSlotData(int slot, TGameState* current, TGameState* second, void* extra, std::uint32_t* extraSize) {
  return Guarded([&] {
    if (slot < 0) return false;
    const SaveFile file(SlotFileName(slot));
    std::vector<std::uint8_t> bytes;
    VXFault why;
    const ReadResult read = ReadSaveFile(file, sizeof(TSaveHeader) + kSlotStreamMax, bytes, why);
    const bool loaded =
        read == ReadResult::Read && DecodeSlotSave(bytes.data(), bytes.size(), current, second, extra, extraSize, &why);
    if (!loaded && read != ReadResult::Missing) TellRefusal(file, why);
    return loaded;
  });
}

bool LoadSlotToState(int slot) {
  return Guarded([&] {
    auto current = std::make_unique<TGameState>();
    auto second = std::make_unique<TGameState>();
    if (!LoadSlotData(slot, current.get(), second.get(), nullptr, nullptr)) return false;
    GameState = *current;
    SceneStartState = *second;
    return true;
  });
}
