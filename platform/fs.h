// The one boundary between the data's Windows-style names and the Linux file system.
//
// Names on the game's side are CP932 bytes with '\' (or '/') separators; a name that starts with a separator is
// absolute. On the host side they are UTF-8 paths. Each existing component is found without regard to ASCII case
// (directory scans are cached and rescanned when the folder changes); components that do not exist keep the case
// they were written in, so that new files can be created under them. Names are split into components character by
// character: the second byte of a double-byte CP932 character may be 0x5C ("表", "ソ", "能") and is no separator.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

// Maps a CP932 Windows-style name to a host path.
std::string ToHostPath(std::string_view windowsName);

// Maps a UTF-16 Windows-style name to a host path.
std::string ToHostPath(std::u16string_view windowsName);

// A host path (UTF-8, '/') back in the game's form (CP932, '\'); characters without a CP932 form become U+30FB's
// CP932 bytes.
std::string ToWindowsName(std::string_view hostPath);

// A name that came from a data file: relative, without a drive and without a ".." component.
bool IsSafeDataName(std::string_view windowsName);

struct Entry {
  std::string name;  // UTF-8, as on the disk
  bool isFolder = false;
  std::uint64_t size = 0;
};

// The entries of a host folder ("." and ".." left out), sorted by upper-cased name as the game's file system listed
// them. Empty when the folder cannot be read.
std::vector<Entry> ListFolder(const std::string& hostFolder);

// Forgets every cached directory scan.
void ClearCache();

enum class ReplaceResult { Done, CannotCreate, WriteFailed };

// Replaces a host file whole: the bytes go to a new temporary file in the same folder, every write checked, synced,
// then renamed over the old file, so a failure or a crash leaves either the old file or the new one, never a mix.
// An existing file keeps its permission bits (a new one gets 0644) unless `mode` gives them. The temporary file is
// made with O_EXCL and mode 0600 under a fresh random name, so no file or link planted beside the target receives
// the bytes, and no other user can read them before the mode is set. CannotCreate: the temporary file could not
// be made; WriteFailed: a write, the sync or the rename failed. The temporary file is removed on failure; errno
// then tells why (a short write that set none reads as ENOSPC).
ReplaceResult ReplaceFile(const std::string& hostPath, std::string_view bytes,
                          std::optional<unsigned> mode = std::nullopt);

// Writes all of `bytes` to `fd`, going on after a signal or a short write. False, with errno, when a write fails
// (one that wrote nothing reads as ENOSPC).
bool WriteAll(int fd, std::string_view bytes);

// Reads at most maxBytes from the start of a host file into `bytes`; `size` receives the whole file's size. False,
// with errno, when it cannot be opened or read (a folder: EISDIR).
bool ReadFileStart(const std::string& hostPath, std::size_t maxBytes, std::string& bytes, std::uint64_t& size);

// Tests only: called with the temporary file's name right after ReplaceFile made it, before anything is written.
void SetReplaceFileCreatedHook(std::function<void(const std::string& tempPath)> hook);

// Whether a file name (no folder) is one of ReplaceFile's temporaries of a file named `base`.
bool IsReplaceTemporaryOf(std::string_view fileName, std::string_view base);

// Removes, from a host folder, ReplaceFile's temporaries that a crash left: regular files whose name is a
// temporary of a base that `ownBase` accepts, last changed before `olderThan` (seconds since the epoch). Returns
// the names removed.
std::vector<std::string> RemoveStaleTemporaries(const std::string& hostFolder, bool (*ownBase)(std::string_view base),
                                                std::int64_t olderThan);

}  // namespace platform::fs
