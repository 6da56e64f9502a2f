// Benchmarks of the real program: the release game, started as a player starts it (its own main and threads, the
// demo game that the build made, in a window on an X server, sound on SDL's dummy driver), driven by a player's
// input sent through the X server and read from outside: the CPU time of the whole process and of each thread from
// /proc, the presents counted at SDL_RenderPresent by the present probe, and the time from exec to the first title
// frame. The game reaches each state by input alone; the benchmark knows it got there from the game's window (its
// picture read back from the X server), from the presents, or from the program's QORM_TITLE_FILE report.
//
//   real_program [state ...]     states: start title title30 movie story music (all when none is named)
//
// Each figure is printed beside its goal, the machine's load and its cores. Run it pinned to the cores it may use
// (real_program.sh pins it to cores 0-1); an Xvfb of its own is started when DISPLAY is unset.
#include <sched.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cpusample.h"
#include "gamerun.h"
#include "xdisplay.h"

namespace {

using namespace std::chrono_literals;

// ---- Report

std::string Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  std::string list;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) list += (list.empty() ? "" : ",") + std::to_string(c);
  return list;
}

void PrintFigure(const char* state, const std::string& figure, const char* goal, bool met) {
  std::printf("%-44s %-40s goal %-34s %s   [%s]\n", state, figure.c_str(), goal, met ? "met " : "OVER",
              MachineLoad().c_str());
  std::fflush(stdout);
}

std::string Percent(double p) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %% of a core", p);
  return text;
}

// The threads of the measured stretch, busiest first.
void PrintThreads(const CpuShare& share) {
  std::vector<ThreadShare> threads = share.threads;
  std::stable_sort(threads.begin(), threads.end(), [](const auto& a, const auto& b) { return a.percent > b.percent; });
  std::string line;
  for (const ThreadShare& t : threads) {
    if (t.percent < 0.005) continue;
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.2f %%", line.empty() ? "" : ", ", t.label.c_str(), t.percent);
    line += part;
  }
  std::printf("    per thread: %s\n", line.empty() ? "(none measurable)" : line.c_str());
}

// ---- Measuring a stretch of a running game

struct Stretch {
  CpuShare cpu;
  double presentsPerSecond = 0;
};

class Meter {
public:
  explicit Meter(const GameRun& run) : run_(run), cpu_(SampleCpu(run.Pid())), presents_(Presents()) {}
  Stretch Read() const {
    const CpuSample now = SampleCpu(run_.Pid());
    Stretch s;
    s.cpu = ShareBetween(run_.Pid(), cpu_, now);
    if (s.cpu.seconds > 0) s.presentsPerSecond = static_cast<double>(Presents() - presents_) / s.cpu.seconds;
    return s;
  }

private:
  std::uint64_t Presents() const { return run_.Probe().presents.load(std::memory_order_acquire); }
  const GameRun& run_;
  CpuSample cpu_;
  std::uint64_t presents_;
};

// Measures `seconds` of the game as it is, calling `during` (if any) every `every` seconds from the stretch's start.
Stretch Measure(const GameRun& run, double seconds, const std::function<void()>& during = {}, double every = 0) {
  const Meter meter(run);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  auto next = start + std::chrono::duration<double>(every);
  while (std::chrono::steady_clock::now() < end) {
    if (during && every > 0 && std::chrono::steady_clock::now() >= next) {
      during();
      next += std::chrono::duration<double>(every);
    }
    std::this_thread::sleep_for(20ms);
  }
  return meter.Read();
}

std::string Settings(const char* fpsMode, bool forceAuto = false) {
  std::string text = std::string("[Game]\r\nWindowMode=ON\r\nFPSMode=") + fpsMode + "\r\n";
  if (forceAuto) text += "[Game Debug]\r\nMusicForceAuto=ON\r\n";
  return text;
}

constexpr double kStartLimitSeconds = 120;

struct Bench {
  XDisplay& x;
  GameFolders& folders;

