// The ranking server program: its standard output that nobody reads never holds it, and it runs short of
// descriptors without spinning.
// Label: threads
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "linelist.h"
#include "pollcount.h"
#include "rankserverfixture.h"
#include "support/waitfor.h"

namespace {

// The process has blocked SIGTERM to wait for it: the server program is past its start. Inside sigwait the kernel
// shows the awaited signals unblocked, so a main thread found waiting there counts too.
bool WaitsForSigterm(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:") && (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0) {
      return true;
    }
  }
  long call = -1;
  std::ifstream(proc + "/syscall") >> call;  // "running" while not in a system call
  return call == SYS_rt_sigtimedwait;
}

// The server, and the server program on the same store and certificate.
class RankServerTest : public RankServerFixture {
protected:
  // The server program on the test's store and certificate, `flags` added, its standard output into outFd and its
  // standard error into errFd (-1: the test's); `inChild` runs in the child before the program starts.
  pid_t SpawnProgram(const std::vector<std::string>& flags, int outFd, int errFd,
                     const std::function<void()>& inChild = [] {}) {
    std::vector<std::string> args = {QORM_RANKSERVER, "--db", path, "serve", "--cert", options.certFile, "--key",
                                     options.keyFile, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that stops early must not leave a server holding ctest's output
      if (outFd >= 0) dup2(outFd, 1);
      if (errFd >= 0) dup2(errFd, 2);
      inChild();
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  // SpawnProgram with its standard output read by the test: returns its process, its port and connection limit
  // read from the line it prints on starting (0 when it did not start), and points the game's client at it.
  pid_t StartProgram(const std::vector<std::string>& flags, int errFd, const std::function<void()>& inChild,
                     int& port, int& limit) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    const pid_t pid = SpawnProgram(flags, out[1], errFd, inChild);
    close(out[1]);
    const std::string line = ReadLine(out[0]);
    close(out[0]);
    ReadStart(line, port, limit);
    return pid;
  }
  // The port and connection limit from the program's line on starting, the game's client pointed at it.
  void ReadStart(const std::string& line, int& port, int& limit) {
    port = 0;
    limit = 0;
    if (std::sscanf(line.c_str(), "rankserver: serving %*s on port %d (%d connections at most", &port, &limit) != 2) {
      ADD_FAILURE() << "the server did not start: " << line;
    }
    connection.host = ("127.0.0.1:" + std::to_string(port)).c_str();
  }
  // A line read from the descriptor, waiting for it; what came when the writer ended first.
  static std::string ReadLine(int fd) {
    std::string line;
    for (char c; read(fd, &c, 1) == 1 && c != '\n';) line += c;
    return line;
  }
  // SIGTERM, and its exit status.
  static int StopProgram(pid_t pid) {
    kill(pid, SIGTERM);
    int status = -1;
    return waitpid(pid, &status, 0) == pid ? status : -1;
  }
};

// What the server says on standard output never holds it: with standard output a pipe nobody reads, full from the
// start or filled while it serves, alone or with standard error the same pipe (2>&1, as service managers run it),
// SIGTERM ends it. Only a hang fails this, after WaitFor's generous bound.
TEST_F(RankServerTest, StopsWhateverBecameOfStandardOutput) {
  const struct {
    const char* name;
    bool fullAtStart;
    bool errorToo;  // standard error the same pipe
  } cases[] = {
      {"full from the start", true, false},
      {"filled while serving", false, false},
      {"2>&1, full from the start", true, true},
      {"2>&1, filled while serving", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_GT(fcntl(out[0], F_SETPIPE_SZ, 4096), 0);
    if (c.fullAtStart) FillPipe(out[1]);
    const pid_t pid = SpawnProgram({}, out[1], c.errorToo ? out[1] : -1);
    ASSERT_GT(pid, 0);
    if (c.fullAtStart) {
      EXPECT_TRUE(WaitFor([&] { return WaitsForSigterm(pid); }));  // the line on starting is due from then on
    } else {
      int port = 0;
      int limit = 0;
      ReadStart(ReadLine(out[0]), port, limit);
      FillPipe(out[1]);
    }
    kill(pid, SIGTERM);
    int status = -1;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(out[0]);
    close(out[1]);
  }
}

// Few descriptors: the server, run with a low hard limit, takes in a crowd larger than its slots (the oldest of it
// cut to make room), keeps serving, and does not spin meanwhile: its event loops turn about once for each byte the
// slow clients send, as counted by a library preloaded into it, however fast the machine.
TEST_F(RankServerTest, RunsShortOfDescriptorsWithoutSpinning) {
  PollCount polls((dir.path() / "polls").string());
  int serverPort = 0;
  int limit = 0;
  const pid_t pid = StartProgram({"--workers", "2", "--idle", "600", "--deadline", "600"}, -1, [&] {
    const rlimit descriptors{100, 100};
    setrlimit(RLIMIT_NOFILE, &descriptors);
    polls.PrepareChild(QORM_POLLCOUNT);
  }, serverPort, limit);
  ASSERT_GT(serverPort, 0);
  EXPECT_LE(limit, 100);
  {
    const Sockets crowd =
        ConnectFromEach(limit + 90, 20, serverPort, [](int n) { return LoopbackNetworkAddress(31, n); });
    ASSERT_EQ(std::count(crowd.begin(), crowd.end(), -1), 0);
    Knock(crowd);
    ASSERT_TRUE(WaitFor([&] { return CountClosed(crowd) >= 90; }));
    const Sockets slow = ConnectMany(10, "127.0.5.", 1, serverPort);  // the youngest, one an address: held
    const Drip drip(slow);
    const int roundsBefore = drip.Rounds();
    const unsigned long turnsBefore = polls.Turns();
    ASSERT_TRUE(WaitFor([&] { return drip.Rounds() >= roundsBefore + 3; }));
    const unsigned long turns = polls.Turns() - turnsBefore;
    const int rounds = drip.Rounds() - roundsBefore;
    // A byte to each slow client a round wakes a loop at most once each; the crowd's last cuts may still be closing.
    const unsigned long bound = static_cast<unsigned long>((rounds + 1) * 2 * slow.size() + 4 * crowd.size());
    EXPECT_LE(turns, bound) << rounds << " rounds";
    std::printf("server loop turns %lu over %d rounds of %zu slow clients (bound %lu), %d slots, %zu crowding\n",
                turns, rounds, slow.size(), bound, limit, crowd.size());
    EXPECT_EQ(CountClosed(slow), 0u);
  }
  VXStringList lines;
  EXPECT_EQ(RankGetSongList(connection, &lines), 0) << SslLastError();
  const int status = StopProgram(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
