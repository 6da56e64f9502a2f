// An X server of the test's own (Xvfb on a free display it picks itself), ended with the test. Where Xvfb is not
// installed, Started() is false and Why() says so: the test skips.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/waitfor.h"

extern char** environ;

class XServer {
public:
  XServer() {
    const std::string program = Find("Xvfb");
    if (program.empty()) {
      why_ = "Xvfb is not installed (Debian package xvfb)";
      return;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
      why_ = "no pipe";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(pipeFds[1]);
    const char* argv[] = {program.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                          nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    if (pid_ > 0) {
      WaitFor([&] {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, 10) != 1) return false;
        char c = 0;
        if (read(pipeFds[0], &c, 1) != 1 || c == '\n') return true;  // the number's end, or a server that ended
        number += c;
        return false;
      });
    }
    close(pipeFds[0]);
    if (number.empty()) {
      why_ = "Xvfb did not start";
      return;
    }
    display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Started() const { return !display_.empty(); }
  const std::string& Why() const { return why_; }
  const char* Display() const { return display_.c_str(); }

private:
  static std::string Find(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
      const std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
  }

  pid_t pid_ = -1;
  std::string display_;
  std::string why_;
};
