// Benchmarks of the real program: the release game, started as a player starts it (its own main and threads, the
// demo game that the build made, in a window on an X server, its sound on SDL's dummy driver and again through a
// PulseAudio server of the benchmark's own with a null sink, as on a player's desktop), driven by a player's
// input sent through the X server and read from outside: the CPU time of the whole process and of each thread (to
// the nanosecond), the presents counted at SDL_RenderPresent by the present probe, and the time from exec to the
// first title frame. The game reaches each state by input alone; the benchmark knows it got there from the game's
// window (its picture read back from the X server), from the presents, or from the program's QORM_TITLE_FILE report.
// The states the project's goals name (the title left idle, a choice waited at, story reading, the music game, a
// movie) are measured in three stretches of at least 30 s each and judged on their median.
//
//   real_program [--sound=OUTPUT ...] [state ...]
//     states: start title title30 movie story music select config (all when none is named)
//     outputs: dummy (SDL's dummy driver), pulse (the PulseAudio server, as the game picks its output on a desktop),
//     sdl-pulse (the same server through SDL's driver for it); pulse when none is named
//
// Each figure is printed beside its goal, the machine's load and its cores. Run it pinned to the cores it may use
// (real_program.sh pins it to cores 0-1); an Xvfb of its own is started when DISPLAY is unset.
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cpusample.h"
#include "demoscreens.h"
#include "gamerun.h"
#include "support/nullsoundserver.h"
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

const char* Verdict(bool met) { return met ? "met" : "OVER"; }

// Where the game's sound goes: SDL's dummy driver, or a PulseAudio server of the benchmark's own.
struct Sound {
  const char* name;
  SoundOutput output;
  pid_t pid = 0;  // the sound server's process, whose CPU is given beside the game's
};
const Sound* sound = nullptr;  // the one the states run on now

// Each state's share of a core on each sound output, for the closing table.
struct Share {
  double game = 0, server = -1;  // the sound server's share beside the game's, where it has one
  std::string verdict;
};
struct SummaryRow {
  std::string state;
  std::string goal;
  std::map<std::string, Share> shares;  // by the sound output's name
};
std::vector<SummaryRow> summary;

void Summarize(const std::string& state, const char* goal, const Share& share) {
  auto row = std::find_if(summary.begin(), summary.end(), [&](const SummaryRow& r) { return r.state == state; });
  if (row == summary.end()) row = summary.insert(summary.end(), SummaryRow{state, goal, {}});
  row->shares[sound->name] = share;
}

// `percent`, the state's share of a core, goes into the closing table when given, the sound server's beside it.
void PrintFigure(const char* state, const std::string& figure, const char* goal, const char* verdict,
                 double percent = -1, double serverPercent = -1) {
  std::printf("%s (sound: %s)\n    %-58s goal %s: %s   [%s]\n", state, sound->name, figure.c_str(), goal, verdict,
              MachineLoad().c_str());
  std::fflush(stdout);
  if (percent >= 0) Summarize(state, goal, {percent, serverPercent, verdict});
}

std::string Percent(double p) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f %% of a core", p);
  return text;
}

// ---- What a wake-up costs here

// The CPU time a thread spends to sleep 10 ms and wake, measured on the benchmark's own cores before the game runs:
// on a virtual machine it is tens of microseconds, most of it the timer and the switch, so a thread woken a hundred
// times a second costs a few tenths of a percent of a core without doing anything.
double wakeUpUs = 0;

double MeasureWakeUpUs() {
  constexpr int kSleeps = 200;
  double us = 0;
  std::thread([&] {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (int i = 0; i < kSleeps; ++i) std::this_thread::sleep_for(10ms);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    const double spentUs =
        static_cast<double>(end.tv_sec - start.tv_sec) * 1e6 + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e3;
    us = spentUs / kSleeps;
  }).join();
  return us;
}

// ---- Measuring a stretch of a running game

// The time between two presents, from the stretch's start to its end, and the boxes of the picture that the presents
// on either side changed.
struct Gap {
  double fromS = 0, ms = 0;
  PictureBox before, after;
};

