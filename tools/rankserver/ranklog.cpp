#include "tools/rankserver/ranklog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "tools/rankserver/ranklimits.h"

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

// What a piece of a line keeps as it is of the printable ASCII; every other byte is written as %XX, so that a line
// stays one line of fields.
enum class Keep {
  kField,        // a field: no space, no '%' ("-" when empty)
  kText,         // free text at the end of a line: spaces
  kEscapedText,  // free text whose client words are fields already: spaces and their '%'
};

// The byte as the piece of a line keeps it: itself, or %XX.
std::string_view Escaped(const char& c, Keep keep, char (&escaped)[4]) {
  const auto byte = static_cast<unsigned char>(c);
  const bool kept = byte > ' ' && byte < 0x7F && (byte != '%' || keep == Keep::kEscapedText);
  if (kept || (byte == ' ' && keep != Keep::kField)) return {&c, 1};
  std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
  return {escaped, 3};
}

// A field is cut at kRankLogFieldBytes, with no escape split, and marked with how many of the client's bytes are
// left out; the mark holds no space, so that the field stays one.
std::string Printable(std::string_view text, Keep keep = Keep::kField) {
  if (text.empty() && keep == Keep::kField) return "-";
  std::string out;
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    char escaped[4];
    const std::string_view piece = Escaped(text[at], keep, escaped);
    if (keep == Keep::kField && out.size() + piece.size() > kRankLogFieldBytes) break;
    out += piece;
  }
  if (at < text.size()) out += "...+" + std::to_string(text.size() - at) + "bytes";
  return out;
}

// A given descriptor (standard error, standard output) as the writer's, one that never makes it wait. A file or a
// socket can be written as it is (a socket with MSG_DONTWAIT); a pipe, a FIFO or a terminal is opened anew,
// non-blocking, so that the flag does not reach whoever shares the descriptor, and is made non-blocking itself only
// when it cannot be (*restoreFlags: the flags to put back at the end).
int OpenGiven(int given, bool& socket, int& restoreFlags) {
  struct stat st{};
  if (::fstat(given, &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return given;
  socket = S_ISSOCK(st.st_mode);
  if (socket) return given;
  const int flags = ::fcntl(given, F_GETFL);
  const std::string self = "/proc/self/fd/" + std::to_string(given);
  const int fd = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (flags & O_APPEND));
  if (fd >= 0) return fd;
  if (flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(given, F_SETFL, flags | O_NONBLOCK) == 0) {
    restoreFlags = flags;
  }
  return given;
}

std::size_t CountLines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

constexpr std::string_view kQueueFullWhy = "the log took no more";

}  // namespace

RankLog::RankLog(std::string path, std::size_t queueBytes) : path_(std::move(path)), queueBytes_(queueBytes) {
  if (path_.empty()) {
    given_ = 2;
    fd_ = OpenGiven(given_, socket_, restoreFlags_);
  } else {
    std::string reason;
    fd_ = OpenLog(path_, reason);
    if (fd_ < 0) throw std::runtime_error("cannot open the log " + path_ + ": " + reason);
  }
  Start();
}

RankLog::RankLog(int fd, std::size_t queueBytes) : queueBytes_(queueBytes), given_(fd) {
  fd_ = OpenGiven(given_, socket_, restoreFlags_);
  Start();
}

void RankLog::Start() {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  writer_ = std::thread([this] { Run(); });
}

RankLog::~RankLog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stopBy_ = std::chrono::steady_clock::now() + kStopWait;
  }
  queued_.notify_all();
  const std::uint64_t one = 1;
  if (wake_ >= 0 && ::write(wake_, &one, sizeof one) < 0) {
    // the writer's wait for room ends at stopBy_ all the same
  }
  writer_.join();
  for (const Batch& batch : queue_) {
    if (batch.fd >= 0) ::close(batch.fd);
  }
  if (wake_ >= 0) ::close(wake_);
  if (restoreFlags_ >= 0) ::fcntl(given_, F_SETFL, restoreFlags_);
  if (fd_ != given_) ::close(fd_);
}

bool RankLog::Reopen(std::string* reason) {
  if (path_.empty()) return true;
  std::string why;
  const int fd = OpenLog(path_, why);
  if (fd < 0) {
    if (reason != nullptr) *reason = why;
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({fd, ""});
  }
  queued_.notify_one();
  return true;
}

