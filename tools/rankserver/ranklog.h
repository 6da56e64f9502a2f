// The ranking server's log for its host: one line per request, and the server's own complaints, on standard error
// or appended to a file that can be opened again after a rotation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class RankLog {
public:
  static constexpr std::size_t kQueueBytes = 64 * 1024;  // lines waiting for the log; more are dropped
  // At the end, the longest wait for a log that takes nothing.
  static constexpr std::chrono::milliseconds kStopWait{500};

  // An empty path logs to standard error. A file is opened for appending, created with mode 0600 when missing;
  // anything but a regular file in its place (a symbolic link, a FIFO, a device) is refused without waiting for
  // it. Throws std::runtime_error with the reason when it cannot be opened.
  explicit RankLog(std::string path = "", std::size_t queueBytes = kQueueBytes);
  // Logs to a descriptor that stays its owner's (standard output or error, a pipe), never waiting for it: a pipe,
  // FIFO or terminal is written through a non-blocking description of its own, a socket with MSG_DONTWAIT.
  explicit RankLog(int fd, std::size_t queueBytes = kQueueBytes);
  // Writes what is queued; a log that takes nothing is waited for kStopWait at most.
  ~RankLog();
  RankLog(const RankLog&) = delete;
  RankLog& operator=(const RankLog&) = delete;

  // Opens the path again (after the host moved the file away); the lines queued before go to the old file. On
  // failure the old file is kept, the reason put in *reason when given, and false returned.
  bool Reopen(std::string* reason = nullptr);
  // Queues the line and a line end for the log's own thread, which writes them whole, so that lines from several
  // threads never mix. Never waits for the log: a reader that stopped reading, a paused terminal or a full disk
  // costs lines, never time. A line that finds the queue full, or that the log refuses (ENOSPC, EIO), is dropped
  // and counted; the next line the log takes is preceded by one telling how many were dropped and why:
  //   "2026-01-02T03:04:05.678Z rankserver: dropped 12 log lines: the log took no more"
  void Write(std::string_view line);
  // Waits until the lines queued so far are written or dropped, or the log takes nothing for now, or the bound
  // is over.
  void Flush(std::chrono::milliseconds bound = std::chrono::seconds(10));

private:
  struct Batch {
    int fd = -1;  // the log to write it to from then on; -1: the current one
    std::string text;
  };
  void Start();
  void Run();
  bool Put(const std::string& text, std::size_t& written, std::string& reason);
  bool AwaitRoom();

  std::string path_;
  std::size_t queueBytes_;
  int given_ = -1;             // the descriptor given to log to, its owner's
  int fd_ = -1;                // the writer's; owned unless it is given_
  bool socket_ = false;        // sent to without waiting (standard error as a socket, a journal's)
  int restoreFlags_ = -1;      // given_'s own flags, put back at the end when they were changed
  int wake_ = -1;              // an eventfd that ends the writer's wait for room
  bool brokenLine_ = false;    // the last write ended in a line: the next starts a new one

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable drained_;
  std::deque<Batch> queue_;
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;       // a batch is out of the queue and not yet written
  bool blocked_ = false;       // the log takes nothing for now
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stopBy_{};  // when stopping: the end of the wait for room
  long dropped_ = 0;
  std::string droppedWhy_;
  std::thread writer_;
};

// What the log says of one request.
struct RankLogRequest {
  std::chrono::system_clock::time_point at;  // when it was served
  std::string address;                       // the client's, numeric
  std::string method;
  std::string path;
  int status = 0;                            // 0: no reply was sent
  double milliseconds = 0;                   // from the connection's start, handshake included
  std::string note;                          // its refusal, or how the connection ended; the client's words in
                                             // it as fields (RankLogField)
  bool mustTell = false;                     // the host needs its line, whatever its network's share: it
                                             // registered a user ID, or tells of an ID's hold (the registration
                                             // limits bound the first, an ID's note once a minute the second)
};

// "2026-01-02T03:04:05.678Z": the time of a log line, in UTC.
std::string RankLogTime(std::chrono::system_clock::time_point at);

// The most of a client's text that one field of a line holds, escaped; the rest is left out, and a mark of
// printable ASCII without a space (the log's own alphabet) tells how many of the client's bytes it was:
// "/%FF%FF...%FF...+14915bytes".
inline constexpr std::size_t kRankLogFieldBytes = 256;

// "2026-01-02T03:04:05.678Z 127.0.0.1 POST /path 200 12.3ms note": UTC time, then the fields; "-" for a missing
// method, path or status. Bytes outside printable ASCII (and '%' and spaces but in the note) are written as %XX,
// so that nothing a client sends can start a line of its own; the method and path are cut at kRankLogFieldBytes.
std::string RankLogLine(const RankLogRequest& request);

