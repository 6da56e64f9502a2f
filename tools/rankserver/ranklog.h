// The ranking server's log for its host: one line per request, and the server's own complaints, on standard error
// or appended to a file that can be opened again after a rotation.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

class RankLog {
public:
  // An empty path logs to standard error. A file is opened for appending, created with mode 0600 when missing;
  // anything but a regular file in its place (a symbolic link, a FIFO, a device) is refused without waiting for
  // it. Throws std::runtime_error with the reason when it cannot be opened.
  explicit RankLog(std::string path = "");
  ~RankLog();
  RankLog(const RankLog&) = delete;
  RankLog& operator=(const RankLog&) = delete;

  // Opens the path again (after the host moved the file away); on failure the old file is kept, the reason put in
  // *reason when given, and false returned.
  bool Reopen(std::string* reason = nullptr);
  // Writes the line and a line end in one write, so that lines from several threads never mix.
  void Write(std::string_view line);

private:
  std::string path_;
  std::mutex mutex_;
  int fd_ = 2;
};

// What the log says of one request.
struct RankLogRequest {
  std::chrono::system_clock::time_point at;  // when it was served
  std::string address;                       // the client's, numeric
  std::string method;
  std::string path;
  int status = 0;                            // 0: no reply was sent
  double milliseconds = 0;                   // from the connection's start, handshake included
  std::string note;                          // its refusal, or how the connection ended
};

// "2026-01-02T03:04:05.678Z": the time of a log line, in UTC.
std::string RankLogTime(std::chrono::system_clock::time_point at);

// "2026-01-02T03:04:05.678Z 127.0.0.1 POST /path 200 12.3ms note": UTC time, then the fields; "-" for a missing
// method, path or status. Bytes outside printable ASCII (and '%', and spaces but in the note) are written as %XX,
// so that nothing a client sends can start a line of its own.
std::string RankLogLine(const RankLogRequest& request);

// Events that come in floods (connections refused or cut, the library's complaints), told at most once a second
// for each kind: the first of a kind is written at once, the next ones of the same second are counted and written
// as one line when the second is over, by the next event or by Flush. A line says how many there were of the kind
// since its last line and from which addresses, the most frequent first:
//   "2026-01-02T03:04:05.678Z rankserver: cut at the deadline: 3 from 127.0.1.1 x2, 127.0.1.2"
// Kinds without an address give the count alone ("... (5 times)"). The clock is injected for tests.
class RankLogFolder {
public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::size_t kAddressesNamed = 8;      // in one line; the rest are counted
  static constexpr std::size_t kAddressesKept = 1'024;  // told apart in one second; the rest count as "others"

  explicit RankLogFolder(RankLog* log, Clock clock = &std::chrono::system_clock::now);
  ~RankLogFolder();  // Flush(true)
  RankLogFolder(const RankLogFolder&) = delete;
  RankLogFolder& operator=(const RankLogFolder&) = delete;

  // One event of the kind `what` (a fixed text); `address` may be empty.
  void Tell(std::string_view what, std::string_view address);
  // Writes the lines that are due; all: every count held, due or not (at the end).
  void Flush(bool all = false);

private:
  struct Kind {
    std::chrono::system_clock::time_point said{};  // its last line
    int count = 0;                                 // since then
    std::map<std::string, int, std::less<>> addresses;
  };
  void Say(const std::string& what, Kind& kind, std::chrono::system_clock::time_point now);
  static bool Due(const Kind& kind, std::chrono::system_clock::time_point now);

  RankLog* log_;
  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Kind, std::less<>> kinds_;
};