void RankLog::Write(std::string_view line) {
  // The line's makers escape what they take in; a byte that slipped through still cannot end the line.
  const bool plain = std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c < 0x7F; });
  std::string text = plain ? std::string(line) : Printable(line, Keep::kEscapedText);
  text += '\n';
  {
    std::lock_guard lock(mutex_);
    if (queuedBytes_ + text.size() > queueBytes_) {
      ++dropped_;
      droppedWhy_ = kQueueFullWhy;
      return;
    }
    if (queue_.empty()) queue_.emplace_back();
    queue_.back().text += text;
    queuedBytes_ += text.size();
  }
  queued_.notify_one();
}

void RankLog::Flush(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  drained_.wait_for(lock, bound, [this] { return (queue_.empty() && !writing_) || blocked_; });
}

// The writer: takes the queue a batch at a time, the count of dropped lines told first, and writes it while the
// other threads go on queueing.
void RankLog::Run() {
  std::unique_lock lock(mutex_);
  bool toldAtEnd = false;  // once stopping, with nothing queued, a last try at telling what was dropped
  for (;;) {
    queued_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) {
      if (dropped_ == 0 || toldAtEnd) break;
      toldAtEnd = true;
    }
    Batch batch;
    if (!queue_.empty()) {
      batch = std::move(queue_.front());
      queue_.pop_front();
      queuedBytes_ -= batch.text.size();
    }
    const long told = dropped_;
    std::string text;
    if (told > 0) {
      text = RankLogTime(std::chrono::system_clock::now()) + " rankserver: dropped " + std::to_string(told) +
             " log lines: " + droppedWhy_ + "\n";
    }
    const std::size_t notice = text.size();
    text += batch.text;
    writing_ = true;
    lock.unlock();
    if (batch.fd >= 0) {
      if (fd_ != given_) ::close(fd_);
      fd_ = batch.fd;
      socket_ = false;
      brokenLine_ = false;
    }
    std::size_t written = 0;
    std::string why;
    const bool whole = Put(text, written, why);
    lock.lock();
    writing_ = false;
    if (written >= notice) dropped_ -= told;
    if (!whole) {
      dropped_ += static_cast<long>(CountLines(std::string_view(text).substr(std::max(written, notice))));
      droppedWhy_ = why;
    }
    drained_.notify_all();
  }
}

// Writes the text, waiting for room while the log has none (and, when stopping, until stopBy_); false with the
// reason when the log refused it, `written` telling how far it came.
bool RankLog::Put(const std::string& text, std::size_t& written, std::string& reason) {
  if (text.empty()) return true;
  const std::string_view lineEnd = brokenLine_ ? "\n" : "";
  const std::string out = std::string(lineEnd) + text;
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = socket_ ? ::send(fd_, out.data() + done, out.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(fd_, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      brokenLine_ = out[done - 1] != '\n';
      written = done > lineEnd.size() ? done - lineEnd.size() : 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (AwaitRoom()) continue;
      reason = kQueueFullWhy;
      return false;
    }
    reason = n < 0 ? std::strerror(errno) : "nothing written";
    return false;
  }
  return true;
}

// Waits until the log has room again; false when stopping and the wait is over.
bool RankLog::AwaitRoom() {
  std::chrono::steady_clock::time_point stopBy;
  {
    std::lock_guard lock(mutex_);
    blocked_ = true;
    stopBy = stopping_ ? stopBy_ : std::chrono::steady_clock::time_point::max();
  }
  drained_.notify_all();
  bool room = false;
  for (;;) {
    int timeout = -1;
    if (stopBy != std::chrono::steady_clock::time_point::max()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(stopBy - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count());
    }
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_, POLLIN, 0}};
    const int ready = ::poll(fds, wake_ >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && fds[0].revents != 0) {
      room = true;  // or an error, which the next write tells
      break;
    }
    if (ready > 0 && fds[1].revents != 0) {
      std::uint64_t count = 0;
      if (::read(wake_, &count, sizeof count) < 0) {
        // already taken: the wait is bounded all the same
      }
      std::lock_guard lock(mutex_);
      stopBy = stopBy_;  // stopping: the wait is bounded from now on
    }
  }
  std::lock_guard lock(mutex_);
  blocked_ = false;
  return room;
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