// A client's text as one field of a line: escaped and cut as the path of a request line is ("-" when empty), for
// the client's words that a note quotes.
std::string RankLogField(std::string_view text);

// A message of a library in the form printf takes: its own words, and each argument (a URL the library decoded
// from a request, an error's text) as a field (RankLogField), spaces escaped too, so that nothing a client sends
// can start a line, pass for words of the library or the server, or make the line long.
std::string RankLogFormat(const char* format, va_list args);

// Events that come in floods (connections refused or cut, the library's complaints, a network's requests past its
// share of lines), told at most once a second for each kind: the first of a kind is written at once, the next ones
// of the same second are counted and written as one line when the second is over, by the next event or by Flush.
// A line says how many there were of the kind since its last line and from which addresses, the most frequent
// first:
//   "2026-01-02T03:04:05.678Z rankserver: cut at the deadline: 3 from 127.0.1.1 x2, 127.0.1.2"
// Kinds without an address give the count alone ("... (5 times)"). The events from addresses past the first
// kAddressesKept of a line are counted together, and said to be so:
//   "...: 3000 from 10.0.0.1 x9, ... and 1016 more addresses; 1200 of them from addresses past the first 1024"
// The clock is injected for tests.
class RankLogFolder {
public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::size_t kAddressesNamed = 8;      // in one line; the rest are counted
  static constexpr std::size_t kAddressesKept = 1'024;  // told apart in one second; the rest are counted together
  static constexpr int kLinesPerNetwork = 10;            // request lines of one network written in any second

  explicit RankLogFolder(RankLog* log, Clock clock = &std::chrono::system_clock::now);
  ~RankLogFolder();  // Flush(true)
  RankLogFolder(const RankLogFolder&) = delete;
  RankLogFolder& operator=(const RankLogFolder&) = delete;

  // One event of the kind `what` (a fixed text); `address` may be empty.
  void Tell(std::string_view what, std::string_view address);
  // One message of a kind whose words vary (a library's message, by its format, the client's URL in its words):
  // a line shows the last message, and how many there were when more than one: "... (37 times)" when they were
  // all alike, else "... (37 of this kind, the last shown)".
  void TellMessage(std::string_view kind, std::string message);
  // A request's line (RankLogLine), written while its client's network (RankNetworkKey: an IPv4 /24, an IPv6 /48,
  // the party whose share of the connections is bounded too) has had fewer than kLinesPerNetwork in the second
  // before, so that no network fills the disk faster than that, whatever boundary its requests straddle: a holder
  // of a /48 has 65,536 /64s, and would otherwise write a share from each. Past it, or while kAddressesKept other
  // networks have had lines in the second before, the request is only counted, as a kind of its own (but a
  // request the host must read, mustTell, is always written, and counts towards its network's share):
  //   "... rankserver: request lines over 10 a second from one network, not written: 37 from 203.0.113.0/24"
  //   "... rankserver: request lines not written, past 1024 networks in a second: 3 from 198.51.100.0/24"
  void Request(const RankLogRequest& request);
  // Writes the lines that are due; all: every count held, due or not (at the end).
  void Flush(bool all = false);

private:
  struct Kind {
    std::chrono::system_clock::time_point said{};  // its last line
    int count = 0;                                 // since then
    std::map<std::string, int, std::less<>> addresses;
    int unkept = 0;                                // of count, from addresses past kAddressesKept
    std::string message;                           // the last, of a kind whose words vary
    bool alike = true;                             // every message since the last line had the same words
  };
  using Kinds = std::map<std::string, Kind, std::less<>>;
  Kinds::value_type& Counted(std::string_view what, std::string_view address);
  void SayIfDue(Kinds::value_type& kind, std::chrono::system_clock::time_point now);
  void Say(const std::string& what, Kind& kind, std::chrono::system_clock::time_point now);
  static bool Due(std::chrono::system_clock::time_point since, std::chrono::system_clock::time_point now);

  // The times of a network's request lines written in the second before now, oldest first.
  using Written = std::deque<std::chrono::system_clock::time_point>;
  static void Forget(Written& written, std::chrono::system_clock::time_point now);
  Written* LinesOf(const std::string& network, std::chrono::system_clock::time_point now);

  RankLog* log_;
  Clock clock_;
  std::mutex mutex_;
  Kinds kinds_;
  std::map<std::string, Written, std::less<>> lines_;  // by network, those with lines in the second before
};
