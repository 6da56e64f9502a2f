#include "platform/xloss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <mutex>

namespace platform::xloss {
namespace {

struct Connection {
  std::atomic<bool> broken{false};
  std::string lastWords;  // with its line end
};

std::mutex connectionsLock;
std::deque<Connection> connections;  // never shrinks: Xlib keeps a pointer to each

thread_local int returnable = 0;

int Quiet(Display*) { return 0; }

void Broken(Display*, void* connection) {
  Connection& c = *static_cast<Connection*>(connection);
  c.broken.store(true);
  if (returnable > 0) return;
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, c.lastWords.data(), c.lastWords.size());
  std::_Exit(1);
}

}  // namespace

const std::atomic<bool>& Watch(void* display, std::string lastWords) {
  Connection* connection = nullptr;
  {
    std::lock_guard guard(connectionsLock);
    connection = &connections.emplace_back();
    connection->lastWords = std::move(lastWords) + "\n";
  }
  XSetIOErrorHandler(&Quiet);
  XSetIOErrorExitHandler(static_cast<Display*>(display), &Broken, connection);
  return connection->broken;
}

Returnable::Returnable() { ++returnable; }
Returnable::~Returnable() { --returnable; }

}  // namespace platform::xloss