  // A started game whose title waits for the player, and its window.
  std::unique_ptr<GameRun> StartToTitle(const RunOptions& options, unsigned long& window) {
    auto run = std::make_unique<GameRun>(folders, options);
    if (!run->WaitTitle(kStartLimitSeconds)) throw std::runtime_error("the game did not reach its title");
    window = x.WindowOf(run->Pid());
    if (window == 0) throw std::runtime_error("the game's window was not found on " + x.Name());
    return run;
  }

  void TitleIdle(const char* fpsMode, const char* state) {
    unsigned long window = 0;
    auto run = StartToTitle({.opening = false, .settings = Settings(fpsMode)}, window);
    std::this_thread::sleep_for(2s);  // the title's music has started and its buttons have come in
    const Stretch s = Measure(*run, 10);
    char figure[96];
    std::snprintf(figure, sizeof figure, "%s, %.1f presents/s", Percent(s.cpu.processPercent).c_str(),
                  s.presentsPerSecond);
    PrintFigure(state, figure, "<= 1 % (<= 2 % while music decodes)", s.cpu.processPercent <= 1.0);
    PrintThreads(s.cpu);
  }

  void Start() {
    constexpr int kRuns = 7;
    std::vector<double> wallMs, cpuMs;
    for (int i = 0; i < kRuns; ++i) {
      unsigned long window = 0;
      auto run = StartToTitle({.opening = false, .watchLit = true, .settings = Settings("Full")}, window);
      const PresentProbeRecord& p = run->Probe();
      if (p.litFrameNs.load() == 0) throw std::runtime_error("the probe saw no title frame");
      wallMs.push_back(static_cast<double>(p.litFrameNs.load() - run->SpawnNs()) / 1e6);
      cpuMs.push_back(static_cast<double>(p.litFrameCpuNs.load()) / 1e6);
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    char figure[96];
    std::snprintf(figure, sizeof figure, "%.0f ms median (%.0f-%.0f), %d runs", median(wallMs),
                  *std::min_element(wallMs.begin(), wallMs.end()), *std::max_element(wallMs.begin(), wallMs.end()),
                  kRuns);
    PrintFigure("start to the first title frame (no opening)", figure, "<= 300 ms median at load <= 10",
                median(wallMs) <= 300);
    std::snprintf(figure, sizeof figure, "%.0f ms CPU median", median(cpuMs));
    PrintFigure("  its CPU time until then", figure, "<= 100 ms CPU", median(cpuMs) <= 100);
  }
};

}  // namespace

int main(int argc, char** argv) {
  try {
    XDisplay x;
    GameFolders folders(QORM_PROGRAM, QORM_DEMO_GAME_DIR, QORM_PRESENT_PROBE_LIBRARY);
    std::printf("the real program: %s on the demo game, in a window on %s; sound on SDL's dummy driver\n",
                QORM_PROGRAM, x.Description().c_str());
    std::printf("cores it may run on: %s; %s\n\n", Cores().c_str(), MachineLoad().c_str());
    Bench bench{x, folders};
    {
      // A player's second start: the settings and the system record are there.
      unsigned long window = 0;
      bench.StartToTitle({.opening = false, .settings = Settings("Full")}, window)->Stop();
    }
    const std::map<std::string, std::function<void()>> states = {
        {"start", [&] { bench.Start(); }},
        {"title", [&] { bench.TitleIdle("Full", "title, idle, FPSMode Full"); }},
        {"title30", [&] { bench.TitleIdle("30fps", "title, idle, FPSMode 30fps"); }},
    };
    const std::vector<std::string> order = {"start", "title", "title30"};
    std::vector<std::string> chosen(argv + 1, argv + argc);
    if (chosen.empty()) chosen = order;
    for (const std::string& name : chosen) {
      const auto state = states.find(name);
      if (state == states.end()) throw std::runtime_error("no state " + name);
      state->second();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "real_program: %s\n", e.what());
    return 1;
  }
  return 0;
}
