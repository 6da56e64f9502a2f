#include "platform/xloss.h"

#include <X11/Xlib.h>

#include <deque>
#include <mutex>

namespace platform::xloss {
namespace {

std::mutex flagsLock;
std::deque<std::atomic<bool>> flags;  // never shrinks: Xlib keeps a pointer to each

int Quiet(Display*) { return 0; }

void Broken(Display*, void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

}  // namespace

const std::atomic<bool>& Watch(void* display) {
  std::atomic<bool>* flag = nullptr;
  {
    std::lock_guard guard(flagsLock);
    flag = &flags.emplace_back(false);
  }
  XSetIOErrorHandler(&Quiet);
  XSetIOErrorExitHandler(static_cast<Display*>(display), &Broken, flag);
  return *flag;
}

}  // namespace platform::xloss