namespace {

// One conversion of a printf format, its argument taken from `args`: a string escaped, a number written plainly
// (width and flags have no place in a log line). False for a conversion it does not know, whose argument's type
// is unknown too.
bool FormatArgument(std::string_view& format, va_list& args, std::string& out) {
  std::size_t at = 0;
  while (at < format.size() && std::string_view("-+ #0").find(format[at]) != std::string_view::npos) ++at;
  const auto number = [&](int& value) {
    if (at < format.size() && format[at] == '*') {
      value = va_arg(args, int);
      ++at;
      return;
    }
    for (value = 0; at < format.size() && format[at] >= '0' && format[at] <= '9'; ++at) {
      value = std::min(value * 10 + (format[at] - '0'), 1 << 20);
    }
  };
  int width = 0;
  number(width);
  int precision = -1;
  if (at < format.size() && format[at] == '.') {
    ++at;
    number(precision);
  }
  const std::size_t lengthAt = at;
  while (at < format.size() && std::string_view("hlzjtL").find(format[at]) != std::string_view::npos) ++at;
  if (at == format.size() || std::string_view("sdiuxXocpfFeEgGaA").find(format[at]) == std::string_view::npos) {
    return false;
  }
  const std::string_view length = format.substr(lengthAt, at - lengthAt);
  const char conversion = format[at];
  format.remove_prefix(at + 1);
  char text[64] = "";
  const auto isLong = [&](std::string_view l) { return length == l; };
  switch (conversion) {
    case 's': {
      const char* arg = va_arg(args, const char*);
      const std::string_view value = arg == nullptr ? "(null)" : arg;
      out += Printable(precision >= 0 ? value.substr(0, static_cast<std::size_t>(precision)) : value);
      return true;
    }
    case 'd':
    case 'i': {
      const long long value = isLong("l")    ? va_arg(args, long)
                              : isLong("ll") ? va_arg(args, long long)
                              : isLong("z")  ? va_arg(args, ssize_t)
                              : isLong("j")  ? static_cast<long long>(va_arg(args, intmax_t))
                              : isLong("t")  ? va_arg(args, ptrdiff_t)
                                             : va_arg(args, int);
      std::snprintf(text, sizeof text, "%lld", value);
      break;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      const unsigned long long value = isLong("l")    ? va_arg(args, unsigned long)
                                       : isLong("ll") ? va_arg(args, unsigned long long)
                                       : isLong("z")  ? va_arg(args, std::size_t)
                                       : isLong("j")  ? static_cast<unsigned long long>(va_arg(args, uintmax_t))
                                       : isLong("t")  ? static_cast<unsigned long long>(va_arg(args, ptrdiff_t))
                                                      : va_arg(args, unsigned);
      std::snprintf(text, sizeof text,
                    conversion == 'x' ? "%llx" : conversion == 'X' ? "%llX" : conversion == 'o' ? "%llo" : "%llu",
                    value);
      break;
    }
    case 'c':
      out += Printable(std::string(1, static_cast<char>(va_arg(args, int))));
      return true;
    case 'p':
      std::snprintf(text, sizeof text, "%p", va_arg(args, void*));
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      std::snprintf(text, sizeof text, "%g", isLong("L") ? static_cast<double>(va_arg(args, long double))
                                                          : va_arg(args, double));
      break;
    default:
      return false;
  }
  out += text;
  return true;
}

}  // namespace

std::string RankLogFormat(const char* format, va_list args) {
  va_list taken;
  va_copy(taken, args);
  std::string_view rest = format != nullptr ? format : "";
  std::string out;
  for (;;) {
    std::size_t percent = rest.find('%');
    while (percent != std::string_view::npos && percent + 1 < rest.size() && rest[percent + 1] == '%') {
      percent = rest.find('%', percent + 2);
    }
    std::string words(rest.substr(0, percent));
    for (std::size_t twice; (twice = words.find("%%")) != std::string::npos;) words.erase(twice, 1);
    const bool last = percent == std::string_view::npos;
    if (last) {
      while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    }
    out += Printable(words, Keep::kText);
    if (last) break;
    rest.remove_prefix(percent + 1);
    if (!FormatArgument(rest, taken, out)) {
      out += Printable("%" + std::string(rest), Keep::kText);  // the rest as it stands, its arguments left alone
      break;
    }
  }
  va_end(taken);
  return out;
}

std::string RankLogField(std::string_view text) { return Printable(text); }

std::string RankLogLine(const RankLogRequest& request) {
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1fms", request.milliseconds);
  std::string text = RankLogTime(request.at);
  for (const std::string& field :
       {Printable(request.address), Printable(request.method), Printable(request.path),
        request.status != 0 ? std::to_string(request.status) : std::string("-"), std::string(duration)}) {
    text.append(" ").append(field);
  }
  if (!request.note.empty()) text.append(" ").append(Printable(request.note, Keep::kEscapedText));
  return text;
}

namespace {

const std::string kOverLinesWhy = "rankserver: request lines over " +
                                  std::to_string(RankLogFolder::kLinesPerNetwork) +
                                  " a second from one network, not written";
const std::string kPastAddressesWhy = "rankserver: request lines not written, past " +
                                      std::to_string(RankLogFolder::kAddressesKept) + " networks in a second";

}  // namespace

