#include "shell/badcopy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "shell/playernews.h"

namespace {

// A rename that fails with EEXIST rather than replace; where the file system has no such rename, a new link and the
// old name's removal.
bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

// The first copy name the file could be moved to; none, with errno, when the move failed or every name is taken.
std::optional<std::string> MoveToFreeName(const std::string& hostPath) {
  for (int n = 0; n < kBadCopies; ++n) {
    std::string copy = BadCopyName(hostPath, n);
    if (MoveWithoutReplacing(hostPath, copy)) return copy;
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

// The copy that has gone unchanged longest among those that are files; -1 when none is.
int OldestCopy(const std::string& hostPath) {
  int oldest = -1;
  std::pair<time_t, long> oldestTime;
  for (int n = 0; n < kBadCopies; ++n) {
    struct stat s {};
    if (::lstat(BadCopyName(hostPath, n).c_str(), &s) != 0 || !S_ISREG(s.st_mode)) continue;
    const std::pair<time_t, long> t{s.st_mtim.tv_sec, s.st_mtim.tv_nsec};
    if (oldest < 0 || t < oldestTime) {
      oldest = n;
      oldestTime = t;
    }
  }
  return oldest;
}

// Removes the oldest copy and tells so; false when there is none to remove (errno EEXIST) or it cannot be removed
// (errno from the removal).
bool DropOldestCopy(const std::string& hostPath) {
  const int oldest = OldestCopy(hostPath);
  if (oldest < 0) {
    errno = EEXIST;
    return false;
  }
  const std::string copy = BadCopyName(hostPath, oldest);
  if (::unlink(copy.c_str()) != 0) return false;
  ReportNotice(std::to_string(kBadCopies) + " damaged copies of " + FileNameOf(hostPath) +
                   " were kept already; the oldest, " + copy + ", is removed to make room",
               "壊れたファイルの控えが" + std::to_string(kBadCopies) + "個あるため、いちばん古い " + FileNameOf(copy) +
                   " を消しました");
  return true;
}

}  // namespace

std::string BadCopyName(const std::string& hostPath, int n) {
  return hostPath + kBadCopySuffix + (n == 0 ? "" : "." + std::to_string(n));
}

std::string KeepBadCopy(const std::string& hostPath) {
  struct stat s {};
  if (::lstat(hostPath.c_str(), &s) != 0) return {};
  if (!S_ISREG(s.st_mode)) {
    errno = S_ISDIR(s.st_mode) ? EISDIR : EINVAL;
    return {};
  }
  if (std::optional<std::string> copy = MoveToFreeName(hostPath)) return *copy;
  if (errno != EEXIST || !DropOldestCopy(hostPath)) return {};
  return MoveToFreeName(hostPath).value_or(std::string());
}

VXFault NotKeptAside(const std::string& what, int error) {
  const std::string why = error == EEXIST ? "every name for a copy is taken by a folder" : std::strerror(error);
  return {VXFaultKind::kNotKeptAside, error, 0, what + " and cannot be kept aside: " + why};
}