struct Stretch {
  CpuShare cpu;
  double presentsPerSecond = 0;
  double serverPercent = -1;  // the X server's CPU meanwhile, where its process is known
  double soundServerPercent = -1;  // the sound server's, when the game plays through one
  std::vector<Gap> gaps;  // between consecutive presents
};

// Two stretches of one state as one: CPU and presents weighted by their lengths.
Stretch Combine(const Stretch& a, const Stretch& b) {
  Stretch s;
  s.cpu.seconds = a.cpu.seconds + b.cpu.seconds;
  if (s.cpu.seconds <= 0) return s;
  auto weigh = [&](double x, double y) { return (x * a.cpu.seconds + y * b.cpu.seconds) / s.cpu.seconds; };
  s.cpu.processPercent = weigh(a.cpu.processPercent, b.cpu.processPercent);
  s.cpu.waitPercent = weigh(a.cpu.waitPercent, b.cpu.waitPercent);
  s.presentsPerSecond = weigh(a.presentsPerSecond, b.presentsPerSecond);
  s.serverPercent = weigh(a.serverPercent, b.serverPercent);
  s.soundServerPercent = weigh(a.soundServerPercent, b.soundServerPercent);
  s.gaps = a.gaps;
  s.gaps.insert(s.gaps.end(), b.gaps.begin(), b.gaps.end());
  std::map<std::string, ThreadShare> threads;
  for (const Stretch* part : {&a, &b})
    for (const ThreadShare& t : part->cpu.threads) {
      ThreadShare& sum = threads[t.label];
      sum.label = t.label;
      sum.percent += t.percent * part->cpu.seconds / s.cpu.seconds;
      sum.slicesPerSecond += t.slicesPerSecond * part->cpu.seconds / s.cpu.seconds;
    }
  for (const auto& [label, share] : threads) s.cpu.threads.push_back(share);
  return s;
}

// The lengths of the gaps, shortest first.
std::vector<double> SortedMs(const std::vector<Gap>& gaps) {
  std::vector<double> ms;
  for (const Gap& g : gaps) ms.push_back(g.ms);
  std::sort(ms.begin(), ms.end());
  return ms;
}

double MedianSpacingMs(const Stretch& s) {
  const std::vector<double> ms = SortedMs(s.gaps);
  return ms.empty() ? 0 : ms[ms.size() / 2];
}

// The threads of a measured stretch, busiest first, each with the times a second it was given a processor, those
// wake-ups priced at what one cost before the game ran, the X server's share meanwhile and the steadiness of its
// presents.
void PrintDetail(const Stretch& s) {
  std::vector<ThreadShare> threads = s.cpu.threads;
  std::stable_sort(threads.begin(), threads.end(), [](const auto& a, const auto& b) { return a.percent > b.percent; });
  std::string line;
  for (const ThreadShare& t : threads) {
    if (t.percent < 0.005) continue;
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.2f %% (%.0f/s)", line.empty() ? "" : ", ", t.label.c_str(), t.percent,
                  t.slicesPerSecond);
    line += part;
  }
  std::printf("    per thread: %s\n", line.empty() ? "(none measurable)" : line.c_str());
  double slices = 0;
  for (const ThreadShare& t : threads) slices += t.slicesPerSecond;
  std::printf("    wake-ups: %.0f/s, at %.0f us each %.2f %% of a core\n", slices, wakeUpUs, slices * wakeUpUs / 1e4);
  if (s.serverPercent >= 0) std::printf("    the X server meanwhile: %.2f %% of a core\n", s.serverPercent);
  if (s.soundServerPercent >= 0)
    std::printf("    the sound server meanwhile: %.2f %% of a core\n", s.soundServerPercent);
  if (s.gaps.size() < 2) return;
  const std::vector<double> ms = SortedMs(s.gaps);
  std::printf("    between presents: median %.1f ms, 90 %% within %.1f ms, longest %.1f ms\n", MedianSpacingMs(s),
              ms[ms.size() * 9 / 10], ms.back());
}

