// Preloaded into a program that a test runs (LD_PRELOAD): counts the program's calls of poll, the turns of its
// event loops, in the file named by QORM_POLL_COUNT_FILE, which the test maps too (see pollcount.h). Built without
// sanitizers, so that it needs no runtime of its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

using PollFunction = int (*)(pollfd*, nfds_t, int);

std::atomic<unsigned long>* Counter() {
  static std::atomic<unsigned long>* const counter = []() -> std::atomic<unsigned long>* {
    const char* path = std::getenv("QORM_POLL_COUNT_FILE");
    const int fd = path != nullptr ? open(path, O_RDWR | O_CLOEXEC) : -1;
    if (fd < 0) return nullptr;
    void* shared = mmap(nullptr, sizeof(std::atomic<unsigned long>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return shared != MAP_FAILED ? static_cast<std::atomic<unsigned long>*>(shared) : nullptr;
  }();
  return counter;
}

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
  static const auto real = reinterpret_cast<PollFunction>(dlsym(RTLD_NEXT, "poll"));
  if (std::atomic<unsigned long>* counter = Counter()) counter->fetch_add(1, std::memory_order_relaxed);
  return real(fds, count, timeout);
}
