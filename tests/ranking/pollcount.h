// The turns of a program's event loops, counted while a test runs it: the program is started with pollcount.cpp's
// library preloaded, which adds each call of poll to a counter in a file that the test maps as well. A count of
// turns says whether a program spins without the test timing anything.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>

class PollCount {
public:
  // The counter's file, made anew at `file`.
  explicit PollCount(std::string file) : file_(std::move(file)) {
    const int fd = open(file_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(std::atomic<unsigned long>)) != 0) throw std::runtime_error("no counter file");
    void* shared = mmap(nullptr, sizeof(std::atomic<unsigned long>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (shared == MAP_FAILED) throw std::runtime_error("cannot map the counter file");
    counter_ = static_cast<std::atomic<unsigned long>*>(shared);
  }
  ~PollCount() { munmap(counter_, sizeof *counter_); }
  PollCount(const PollCount&) = delete;
  PollCount& operator=(const PollCount&) = delete;

  unsigned long Turns() const { return counter_->load(); }

  // In the child, before exec: preloads the counting library (`library`, its path) and names the file. A program
  // built with AddressSanitizer is told not to insist on its runtime coming first.
  void PrepareChild(const char* library) const {
    setenv("LD_PRELOAD", library, 1);
    setenv("QORM_POLL_COUNT_FILE", file_.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
  }

private:
  std::string file_;
  std::atomic<unsigned long>* counter_ = nullptr;
};
