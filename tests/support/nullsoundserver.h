// A sound server of a test's or a benchmark's own whose output plays at the real rate: PulseAudio with a null sink,
// in user mode, on a socket in a temporary folder (no system configuration, no other client). SDL's dummy driver
// takes a buffer of 512 frames every 11 ms where it lasts 11.6 ms, so it plays 5.5 % fast and wakes its thread at
// its own pace; a real sound server sets both the pace and the wake-ups a player's desktop sees.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

class NullSoundServer {
public:
  // Server() is empty when PulseAudio cannot be started, the reason in Why().
  NullSoundServer() {
    char folder[] = "/tmp/qorm_pulse_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      why_ = "no temporary folder";
      return;
    }
    folder_ = folder;
    Start();
  }
  ~NullSoundServer() {
    Stop();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  NullSoundServer(const NullSoundServer&) = delete;
  NullSoundServer& operator=(const NullSoundServer&) = delete;

  // What PULSE_SERVER names for a client ("unix:/tmp/.../native").
  const std::string& Server() const { return server_; }
  const std::string& Why() const { return why_; }
  pid_t Pid() const { return pid_; }
  // Sends this process's sound to the server: through the output the game picks itself on a desktop, or through
  // SDL's driver for PulseAudio (`sdlDriver`).
  void PlayThrough(bool sdlDriver) const {
    setenv("PULSE_SERVER", server_.c_str(), 1);
    if (sdlDriver)
      setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    else
      unsetenv("SDL_AUDIODRIVER");
  }
  // Starts the server again on the same socket after Stop, as a desktop restarts its sound server; false when it
  // did not start, the reason in Why().
  bool Restart() {
    Stop();
    server_.clear();
    Start();
    return !server_.empty();
  }
  // Ends the server, as when a desktop's sound server goes away under its clients.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  // The null sink, and its monitor for a client that records what is played.
  static constexpr const char* kSink = "null";
  static constexpr const char* kMonitor = "null.monitor";

private:
  // A minute for the server to take connections: a loaded machine may take long, a server that never does fails.
  static constexpr auto kStartLimit = std::chrono::seconds(60);

  void Start() {
    const std::string socket = folder_ + "/native";
    const std::string native = "--load=module-native-protocol-unix socket=" + socket;
    const std::string program = FindProgram("pulseaudio");
    if (program.empty()) {
      why_ = "PulseAudio is not installed (Debian package pulseaudio; scripts/deps.sh installs it)";
      return;
    }
    const char* argv[] = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
                          "--load=module-null-sink sink_name=null", native.c_str(), nullptr};
    const std::string runtime = "XDG_RUNTIME_DIR=" + folder_, home = "HOME=" + folder_;
    const char* env[] = {runtime.c_str(), home.c_str(), "PATH=/usr/bin:/bin", nullptr};
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // The server must not outlive a test that dies (a sanitizer's report ends it at once): it would hold the
      // test's output open, and ctest waits for that to close until its timeout. Nor may it write into that output.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
      execve(program.c_str(), const_cast<char**>(argv), const_cast<char**>(env));
      _exit(127);
    }
    if (pid_ < 0) {
      pid_ = 0;
      why_ = "cannot start PulseAudio";
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!Listens(socket)) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        why_ = "PulseAudio ended at its start (status " + std::to_string(status) + ")";
        return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        why_ = "PulseAudio took no connection within a minute of its start";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server_ = "unix:" + socket;
  }
  // Whether a client can connect to the socket now (it exists before the server listens on it).
  static bool Listens(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool listens = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return listens;
  }
  static std::string FindProgram(const char* name) {
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t from = 0; from <= folders.size();) {
      std::size_t to = folders.find(':', from);
      if (to == std::string::npos) to = folders.size();
      const std::string candidate = folders.substr(from, to - from) + "/" + name;
      if (to > from && access(candidate.c_str(), X_OK) == 0) return candidate;
      from = to + 1;
    }
    return {};
  }

  pid_t pid_ = 0;
  std::string folder_, server_, why_;
};
