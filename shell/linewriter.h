// Lines for a file descriptor (standard error) written by a thread of their own, so that a thread that must never
// wait (the sound's real-time one) can post them. Post does no I/O and takes only the writer's own lock, which the
// writing thread lets go of before each write: a reader that does not read holds up the writing thread alone. Lines
// wait for it, at most kMostWaiting; beyond that the oldest waiting one is let go, and the reader is told where: the
// next line written is preceded by one that says how many were let go since the last such line.
//
// A reader that went away ends no game: the writing thread takes no SIGPIPE, and the line is let go.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class TLineWriter {
public:
  static constexpr std::size_t kMostWaiting = 64;

  // Writes to `fd`, which stays the caller's, from a thread started now.
  explicit TLineWriter(int fd);
  // Writes the lines still waiting, then ends the thread.
  ~TLineWriter();
  TLineWriter(const TLineWriter&) = delete;
  TLineWriter& operator=(const TLineWriter&) = delete;

  // Any thread. `line` comes without its end of line.
  void Post(std::string line);

  // Standard error's writer for the whole process, made at the first call (which starts its thread: make it before a
  // real-time thread posts) and never ended, so that a reader that never reads cannot hold up the game's end.
  static TLineWriter& StandardError();

private:
  void Run();
  static std::string DroppedLine(std::size_t dropped);

  const int fd_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::string> waiting_;  // under lock_
  std::size_t dropped_ = 0;          // under lock_: let go since the reader was last told
  bool ending_ = false;              // under lock_
  std::thread thread_;
};