// The share of the threads that decode and mix the music (the sound thread, SDL's audio thread).
double MusicThreadsPercent(const Stretch& s) {
  double percent = 0;
  for (const ThreadShare& t : s.cpu.threads)
    if (t.label.rfind("sound", 0) == 0 || t.label.rfind("SDLAudio", 0) == 0 || t.label.rfind("audio", 0) == 0)
      percent += t.percent;
  return percent;
}

// The process without its music threads, beside the goal for what is not music.
void PrintWithoutMusic(const Stretch& s, double goal) {
  const double rest = s.cpu.processPercent - MusicThreadsPercent(s);
  std::printf("    without the music's threads (sound, audio, SDL audio): %.2f %% of a core, goal <= %.0f %%: %s\n",
              rest, goal, Verdict(rest <= goal));
}

// Another process's share of a core over a stretch (-1 when there is none to read).
class ProcessMeter {
public:
  explicit ProcessMeter(pid_t pid) : pid_(pid), from_(pid > 0 ? SampleCpu(pid) : CpuSample{}) {}
  double Percent() const { return pid_ > 0 ? ShareBetween(pid_, from_, SampleCpu(pid_)).processPercent : -1; }

private:
  pid_t pid_;
  CpuSample from_;
};

class Meter {
public:
  Meter(const GameRun& run, pid_t server, pid_t soundServer)
      : run_(run), cpu_(SampleCpu(run.Pid())), server_(server), soundServer_(soundServer), presents_(Presents()) {}
  Stretch Read() const {
    const CpuSample now = SampleCpu(run_.Pid());
    Stretch s;
    s.cpu = ShareBetween(run_.Pid(), cpu_, now);
    s.serverPercent = server_.Percent();
    s.soundServerPercent = soundServer_.Percent();
    const std::uint64_t presents = Presents();
    if (s.cpu.seconds > 0) s.presentsPerSecond = static_cast<double>(presents - presents_) / s.cpu.seconds;
    s.gaps = Gaps(presents);
    return s;
  }

private:
  std::uint64_t Presents() const { return run_.Probe().presents.load(std::memory_order_acquire); }
  // The gaps between the stretch's presents, as far as the probe's ring still holds them.
  std::vector<Gap> Gaps(std::uint64_t end) const {
    const PresentProbeRecord& probe = run_.Probe();
    const auto at = [&](std::uint64_t n) { return probe.presentNs[n % PresentProbeRecord::kTimes].load(); };
    const auto changed = [&](std::uint64_t n) {
      return PictureBox::Unpack(probe.changed[n % PresentProbeRecord::kTimes].load());
    };
    const std::uint64_t kept = PresentProbeRecord::kTimes - 1;
    const std::uint64_t from = std::max(presents_, end > kept ? end - kept : 0);
    std::vector<Gap> gaps;
    for (std::uint64_t n = from + 1; n < end; ++n)
      gaps.push_back({static_cast<double>(at(n - 1) - cpu_.wallNs) / 1e9, static_cast<double>(at(n) - at(n - 1)) / 1e6,
                      changed(n - 1), changed(n)});
    return gaps;
  }
  const GameRun& run_;
  CpuSample cpu_;
  ProcessMeter server_, soundServer_;
  std::uint64_t presents_;
};

// The settings file of a player who chose a window and the frame pacing `fpsMode`.
std::string Settings(const char* fpsMode) {
  return std::string("[Game]\r\nWindowMode=ON\r\nFPSMode=") + fpsMode + "\r\n";
}

constexpr double kStartLimitSeconds = 120;
constexpr double kMovingGapGoalMs = 100;  // between presents while the music game's notes move
constexpr double kTitleGoal = 1.5;  // the title left idle, its music playing

// The demo game's movies are made at 24 pictures a second (tools/mkdemo).
constexpr double kMovieRate = 24;

