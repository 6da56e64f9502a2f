// A pipe whose reader reads only when the test says so: Fill leaves no room in it, as a standard error that nobody
// reads, so that the next write to it waits.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <string_view>

class StuckPipe {
public:
  StuckPipe() {
    if (pipe2(fds_, O_CLOEXEC) == 0) fcntl(fds_[1], F_SETPIPE_SZ, 4096);
  }
  ~StuckPipe() {
    CloseReader();
    if (fds_[1] >= 0) close(fds_[1]);
  }
  StuckPipe(const StuckPipe&) = delete;
  StuckPipe& operator=(const StuckPipe&) = delete;

  bool Made() const { return fds_[1] >= 0; }
  int Writer() const { return fds_[1]; }
  void Fill() {
    fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '\0');
    for (std::size_t size : {filler.size(), std::size_t{1}})  // what a whole page no longer fits in, byte by byte
      while (write(fds_[1], filler.data(), size) > 0) {
      }
    fcntl(fds_[1], F_SETFL, 0);
  }
  // Reads until every one of `texts` has come; the filler is left out.
  std::string ReadThrough(std::initializer_list<std::string_view> texts) {
    std::string read;
    const auto all = [&] {
      for (std::string_view text : texts)
        if (read.find(text) == std::string::npos) return false;
      return true;
    };
    char buffer[4096];
    while (!all()) {
      const ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i)
        if (buffer[i] != '\0') read += buffer[i];
    }
    return read;
  }
  void CloseReader() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }

private:
  int fds_[2] = {-1, -1};
};
