#include "gamerun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cpusample.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kOpeningMovie = "QMOP.mpg";

// Links to every file of `from` in `to`, but the opening movie; the movies are looked for beside the program's own
// file, so a copy of the program stands in the new folder.
void MirrorWithoutOpening(const fs::path& from, const fs::path& to, const fs::path& program) {
  fs::create_directories(to / "Movie");
  for (const fs::directory_entry& e : fs::directory_iterator(from)) {
    const fs::path name = e.path().filename();
    if (name != "Movie" && e.path() != program) fs::create_symlink(e.path(), to / name);
  }
  fs::copy_file(program, to / program.filename());
  std::error_code none;
  for (const fs::directory_entry& e : fs::directory_iterator(from / "Movie", none))
    if (e.path().filename() != kOpeningMovie) fs::create_symlink(e.path(), to / "Movie" / e.path().filename());
}

}  // namespace

GameFolders::GameFolders(const fs::path& program, const fs::path& demo, const fs::path& probe)
    : root_(fs::temp_directory_path() / ("qorm_real_program_" + std::to_string(getpid()))),
      program_(program),
      demo_(demo),
      noOpening_(root_ / "game"),
      probe_(probe) {
  for (const char* d : {"home", "data/BELVAR/QORM", "run"}) fs::create_directories(root_ / d);
  if (mkfifo(TitlePipe().c_str(), 0600) != 0) throw std::runtime_error("cannot make " + TitlePipe().string());
  MirrorWithoutOpening(demo_, noOpening_, program_);
}

GameFolders::~GameFolders() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

GameRun::GameRun(const GameFolders& f, const RunOptions& options, const SoundOutput& sound) {
  std::ofstream(f.Settings(), std::ios::binary | std::ios::trunc) << options.settings;
  const fs::path record = f.Root() / "probe.record";
  {
    const int fd = open(record.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(PresentProbeRecord)) != 0) throw std::runtime_error("cannot make the record");
    void* at = mmap(nullptr, sizeof(PresentProbeRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (at == MAP_FAILED) throw std::runtime_error("cannot map the record");
    record_ = new (at) PresentProbeRecord;
  }
  // Our own writer keeps the pipe from reporting a hang-up before the game opens it.
  titleReader_ = open(f.TitlePipe().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  titleKeeper_ = open(f.TitlePipe().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

  const std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", (f.Root() / "home").string()},
      {"XDG_DATA_HOME", (f.Root() / "data").string()},
      {"XDG_RUNTIME_DIR", (f.Root() / "run").string()},
      {"QORM_DATA", f.Game(options.opening).string()},
      {"QORM_TITLE_FILE", f.TitlePipe().string()},
      {"LD_PRELOAD", f.Probe().string()},
      {kPresentProbeFile, record.string()},
  };
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  if (options.watchLit)
    setenv(kPresentProbeLit, "1", 1);
  else
    unsetenv(kPresentProbeLit);
  unsetenv("SDL_VIDEODRIVER");
  for (const auto& [name, value] : {std::pair{"SDL_AUDIODRIVER", sound.sdlDriver}, {"PULSE_SERVER", sound.pulseServer}})
    if (value.empty())
      unsetenv(name);
    else
      setenv(name, value.c_str(), 1);
  const std::string program = f.Program(options.opening).string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-WINDOW"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  spawnNs_ = MonotonicNs();
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  unsetenv("LD_PRELOAD");
  if (rc != 0 || titleReader_ < 0 || titleKeeper_ < 0) throw std::runtime_error("cannot start " + program);
}

GameRun::~GameRun() {
  if (pid_ > 0 && !reaped_) Stop();
  if (titleReader_ >= 0) close(titleReader_);
  if (titleKeeper_ >= 0) close(titleKeeper_);
  if (record_ != nullptr) munmap(record_, sizeof(PresentProbeRecord));
}

bool GameRun::Running() const {
  if (reaped_) return false;
  if (waitpid(pid_, &status_, WNOHANG) == 0) return true;
  reaped_ = true;
  return false;
}

bool GameRun::WaitTitle(double seconds) {
  pollfd p{titleReader_, POLLIN, 0};
  const std::int64_t until = MonotonicNs() + static_cast<std::int64_t>(seconds * 1e9);
  std::string got;
  while (got.find("title\n") == std::string::npos && Running()) {
    const std::int64_t left = until - MonotonicNs();
    if (left <= 0) return false;
    if (poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left / 1'000'000 + 1, 200))) != 1) continue;
    char buffer[64];
    const ssize_t n = read(titleReader_, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  return got.find("title\n") != std::string::npos;
}

int GameRun::Stop(double seconds) {
  if (!reaped_) {
    kill(pid_, SIGTERM);
    const std::int64_t until = MonotonicNs() + static_cast<std::int64_t>(seconds * 1e9);
    while (Running() && MonotonicNs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
      return -1;
    }
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}
