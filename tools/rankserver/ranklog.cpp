#include "tools/rankserver/ranklog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

// The log file's descriptor, or -1 with the reason. Anything but a regular file is refused; O_NONBLOCK, for one
// planted between the look and the open: a FIFO would otherwise hold the open until a reader came.
int OpenLog(const std::string& path, std::string& reason) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    reason = S_ISLNK(st.st_mode) ? "a symbolic link" : "not a regular file";
    return -1;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    reason = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    reason = "not a regular file";
    return -1;
  }
  return fd;
}

// Bytes from the client as %XX unless printable ASCII, so that a line stays one line of fields; spaces are kept
// only in the free text at its end.
std::string Printable(std::string_view text, bool spaces = false) {
  if (text.empty() && !spaces) return "-";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte > ' ' || (spaces && byte == ' ')) && byte < 0x7F && byte != '%') {
      out += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      out += escaped;
    }
  }
  return out;
}

}  // namespace

RankLog::RankLog(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  std::string reason;
  fd_ = OpenLog(path_, reason);
  if (fd_ < 0) throw std::runtime_error("cannot open the log " + path_ + ": " + reason);
}

RankLog::~RankLog() {
  if (fd_ != 2) ::close(fd_);
}

bool RankLog::Reopen(std::string* reason) {
  if (path_.empty()) return true;
  std::string why;
  const int fd = OpenLog(path_, why);
  if (fd < 0) {
    if (reason != nullptr) *reason = why;
    return false;
  }
  std::lock_guard lock(mutex_);
  ::close(fd_);
  fd_ = fd;
  return true;
}

void RankLog::Write(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::lock_guard lock(mutex_);
  for (std::string_view rest = text; !rest.empty();) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk loses log lines, never requests
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string RankLogTime(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto sinceEpoch = at.time_since_epoch();
  const auto seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(sinceEpoch).count());
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char time[48];
  const std::size_t length = std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(time + length, sizeof time - length, ".%03dZ",
                static_cast<int>(duration_cast<milliseconds>(sinceEpoch).count() % 1000));
  return time;
}

std::string RankLogLine(const RankLogRequest& request) {
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1fms", request.milliseconds);
  std::string text = RankLogTime(request.at);
  for (const std::string& field :
       {Printable(request.address), Printable(request.method), Printable(request.path),
        request.status != 0 ? std::to_string(request.status) : std::string("-"), std::string(duration)}) {
    text.append(" ").append(field);
  }
  if (!request.note.empty()) text.append(" ").append(Printable(request.note, true));
  return text;
}

RankLogFolder::RankLogFolder(RankLog* log, Clock clock) : log_(log), clock_(std::move(clock)) {}

RankLogFolder::~RankLogFolder() { Flush(true); }

// A second after the kind's last line; a clock set back counts as a second gone, so that no step of the clock
// silences a kind.
bool RankLogFolder::Due(const Kind& kind, std::chrono::system_clock::time_point now) {
  return now - kind.said >= std::chrono::seconds(1) || now < kind.said;
}

void RankLogFolder::Tell(std::string_view what, std::string_view address) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  auto it = kinds_.find(what);
  if (it == kinds_.end()) it = kinds_.emplace(std::string(what), Kind{}).first;
  Kind& kind = it->second;
  ++kind.count;
  if (!address.empty()) {
    const auto known = kind.addresses.find(address);
    if (known != kind.addresses.end()) {
      ++known->second;
    } else {
      ++kind.addresses[kind.addresses.size() < kAddressesKept ? std::string(address) : std::string("others")];
    }
  }
  if (Due(kind, now)) Say(it->first, kind, now);
}

void RankLogFolder::Flush(bool all) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    Kind& kind = it->second;
    if (kind.count > 0 && (all || Due(kind, now))) Say(it->first, kind, now);
    // A kind quiet for a second has nothing to hold back: its next event is told at once anyway.
    it = kind.count == 0 && Due(kind, now) ? kinds_.erase(it) : std::next(it);
  }
}

void RankLogFolder::Say(const std::string& what, Kind& kind, std::chrono::system_clock::time_point now) {
  std::string line = RankLogTime(now) + " " + what;
  if (kind.addresses.empty()) {
    if (kind.count > 1) line += " (" + std::to_string(kind.count) + " times)";
  } else {
    std::vector<std::pair<std::string, int>> byCount(kind.addresses.begin(), kind.addresses.end());
    std::stable_sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    line += ": " + std::to_string(kind.count) + " from ";
    for (std::size_t i = 0; i < byCount.size() && i < kAddressesNamed; ++i) {
      line += (i == 0 ? "" : ", ") + Printable(byCount[i].first);
      if (byCount[i].second > 1) line += " x" + std::to_string(byCount[i].second);
    }
    if (byCount.size() > kAddressesNamed) {
      line += " and " + std::to_string(byCount.size() - kAddressesNamed) + " more addresses";
    }
  }
  if (log_ != nullptr) log_->Write(line);
  kind.said = now;
  kind.count = 0;
  kind.addresses.clear();
}
