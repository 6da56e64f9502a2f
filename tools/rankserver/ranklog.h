// The ranking server's log for its host: one line per request, and the server's own complaints, on standard error
// or appended to a file that can be opened again after a rotation.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

class RankLog {
public:
  // An empty path logs to standard error. A file is opened for appending, created with mode 0640 when missing;
  // a symbolic link in its place is refused. Throws std::runtime_error when it cannot be opened.
  explicit RankLog(std::string path = "");
  ~RankLog();
  RankLog(const RankLog&) = delete;
  RankLog& operator=(const RankLog&) = delete;

  // Opens the path again (after the host moved the file away); on failure the old file is kept and false returned.
  bool Reopen();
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

// "2026-01-02T03:04:05.678Z 127.0.0.1 POST /path 200 12.3ms note": UTC time, then the fields; "-" for a missing
// method, path or status. Bytes outside printable ASCII (and '%', and spaces but in the note) are written as %XX,
// so that nothing a client sends can start a line of its own.
std::string RankLogLine(const RankLogRequest& request);