// The share of a core, the presents a second and the CPU each present cost.
std::string CpuAndPresents(const Stretch& s) {
  char figure[128];
  if (s.presentsPerSecond <= 0) {
    std::snprintf(figure, sizeof figure, "%s, no presents", Percent(s.cpu.processPercent).c_str());
    return figure;
  }
  std::snprintf(figure, sizeof figure, "%s, %.1f presents/s, %.1f ms CPU/present",
                Percent(s.cpu.processPercent).c_str(), s.presentsPerSecond,
                10 * s.cpu.processPercent / s.presentsPerSecond);
  return figure;
}

struct Bench {
  XDisplay& x;
  GameFolders& folders;

  // A started game whose title waits for the player, and its window. The pointer waits outside the window, where
  // the last state's clicks cannot leave it over a button.
  std::unique_ptr<GameRun> StartToTitle(const RunOptions& options, unsigned long& window) {
    x.ParkPointer();
    auto run = std::make_unique<GameRun>(folders, options, sound->output);
    if (!run->WaitTitle(kStartLimitSeconds)) throw std::runtime_error("the game did not reach its title");
    window = x.WindowOf(run->Pid());
    if (window == 0) throw std::runtime_error("the game's window was not found on " + x.Name());
    return run;
  }

  // The window's picture once `shows` holds for it, read every 100 ms.
  Picture WaitFor(const GameRun& run, unsigned long window, const std::function<bool(const Picture&)>& shows,
                  const std::string& what, double seconds = 30) {
    Picture p;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (!run.Running()) throw std::runtime_error("the game ended before it showed " + what);
      if (x.Grab(window, p) && shows(p)) return p;
      std::this_thread::sleep_for(100ms);
    }
    constexpr const char* kLastPicture = "real_program_last.ppm";
    const bool saved = !p.pixels.empty() && SavePicture(p, kLastPicture);
    throw std::runtime_error("the game did not show " + what + " within " + std::to_string(static_cast<int>(seconds)) + " s" +
                             (saved ? std::string(" (its last picture: ") + kLastPicture + ")" : ""));
  }

  // The next screen after the title, once it has come in: far from the title and no longer changing.
  void WaitLeftTitle(const GameRun& run, unsigned long window, const std::string& what) {
    Picture title, last;
    if (!x.Grab(window, title)) throw std::runtime_error("the title's picture could not be read");
    WaitFor(run, window, [&](const Picture& p) {
      const bool settled = Difference(p, title) > 0.3 && Difference(p, last) < 0.01;
      last = p;
      return settled;
    }, what);
  }

  void Click(unsigned long window, Place at) { x.Click(window, at.x, at.y); }

  // Measures `seconds` of the game as it is, calling `during` (if any) every `every` seconds from the stretch's start.
  Stretch Measure(const GameRun& run, double seconds, const std::function<void()>& during = {}, double every = 0) {
    const Meter meter(run, x.ServerPid(), sound->pid);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    auto next = start + std::chrono::duration<double>(every);
    // Asleep between the calls: the benchmark runs on the game's cores.
    for (;;) {
      std::this_thread::sleep_until(during && every > 0 ? std::min(next, end) : end);
      if (std::chrono::steady_clock::now() >= end) break;
      during();
      next += std::chrono::duration<double>(every);
    }
    return meter.Read();
  }

  // The median of three stretches of a state, each at least 30 s, beside its goal; the median stretch in detail.
  void Judge(const char* state, double goal, const std::vector<Stretch>& stretches) {
    std::vector<const Stretch*> order;
    std::string each;
    for (const Stretch& s : stretches) {
      order.push_back(&s);
      char part[64];
      std::snprintf(part, sizeof part, "%s%.2f %% (%.0f s)", each.empty() ? "" : ", ", s.cpu.processPercent,
                    s.cpu.seconds);
      each += part;
    }
    std::sort(order.begin(), order.end(),
              [](const Stretch* a, const Stretch* b) { return a->cpu.processPercent < b->cpu.processPercent; });
    const Stretch& median = *order[order.size() / 2];
    char goalText[48];
    std::snprintf(goalText, sizeof goalText, "<= %.1f %% (median of %zu)", goal, stretches.size());
    PrintFigure(state, CpuAndPresents(median), goalText, Verdict(median.cpu.processPercent <= goal),
                median.cpu.processPercent, median.soundServerPercent);
    std::printf("    the stretches: %s\n", each.c_str());
    PrintDetail(median);
    std::fflush(stdout);
  }

  // The title left idle: it goes to its opening movie after 30 s, which the folder without the movie skips, and comes
  // back. A stretch is two visits of 24 s each, from 2 s after the title came in.
  void TitleIdle(const char* fpsMode, const char* state) {
    constexpr int kVisitsPerStretch = 2;
    unsigned long window = 0;
    auto run = StartToTitle({.opening = false, .settings = Settings(fpsMode)}, window);
    std::vector<Stretch> stretches;
    for (int i = 0; i < 3; ++i) {
      Stretch stretch;
      for (int visit = 0; visit < kVisitsPerStretch; ++visit) {
        std::this_thread::sleep_for(2s);  // the title's music has started and its buttons have come in
        Picture title;
        if (!x.Grab(window, title)) throw std::runtime_error("the title's picture could not be read");
        const Stretch s = Measure(*run, 24);
        stretch = visit == 0 ? s : Combine(stretch, s);
        if (i == 2 && visit == kVisitsPerStretch - 1) break;
        WaitFor(*run, window, [&](const Picture& p) { return Difference(p, title) > 0.3; }, "the title's idle end",
                60);
        WaitFor(*run, window, [&](const Picture& p) { return Difference(p, title) < 0.1; }, "the title again", 60);
      }
      stretches.push_back(stretch);
    }
    Judge(state, kTitleGoal, stretches);
    PrintWithoutMusic(stretches[1], 1.0);
  }

  // The story from the title's Start, three times: its first page read for 3 s, the first choice waited at for 30 s
  // three times (in the first run), then the next scene read with a click every 3 s for 27 s; a reading stretch is
  // the first page and the next scene.
  void Story() {
    std::vector<Stretch> reading, choice;
    for (int i = 0; i < 3; ++i) {
      unsigned long window = 0;
      auto run = StartToTitle({.opening = false, .settings = Settings("Full")}, window);
      Click(window, kTitleStart);
      WaitFor(*run, window, ShowsMessageWindow, "the story's message window");
      const Stretch firstPage = Measure(*run, 3);
      Click(window, kMessage);
      WaitFor(*run, window, ShowsChoice, "the story's first choice");
      std::this_thread::sleep_for(1s);  // its answers have come in
      if (i == 0)
        for (int c = 0; c < 3; ++c) choice.push_back(Measure(*run, 30));
      Click(window, kSecondChoice);
      reading.push_back(Combine(firstPage, Measure(*run, 27, [&] { Click(window, kMessage); }, 3)));
    }
    Judge("story, reading with text typing (click / 3 s)", 3.0, reading);
    Judge("story, waiting at a choice", 1.5, choice);
    PrintWithoutMusic(choice[1], 1.0);  // the scene's music plays while the player chooses
  }

  // A screen opened from the title by `button`, left idle for 10 s from 2 s after it came in (its music plays).
  void IdleScreen(Place button, const char* state) {
    unsigned long window = 0;
    auto run = StartToTitle({.opening = false, .settings = Settings("Full")}, window);
    Click(window, button);
    WaitLeftTitle(*run, window, state);
    std::this_thread::sleep_for(2s);
    const Stretch s = Measure(*run, 10);
    PrintFigure(state, CpuAndPresents(s), "<= 2 % while its music decodes", Verdict(s.cpu.processPercent <= 2.0),
                s.cpu.processPercent, s.soundServerPercent);
    PrintDetail(s);
    PrintWithoutMusic(s, 1.0);
  }

  // Free-play songs played by the game's auto play one after another: 30 s of each from 3 s after the music game
  // showed, three songs.
  void Music() {
    unsigned long window = 0;
    auto run = StartToTitle({.opening = false, .settings = Settings("Full")}, window);
    Click(window, kTitleFreePlay);
    WaitLeftTitle(*run, window, "the song select");
    // The song select takes clicks only once it has settled, which its picture does not tell: a player's pauses.
    // Whether auto play took is seen in the music game's picture.
    std::this_thread::sleep_for(2s);
    Click(window, kAutoOn);
    std::this_thread::sleep_for(1s);
    std::vector<Stretch> songs;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) {
        WaitFor(*run, window, [](const Picture& p) { return !ShowsMusicGame(p); }, "the song select again", 120);
        std::this_thread::sleep_for(3s);
      }
      Click(window, kPlay);
      WaitFor(*run, window, [](const Picture& p) { return ShowsMusicGame(p) && ShowsAutoPlay(p); },
              "the music game in auto play");
      std::this_thread::sleep_for(3s);
      songs.push_back(Measure(*run, 30));
    }
    Judge("music game, a song playing (auto play)", 3.5, songs);
    JudgeMusicGaps(songs);
  }

  // The gaps between the presents of the music game's stretches told apart: those while notes move across the staff
  // (the note lane changed at the presents on both sides), judged, and the others, with where the longest fell.
  void JudgeMusicGaps(const std::vector<Stretch>& songs) {
    struct Longest {
      const Gap* gap = nullptr;
      std::size_t song = 0;
    };
    Longest moving, still;
    std::vector<Gap> movingGaps;
    std::vector<Longest> over;  // the gaps over the goal while notes move
    for (std::size_t i = 0; i < songs.size(); ++i)
      for (const Gap& g : songs[i].gaps) {
        const bool notes = g.before.Meets(kNoteLane) && g.after.Meets(kNoteLane);
        if (notes) movingGaps.push_back(g);
        if (notes && g.ms > kMovingGapGoalMs) over.push_back({&g, i});
        Longest& longest = notes ? moving : still;
        if (longest.gap == nullptr || g.ms > longest.gap->ms) longest = {&g, i};
      }
    const auto where = [](const Longest& l) {
      char text[64];
      std::snprintf(text, sizeof text, "song %zu, %.1f s into its stretch", l.song + 1, l.gap->fromS);
      return std::string(text);
    };
    char figure[160];
    if (moving.gap == nullptr) {
      PrintFigure("music game, between presents while notes move", "no note moved", "<= 100 ms", Verdict(false));
    } else {
      const std::vector<double> ms = SortedMs(movingGaps);
      std::snprintf(figure, sizeof figure, "median %.1f ms, longest %.1f ms (%s)", ms[ms.size() / 2], ms.back(),
                    where(moving).c_str());
      PrintFigure("music game, between presents while notes move (the note lane changed on both sides)", figure,
                  "<= 100 ms", Verdict(ms.back() <= kMovingGapGoalMs));
      // One that falls at the same place of every song is the game's; one here and there, more likely the machine's.
      std::string each;
      for (const Longest& l : over) {
        char part[96];
        std::snprintf(part, sizeof part, "%s%.1f ms (%s)", each.empty() ? "" : ", ", l.gap->ms, where(l).c_str());
        each += part;
      }
      if (!over.empty()) std::printf("    over 100 ms: %s\n", each.c_str());
    }
    // A stretch whose threads waited long for a processor shared the game's cores with others.
    std::string waits;
    for (std::size_t i = 0; i < songs.size(); ++i) {
      char part[48];
      std::snprintf(part, sizeof part, "%ssong %zu %.1f %%", waits.empty() ? "" : ", ", i + 1,
                    songs[i].cpu.waitPercent);
      waits += part;
    }
    std::printf("    the game's threads ready to run and waiting for a processor, of each stretch: %s\n",
                waits.c_str());
    if (still.gap == nullptr) return;
    std::printf("    between presents with no note moving: longest %.1f ms (%s), %s (not judged: the picture holds "
                "still there)\n",
                still.gap->ms, where(still).c_str(), PlaceAmongNotes(*still.gap, songs[still.song]).c_str());
    std::fflush(stdout);
  }

  // Where a gap with no note moving fell in its song's stretch: before the first note moved, after the last, or
  // between.
  static std::string PlaceAmongNotes(const Gap& gap, const Stretch& song) {
    double first = -1, last = -1;  // the first and the last present that changed the note lane
    const auto lane = [&](double at) {
      first = first < 0 ? at : std::min(first, at);
      last = std::max(last, at);
    };
    for (const Gap& g : song.gaps) {
      if (g.before.Meets(kNoteLane)) lane(g.fromS);
      if (g.after.Meets(kNoteLane)) lane(g.fromS + g.ms / 1000);
    }
    char text[160];
    const double end = gap.fromS + gap.ms / 1000;
    if (first < 0)
      std::snprintf(text, sizeof text, "in a stretch where no note moved");
    else if (end <= first)
      std::snprintf(text, sizeof text, "%.1f s before the first note moved: the stage's opening and the song's first "
                    "bars", first - end);
    else if (gap.fromS >= last)
      std::snprintf(text, sizeof text, "%.1f s after the last note moved: the song's end and what follows it",
                    gap.fromS - last);
    else
      std::snprintf(text, sizeof text, "between the notes: a rest in the chart");
    return text;
  }

  // The opening movie as the game plays it at its start: 7 s of it from its 12th picture, five starts to a stretch
  // (the demo game's movies last 9-10 s).
  void Movie() {
    constexpr int kStartsPerStretch = 5;
    std::vector<Stretch> stretches;
    for (int i = 0; i < 3; ++i) {
      Stretch stretch;
      for (int start = 0; start < kStartsPerStretch; ++start) {
        x.ParkPointer();
        GameRun run(folders, {.opening = true, .settings = Settings("Full")}, sound->output);
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartLimitSeconds);
        while (run.Probe().presents.load() < 12) {
          if (!run.Running() || std::chrono::steady_clock::now() > until)
            throw std::runtime_error("the opening movie did not start");
          std::this_thread::sleep_for(20ms);
        }
        const Stretch s = Measure(run, 7);
        stretch = start == 0 ? s : Combine(stretch, s);
        run.Stop();
      }
      stretches.push_back(stretch);
    }
    Judge("a movie playing (the opening, 7 s of each start)", 5.0, stretches);
    // The movie's own presents: one a picture at its rate.
    const double spacingMs = MedianSpacingMs(stretches[1]);
    std::printf("    presents %.1f ms apart (median), goal 41.7 ms (24/s, the movie's rate) +-10 %%: %s\n", spacingMs,
                Verdict(std::abs(spacingMs * kMovieRate / 1000 - 1) <= 0.1));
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
    // The goal holds at a load up to 10; above, the figure is shown but not judged.
    constexpr double kGoalLoad = 10;
    const bool judged = LoadAverage() <= kGoalLoad;
    PrintFigure("start to the first title frame (no opening)", figure, "<= 300 ms median at load <= 10",
                judged ? Verdict(median(wallMs) <= 300) : "not judged (load above 10)");
    std::snprintf(figure, sizeof figure, "%.0f ms CPU median", median(cpuMs));
    PrintFigure("  its CPU time until then", figure, "<= 100 ms CPU", Verdict(median(cpuMs) <= 100));
  }
};