RankLogFolder::RankLogFolder(RankLog* log, Clock clock) : log_(log), clock_(std::move(clock)) {}

RankLogFolder::~RankLogFolder() { Flush(true); }

// A second after `since`; a clock set back counts as a second gone, so that no step of the clock silences a kind.
bool RankLogFolder::Due(std::chrono::system_clock::time_point since, std::chrono::system_clock::time_point now) {
  return now - since >= std::chrono::seconds(1) || now < since;
}

RankLogFolder::Kinds::value_type& RankLogFolder::Counted(std::string_view what, std::string_view address) {
  auto it = kinds_.find(what);
  if (it == kinds_.end()) it = kinds_.emplace(std::string(what), Kind{}).first;
  Kind& kind = it->second;
  ++kind.count;
  if (address.empty()) return *it;
  const auto known = kind.addresses.find(address);
  if (known != kind.addresses.end()) {
    ++known->second;
  } else if (kind.addresses.size() < kAddressesKept) {
    kind.addresses.emplace(std::string(address), 1);
  } else {
    ++kind.unkept;
  }
  return *it;
}

void RankLogFolder::SayIfDue(Kinds::value_type& kind, std::chrono::system_clock::time_point now) {
  if (Due(kind.second.said, now)) Say(kind.first, kind.second, now);
}

void RankLogFolder::Tell(std::string_view what, std::string_view address) {
  std::lock_guard lock(mutex_);
  SayIfDue(Counted(what, address), clock_());
}

void RankLogFolder::TellMessage(std::string_view kind, std::string message) {
  std::lock_guard lock(mutex_);
  auto& counted = Counted(kind, "");
  Kind& held = counted.second;
  if (held.count > 1 && held.message != message) held.alike = false;
  held.message = std::move(message);
  SayIfDue(counted, clock_());
}

// Drops the times that are a second old or more (or ahead of now: a clock set back counts as a second gone).
void RankLogFolder::Forget(Written& written, std::chrono::system_clock::time_point now) {
  while (!written.empty() && Due(written.front(), now)) written.pop_front();
}

// The network's lines in the second before now; none when it has none and the table is full of networks that have.
RankLogFolder::Written* RankLogFolder::LinesOf(const std::string& network, std::chrono::system_clock::time_point now) {
  auto it = lines_.find(network);
  if (it == lines_.end()) {
    if (lines_.size() >= kAddressesKept) {
      for (auto quiet = lines_.begin(); quiet != lines_.end();) {
        Forget(quiet->second, now);
        quiet = quiet->second.empty() ? lines_.erase(quiet) : std::next(quiet);
      }
    }
    if (lines_.size() >= kAddressesKept) return nullptr;
    it = lines_.emplace(network, Written{}).first;
  }
  Forget(it->second, now);
  return &it->second;
}

void RankLogFolder::Request(const RankLogRequest& request) {
  const std::string network = RankNetworkKey(request.address);
  const std::string line = RankLogLine(request);
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  Written* written = LinesOf(network, now);
  const bool over = written == nullptr || written->size() >= static_cast<std::size_t>(kLinesPerNetwork);
  if (over && !request.mustTell) {
    SayIfDue(Counted(written == nullptr ? kPastAddressesWhy : kOverLinesWhy, network), now);
    return;
  }
  if (written != nullptr) written->push_back(now);
  if (log_ != nullptr) log_->Write(line);
}

void RankLogFolder::Flush(bool all) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    Kind& kind = it->second;
    if (kind.count > 0 && (all || Due(kind.said, now))) Say(it->first, kind, now);
    // A kind quiet for a second has nothing to hold back: its next event is told at once anyway.
    it = kind.count == 0 && Due(kind.said, now) ? kinds_.erase(it) : std::next(it);
  }
}

void RankLogFolder::Say(const std::string& what, Kind& kind, std::chrono::system_clock::time_point now) {
  std::string line = RankLogTime(now) + " " + (kind.message.empty() ? what : kind.message);
  if (kind.addresses.empty()) {
    if (kind.count > 1) {
      line += " (" + std::to_string(kind.count) + (kind.alike ? " times)" : " of this kind, the last shown)");
    }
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
    if (kind.unkept > 0) {
      line += "; " + std::to_string(kind.unkept) + " of them from addresses past the first " +
              std::to_string(kAddressesKept);
    }
  }
  if (log_ != nullptr) log_->Write(line);
  kind.said = now;
  kind.count = 0;
  kind.addresses.clear();
  kind.unkept = 0;
  kind.alike = true;
}
