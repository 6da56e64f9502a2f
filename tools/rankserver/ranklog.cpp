#include "tools/rankserver/ranklog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace {

int OpenLog(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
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
  fd_ = OpenLog(path_);
  if (fd_ < 0) throw std::runtime_error("cannot open the log " + path_ + ": " + std::strerror(errno));
}

RankLog::~RankLog() {
  if (fd_ != 2) ::close(fd_);
}

bool RankLog::Reopen() {
  if (path_.empty()) return true;
  const int fd = OpenLog(path_);
  if (fd < 0) return false;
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

std::string RankLogLine(const RankLogRequest& request) {
  using namespace std::chrono;
  const auto sinceEpoch = request.at.time_since_epoch();
  const auto seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(sinceEpoch).count());
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char time[48];
  const std::size_t length = std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(time + length, sizeof time - length, ".%03dZ",
                static_cast<int>(duration_cast<milliseconds>(sinceEpoch).count() % 1000));
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1fms", request.milliseconds);
  std::string text = time;
  for (const std::string& field :
       {Printable(request.address), Printable(request.method), Printable(request.path),
        request.status != 0 ? std::to_string(request.status) : std::string("-"), std::string(duration)}) {
    text.append(" ").append(field);
  }
  if (!request.note.empty()) text.append(" ").append(Printable(request.note, true));
  return text;
}