// The sound server, free to run on every core as a desktop's is, whichever cores the game is held to: a wake-up that
// crosses cores costs more than one on the same core (on a virtual machine, much more).
std::unique_ptr<NullSoundServer> StartSoundServer() {
  cpu_set_t own, every;
  sched_getaffinity(0, sizeof own, &own);
  CPU_ZERO(&every);
  for (long c = 0; c < sysconf(_SC_NPROCESSORS_ONLN) && c < CPU_SETSIZE; ++c) CPU_SET(c, &every);
  sched_setaffinity(0, sizeof every, &every);
  auto server = std::make_unique<NullSoundServer>();
  sched_setaffinity(0, sizeof own, &own);
  return server;
}

// The closing table: each state's share of a core on each sound output.
void PrintSummary(const std::vector<Sound>& sounds) {
  if (summary.empty()) return;
  std::printf("\nshare of a core by state, the game's and its sound server's beside it (%s; cores %s)\n    %-50s",
              MachineLoad().c_str(), Cores().c_str(), "");
  for (const Sound& s : sounds) std::printf("%30s", s.name);
  std::printf("   goal\n");
  for (const SummaryRow& row : summary) {
    std::printf("    %-50s", row.state.c_str());
    for (const Sound& s : sounds) {
      const auto p = row.shares.find(s.name);
      char server[32] = "";
      if (p != row.shares.end() && p->second.server >= 0)
        std::snprintf(server, sizeof server, "+ %.2f %%", p->second.server);
      if (p == row.shares.end())
        std::printf("%30s", "-");
      else
        std::printf("%9.2f %% %-10s %-8s", p->second.game, server, p->second.verdict.c_str());
    }
    std::printf("   %s\n", row.goal.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> chosen, outputs;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg.rfind("--sound=", 0) == 0)
        outputs.push_back(arg.substr(8));
      else
        chosen.push_back(arg);
    }
    if (outputs.empty()) outputs = {"pulse"};
    XDisplay x;
    GameFolders folders(QORM_PROGRAM, QORM_DEMO_GAME_DIR, QORM_PRESENT_PROBE_LIBRARY);
    const std::unique_ptr<NullSoundServer> server = StartSoundServer();
    std::vector<Sound> sounds;
    for (const std::string& output : outputs) {
      if (output == "dummy") {
        sounds.push_back({"dummy", {"dummy", ""}, 0});
        continue;
      }
      if (server->Server().empty()) throw std::runtime_error("no PulseAudio server: " + server->Why());
      if (output == "pulse")
        sounds.push_back({"PulseAudio", {"", server->Server()}, server->Pid()});
      else if (output == "sdl-pulse")
        sounds.push_back({"SDL's pulse", {"pulseaudio", server->Server()}, server->Pid()});
      else
        throw std::runtime_error("no sound output " + output);
    }
    std::printf("the real program: %s on the demo game, in a window on %s\n", QORM_PROGRAM, x.Description().c_str());
    std::string names;
    for (const Sound& s : sounds) names += (names.empty() ? "" : ", ") + std::string(s.name);
    std::printf("each state with its sound on: %s (PulseAudio: a server of the benchmark's own with a null sink, free "
                "to run on every core; dummy: SDL's dummy driver)\n", names.c_str());
    std::printf("cores it may run on: %s; %s\n", Cores().c_str(), MachineLoad().c_str());
    wakeUpUs = MeasureWakeUpUs();
    std::printf("a thread's wake-up on these cores (sleeps of 10 ms): %.1f us of CPU\n\n", wakeUpUs);
    Bench bench{x, folders};
    {
      // A player's second start: the settings and the system record are there.
      sound = &sounds.front();
      unsigned long window = 0;
      bench.StartToTitle({.opening = false, .settings = Settings("Full")}, window)->Stop();
    }
    const std::map<std::string, std::function<void()>> states = {
        {"start", [&] { bench.Start(); }},
        {"title", [&] { bench.TitleIdle("Full", "title, idle, FPSMode Full"); }},
        {"title30", [&] { bench.TitleIdle("30fps", "title, idle, FPSMode 30fps"); }},
        {"movie", [&] { bench.Movie(); }},
        {"story", [&] { bench.Story(); }},
        {"music", [&] { bench.Music(); }},
        {"select", [&] { bench.IdleScreen(kTitleFreePlay, "song select, idle"); }},
        {"config", [&] { bench.IdleScreen(kTitleConfig, "configuration, idle"); }},
    };
    const std::vector<std::string> order = {"story", "music", "select", "config", "title", "title30", "movie", "start"};
    if (chosen.empty()) chosen = order;
    for (const std::string& name : chosen) {
      const auto state = states.find(name);
      if (state == states.end()) throw std::runtime_error("no state " + name);
      for (const Sound& s : sounds) {
        sound = &s;
        state->second();
      }
    }
    PrintSummary(sounds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "real_program: %s\n", e.what());
    return 1;
  }
  return 0;
}
