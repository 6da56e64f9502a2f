#include "shell/linewriter.h"

#include <signal.h>
#include <unistd.h>

#include "platform/fs.h"

TLineWriter::TLineWriter(int fd) : fd_(fd), thread_([this] { Run(); }) {}

TLineWriter::~TLineWriter() {
  {
    const std::lock_guard hold(lock_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TLineWriter::Post(std::string line) {
  {
    const std::lock_guard hold(lock_);
    if (waiting_.size() >= kMostWaiting) {
      waiting_.pop_front();
      ++dropped_;
    }
    waiting_.push_back(std::move(line));
  }
  wake_.notify_one();
}

TLineWriter& TLineWriter::StandardError() {
  static TLineWriter* const writer = new TLineWriter(STDERR_FILENO);
  return *writer;
}

std::string TLineWriter::DroppedLine(std::size_t dropped) {
  return "(the reader fell behind: " + std::to_string(dropped) + " dropped here)\n";
}

void TLineWriter::Run() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);  // a write to a reader that went away fails with EPIPE instead
  std::unique_lock hold(lock_);
  for (;;) {
    wake_.wait(hold, [&] { return ending_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    // The lines let go were older than every one waiting: the reader is told in their place.
    std::string line = dropped_ > 0 ? DroppedLine(dropped_) : std::string();
    dropped_ = 0;
    line += std::move(waiting_.front());
    waiting_.pop_front();
    hold.unlock();
    line += '\n';
    platform::fs::WriteAll(fd_, line);
    hold.lock();
  }
}
