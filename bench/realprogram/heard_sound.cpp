// What a player hears of the real program's sound through a desktop's PulseAudio server: the release game started
// as a player starts it (the demo game, a window on an X server, its sound through the server as the game picks its
// output itself), a PulseAudio server of the benchmark's own with a null sink, and a recorder on the sink's monitor.
//
//   heard_sound holes [SECONDS] [--busy=N] [--server-free]
//     The music game in auto play, song after song (the song select's next song each time), for SECONDS (600 when
//     not given) from the first song's start, with the game and the server held to the benchmark's cores beside N
//     busy loops on those cores (8 when not given): the holes inside each song (runs of exact zeros in both channels
//     with sound on both sides), their lengths and where, and the whole capture's figures. Goal: no hole inside a
//     song. --server-free leaves the server on every core, away from the busy loops.
//   heard_sound menu-sound
//     The title's focus sound as the arrow keys step between two buttons, 30 presses 250-350 ms apart, the menus'
//     music off: the time from each key press sent to the X server to its sound heard (median and 90th percentile),
//     at the title before a song and again after one played in auto play (the sound output relaxed, then responsive
//     for the song, then relaxed again). Goal: p90 <= 75 ms both times.
//   heard_sound key-tone
//     The first free-play song played by hand, its music and the menus' off: 30 key presses of the normal level's
//     keys and 12 chords of 2-4 of them struck within 15 ms, 0.8-1.0 s apart, from 8 s after the song showed; the
//     time from each press (a chord's first key) sent to the X server to its key tone heard (median and 90th
//     percentile), and the starts heard of each chord's tones. Goal: p90 <= 25 ms, each chord's tones started once.
//   heard_sound restart
//     The server ended under the game at its song select (the title's music playing) and started again on the same
//     socket 1 s later, three times: the time from the new server answering to the game's sound heard on it.
//     Goal: 5 s.
//   heard_sound silent-server
//     PULSE_SERVER names a socket that takes connections and never answers: the time from the start to the title,
//     three starts. Goal: 5 s.
//
// The game and the server run on the cores QORM_BENCH_CORES names (0,1 when unset); the benchmark itself, its
// recorder and the X server (an Xvfb of its own when DISPLAY is unset) on every core. The game's stderr is shown.
// QORM_BENCH_PROGRAM names another build's program to measure instead (its demo game beside it), so that two builds
// can take turns in one session.
// QORM_HEARD_SOUND_FILE, when set, names a file that takes the holes run's recording (raw s16le, 44,100 Hz, stereo).
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cpusample.h"
#include "demoscreens.h"
#include "gamerun.h"
#include "soundholes.h"
#include "support/monitorrecorder.h"
#include "support/nullsoundserver.h"
#include "xdisplay.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double kStartLimitSeconds = 120;

// ---- Cores and load

// The recording into the file QORM_HEARD_SOUND_FILE names, when set.
void KeepRecording(const std::vector<std::int16_t>& samples) {
  const char* file = std::getenv("QORM_HEARD_SOUND_FILE");
  if (file == nullptr || *file == '\0') return;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  std::printf("the recording: %s (raw s16le, 44100 Hz, stereo)\n", file);
}

cpu_set_t BenchCores() {
  const char* named = std::getenv("QORM_BENCH_CORES");
  const std::string list = named != nullptr && *named != '\0' ? named : "0,1";
  cpu_set_t set;
  CPU_ZERO(&set);
  for (std::size_t from = 0; from < list.size();) {
    std::size_t to = list.find(',', from);
    if (to == std::string::npos) to = list.size();
    const std::string part = list.substr(from, to - from);
    const std::size_t dash = part.find('-');
    const int first = std::stoi(part), last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
    for (int c = first; c <= last; ++c) CPU_SET(c, &set);
    from = to + 1;
  }
  return set;
}

std::string CoreList(const cpu_set_t& set) {
  std::string list;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) list += (list.empty() ? "" : ",") + std::to_string(c);
  return list;
}

// While it lives, this thread (and what it starts) runs on `cores`.
class Pinned {
public:
  explicit Pinned(const cpu_set_t& cores) {
    sched_getaffinity(0, sizeof own_, &own_);
    if (sched_setaffinity(0, sizeof cores, &cores) != 0) throw std::runtime_error("cannot hold to the cores");
  }
  ~Pinned() { sched_setaffinity(0, sizeof own_, &own_); }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

private:
  cpu_set_t own_;
};

// Processes that spin on the given cores for as long as this lives, as other programs of a loaded desktop would.
class BusyLoops {
public:
  BusyLoops(const cpu_set_t& cores, int count) {
    const Pinned pin(cores);
    const pid_t parent = getpid();
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        for (;;) asm volatile("");
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoops() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

private:
  std::vector<pid_t> pids_;
};

std::unique_ptr<NullSoundServer> StartServer(const cpu_set_t& cores) {
  const Pinned pin(cores);
  auto server = std::make_unique<NullSoundServer>();
  if (server->Server().empty()) throw std::runtime_error("no PulseAudio server: " + server->Why());
  return server;
}

double Seconds(std::int64_t ns) { return static_cast<double>(ns) / 1e9; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

// ---- Driving the game

// The program measured: this build's, or the one QORM_BENCH_PROGRAM names (another build's, its demo game beside
// it), so that two builds can take turns in one session.
fs::path Program() {
  const char* named = std::getenv("QORM_BENCH_PROGRAM");
  return named != nullptr && *named != '\0' ? fs::path(named) : fs::path(QORM_PROGRAM);
}
fs::path DemoGame() {
  const char* named = std::getenv("QORM_BENCH_PROGRAM");
  return named != nullptr && *named != '\0' ? fs::path(named).parent_path() : fs::path(QORM_DEMO_GAME_DIR);
}

// Where every mode runs the game: its cores, the X server and the game's folders.
struct Stage {
  cpu_set_t cores = BenchCores();
  XDisplay x;
  GameFolders folders{Program(), DemoGame(), QORM_PRESENT_PROBE_LIBRARY};
};

// The settings file of a player in a window who chose auto play in the music game.
std::string AutoPlaySettings() {
  return "[Game]\r\nWindowMode=ON\r\nFPSMode=Full\r\nMusicAutoMode=AUTO\r\n[Game Debug]\r\nMusicForceAuto=ON\r\n";
}

// The same with the music off (the title's and the song select's, not the songs'), so that each menu sound is heard
// on silence.
std::string QuietMenuSettings() {
  return "[Game]\r\nWindowMode=ON\r\nFPSMode=Full\r\nVolumeBGM=0\r\nMusicAutoMode=AUTO\r\n[Game Debug]\r\n"
         "MusicForceAuto=ON\r\n";
}

// The game started on `cores` with its sound through `server`, as a player in a window starts it.
std::unique_ptr<GameRun> StartGame(Stage& stage, const std::string& server,
                                   const std::string& settings = AutoPlaySettings()) {
  stage.x.ParkPointer();
  const Pinned pin(stage.cores);
  return std::make_unique<GameRun>(stage.folders, RunOptions{.opening = false, .settings = settings},
                                   SoundOutput{"", server});
}

// The median of `seconds` beside its goal; a figure of kNever stands for none within `limit`.
constexpr double kNever = 1e9;
void PrintMedian(const char* what, const std::vector<double>& seconds, double limit) {
  const double median = Median(seconds);
  if (median >= kNever)
    std::printf("%s: over %.0f s; goal <= 5 s: %s   [%s]\n", what, limit, Verdict(false), MachineLoad().c_str());
  else
    std::printf("%s: %.2f s median of %zu; goal <= 5 s: %s   [%s]\n", what, median, seconds.size(),
                Verdict(median <= 5), MachineLoad().c_str());
}

struct Driver {
  XDisplay& x;
  GameRun& run;
  unsigned long window = 0;

  void FindWindow() {
    for (int i = 0; i < 100 && window == 0; ++i, std::this_thread::sleep_for(100ms)) window = x.WindowOf(run.Pid());
    if (window == 0) throw std::runtime_error("the game's window was not found on " + x.Name());
  }

  // Whether `shows` came to hold for the window's picture (read every 100 ms) within `seconds`.
  bool WaitFor(const std::function<bool(const Picture&)>& shows, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    Picture p;
    while (std::chrono::steady_clock::now() < until) {
      if (!run.Running()) throw std::runtime_error("the game ended");
      if (x.Grab(window, p) && shows(p)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  void Must(const std::function<bool(const Picture&)>& shows, double seconds, const std::string& what) {
    if (WaitFor(shows, seconds)) return;
    Picture p;
    constexpr const char* kLastPicture = "heard_sound_last.ppm";
    const bool saved = x.Grab(window, p) && SavePicture(p, kLastPicture);
    throw std::runtime_error("the game did not show " + what +
                             (saved ? std::string(" (its last picture: ") + kLastPicture + ")" : ""));
  }

  // From the start to the title, settled; its picture.
  Picture ToTitle() {
    if (!run.WaitTitle(kStartLimitSeconds))
      throw std::runtime_error("the game did not reach its title");
    FindWindow();
    std::this_thread::sleep_for(2s);
    Picture title;
    if (!x.Grab(window, title)) throw std::runtime_error("the title's picture could not be read");
    return title;
  }

  // From the start to the song select, settled (it takes clicks only then, which its picture does not tell).
  void ToSongSelect() { FromTitleToSongSelect(ToTitle()); }

  // `autoPlay`: the song select's Auto switched on.
  void FromTitleToSongSelect(const Picture& title, bool autoPlay = true) {
    x.Click(window, kTitleFreePlay.x, kTitleFreePlay.y);
    Picture last;
    Must([&](const Picture& p) {
      const bool settled = Difference(p, title) > 0.3 && Difference(p, last) < 0.01;
      last = p;
      return settled;
    }, 60, "the song select");
    std::this_thread::sleep_for(2s);
    if (!autoPlay) return;
    x.Click(window, kAutoOn.x, kAutoOn.y);
    std::this_thread::sleep_for(1s);
  }

  // The song select's next song (the list wraps around).
  void NextSong() {
    x.Click(window, kNext.x, kNext.y);
    std::this_thread::sleep_for(1s);
  }

  // Play on the song select, until the music game shows (clicked again while the select was not yet taking clicks).
  void StartSong() {
    for (int attempt = 0; attempt < 4; ++attempt) {
      x.Click(window, kPlay.x, kPlay.y);
      if (WaitFor(ShowsMusicGame, 20)) return;
    }
    Must(ShowsMusicGame, 1, "the music game");
  }
};

// ---- holes

struct Song {
  std::int64_t shownNs = 0, leftNs = 0;  // the music game came and went (the end of the capture for the last)
};

// Each hole's place (seconds into the capture, and into the song from its first sound) and length, the first few.
void PrintHoles(const std::vector<SoundHole>& holes, std::int64_t songStart) {
  constexpr std::size_t kShown = 8;
  std::int64_t frames = 0;
  for (const SoundHole& h : holes) frames += h.frames;
  if (holes.size() > kShown)
    std::printf("      %zu holes, %.1f ms in all; the first %zu:\n", holes.size(),
                1000.0 * static_cast<double>(frames) / MonitorRecorder::kRate, kShown);
  for (const SoundHole& h : std::vector<SoundHole>(holes.begin(), holes.begin() + std::min(holes.size(), kShown)))
    std::printf("      at %.3f s of the capture (%.3f s into the song): %lld frames, %.1f ms\n",
                static_cast<double>(h.frame) / MonitorRecorder::kRate,
                static_cast<double>(h.frame - songStart) / MonitorRecorder::kRate, static_cast<long long>(h.frames),
                1000.0 * static_cast<double>(h.frames) / MonitorRecorder::kRate);
}

void ReportCapture(const std::vector<std::int16_t>& samples, const MonitorRecorder& recorder,
                   const std::vector<Song>& songs) {
  const std::int64_t frames = static_cast<std::int64_t>(samples.size() / 2);
  const HoleRule rule;
  std::printf("\nholes inside the songs (runs of >= %lld frames of exact zeros in both channels, a sample of >= %d "
              "within %lld frames on both sides; from the song's first sound to 0.5 s before the music game left)\n",
              static_cast<long long>(rule.minFrames), rule.level, static_cast<long long>(rule.nearFrames));
  std::size_t inside = 0;
  std::vector<double> lengthsMs;
  for (std::size_t i = 0; i < songs.size(); ++i) {
    const std::int64_t from = std::max<std::int64_t>(recorder.FrameAt(songs[i].shownNs), 0);
    const std::int64_t to = recorder.FrameAt(songs[i].leftNs) - MonitorRecorder::kRate / 2;
    std::int64_t first = from;
    while (first < to && first < frames && samples[2 * first] == 0 && samples[2 * first + 1] == 0) ++first;
    const std::vector<SoundHole> holes = FindHoles(samples, from, to, rule);
    std::printf("  song %zu at %.1f s: %.1f s of it heard, %zu holes\n", i + 1,
                static_cast<double>(first) / MonitorRecorder::kRate,
                static_cast<double>(std::max<std::int64_t>(to - first, 0)) / MonitorRecorder::kRate, holes.size());
    PrintHoles(holes, first);
    inside += holes.size();
    for (const SoundHole& h : holes)
      lengthsMs.push_back(1000.0 * static_cast<double>(h.frames) / MonitorRecorder::kRate);
  }
  std::printf("holes inside the songs: %zu in %zu songs", inside, songs.size());
  if (!lengthsMs.empty()) {
    double sum = 0;
    for (double ms : lengthsMs) sum += ms;
    std::printf(", %.1f-%.1f ms long, %.0f ms in all", *std::min_element(lengthsMs.begin(), lengthsMs.end()),
                *std::max_element(lengthsMs.begin(), lengthsMs.end()), sum);
  }
  std::printf("; goal 0: %s\n", Verdict(inside == 0));

  // The whole capture: the song select's music between the songs too.
  const std::vector<SoundHole> all = FindHoles(samples, 0, frames, rule);
  std::map<std::int64_t, int> byLength;  // by the power of two at or above the length
  for (const SoundHole& h : all) {
    std::int64_t bucket = rule.minFrames;
    while (bucket < h.frames) bucket *= 2;
    ++byLength[bucket];
  }
  std::printf("the whole capture: %.1f s, sound in %.1f %% of it; %zu holes", Seconds(frames *
              1'000'000'000LL / MonitorRecorder::kRate), 100.0 * static_cast<double>(SoundingFrames(samples, 0,
              frames)) / static_cast<double>(std::max<std::int64_t>(frames, 1)), all.size());
  std::string lengths;
  for (const auto& [bucket, n] : byLength)
    lengths += (lengths.empty() ? "" : ", ") + std::to_string(n) + " up to " + std::to_string(bucket);
  std::printf("%s%s%s\n", all.empty() ? "" : " (frames: ", lengths.c_str(), all.empty() ? "" : ")");
  std::printf("  (the song select's music between the songs too; frames the recorder fell behind on: %lld)\n",
              static_cast<long long>(recorder.LostFrames()));
}

// Every core of the machine.
cpu_set_t AllCores() {
  cpu_set_t every;
  CPU_ZERO(&every);
  for (long c = 0; c < sysconf(_SC_NPROCESSORS_ONLN) && c < CPU_SETSIZE; ++c) CPU_SET(c, &every);
  return every;
}

// `serverFree`: the sound server on every core, away from the busy loops, which tells whether holes come from the
// server's wake-ups or the game's.
void Holes(Stage& stage, double seconds, int busy, bool serverFree) {
  const cpu_set_t& cores = stage.cores;
  XDisplay& x = stage.x;
  const std::unique_ptr<NullSoundServer> server = StartServer(serverFree ? AllCores() : cores);
  MonitorRecorder recorder(server->Server(), NullSoundServer::kMonitor);
  if (!recorder.Why().empty()) throw std::runtime_error(recorder.Why());
  std::printf("heard_sound holes: the music game in auto play, song after song, for %.0f s; the game%s on cores %s "
              "beside %d busy loops there; %s\n",
              seconds, serverFree ? " (the sound server on every core)" : " and the sound server",
              CoreList(cores).c_str(), busy, MachineLoad().c_str());
  std::fflush(stdout);
  const BusyLoops loops(cores, busy);
  const std::unique_ptr<GameRun> run = StartGame(stage, server->Server());
  Driver d{x, *run};
  d.ToSongSelect();
  std::vector<Song> songs;
  std::int64_t end = 0;
  const auto notMusicGame = [](const Picture& p) { return !ShowsMusicGame(p); };
  std::string loads;
  for (;;) {
    if (!songs.empty()) d.NextSong();
    d.StartSong();
    songs.push_back({MonotonicNs(), 0});
    if (end == 0) end = songs.front().shownNs + static_cast<std::int64_t>(seconds * 1e9);
    const double left = Seconds(end - MonotonicNs());
    const bool over = !d.WaitFor(notMusicGame, std::max(left, 0.0));
    songs.back().leftNs = MonotonicNs();
    loads += (loads.empty() ? "" : ", ") + std::to_string(static_cast<int>(LoadAverage() + 0.5));
    std::printf("  song %zu: %.1f s in the music game%s\n", songs.size(),
                Seconds(songs.back().leftNs - songs.back().shownNs), over ? " (the capture ended in it)" : "");
    std::fflush(stdout);
    if (over || MonotonicNs() >= end) break;
    std::this_thread::sleep_for(3s);
    if (MonotonicNs() >= end) break;
  }
  const std::vector<std::int16_t> samples = recorder.Samples();
  std::printf("load (1 min) at each song's end: %s on %ld cores\n", loads.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  KeepRecording(samples);
  ReportCapture(samples, recorder, songs);
}

// ---- menu-sound

struct Spread {
  double median = 0, p90 = 0;
  std::size_t heard = 0;
};

Spread SpreadOf(std::vector<double> ms) {
  Spread s;
  if (ms.empty()) return s;
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.size()};
}

// The title's focus sound as the arrow keys step between its first two buttons, `presses` times 250-350 ms apart
// (the title turns to its idle show after 15 s): each press's time to its sound heard.
Spread TitleKeyToHeard(Driver& d, const MonitorRecorder& recorder, int presses) {
  std::mt19937 random(45);
  d.x.PressKey(d.window, "Down");  // onto the first button
  std::this_thread::sleep_for(400ms);
  std::vector<std::int64_t> pressed;
  for (int i = 0; i < presses; ++i) {
    pressed.push_back(d.x.PressKey(d.window, i % 2 == 0 ? "Down" : "Up"));
    std::this_thread::sleep_for(std::chrono::milliseconds(250 + random() % 100));
  }
  std::this_thread::sleep_for(300ms);
  return SpreadOf(LatenciesMs(pressed, HeardOnsets(recorder)));
}

void PrintSpread(const char* where, const Spread& s, int presses, double goalP90) {
  std::printf("  %s: key press to heard %.1f ms median, p90 %.1f (%zu of %d heard); goal p90 <= %.0f ms: %s   [%s]\n",
              where, s.median, s.p90, s.heard, presses, goalP90, Verdict(s.heard > 0 && s.p90 <= goalP90),
              MachineLoad().c_str());
  std::fflush(stdout);
}

// The menu sounds' latency at the title before the music game and after a song played in it (auto play), the
// title's and the song select's music off.
void MenuSound(Stage& stage) {
  constexpr int kPresses = 30;
  constexpr double kGoalP90Ms = 75;
  const std::unique_ptr<NullSoundServer> server = StartServer(stage.cores);
  // Pieces of 256 frames at the sink's own pace, each with its heard time.
  const MonitorRecorder recorder(server->Server(), NullSoundServer::kMonitor, {.fragmentFrames = 256, .timed = true});
  if (!recorder.Why().empty()) throw std::runtime_error(recorder.Why());
  std::printf("heard_sound menu-sound: the title's focus sound on the arrow keys, before and after a song; the game "
              "and the sound server on cores %s; %s\n",
              CoreList(stage.cores).c_str(), MachineLoad().c_str());
  std::fflush(stdout);
  const std::unique_ptr<GameRun> run = StartGame(stage, server->Server(), QuietMenuSettings());
  Driver d{stage.x, *run};
  const Picture title = d.ToTitle();
  PrintSpread("at the title before a song", TitleKeyToHeard(d, recorder, kPresses), kPresses, kGoalP90Ms);

  d.FromTitleToSongSelect(title);
  d.StartSong();
  if (!d.WaitFor([](const Picture& p) { return !ShowsMusicGame(p); }, 300))
    throw std::runtime_error("the song did not end");
  std::this_thread::sleep_for(3s);
  const auto showsTitle = [&](const Picture& p) { return Difference(p, title) < 0.1; };
  for (int attempt = 0; attempt < 6 && !d.WaitFor(showsTitle, 1); ++attempt) {
    stage.x.Click(d.window, kSongSelectExit.x, kSongSelectExit.y);
    d.WaitFor(showsTitle, 10);
  }
  d.Must(showsTitle, 1, "the title after the song");
  std::this_thread::sleep_for(2s);
  PrintSpread("at the title after a song", TitleKeyToHeard(d, recorder, kPresses), kPresses, kGoalP90Ms);
}

// ---- key-tone

// A player in a window who plays the music game by hand, the songs' music and the menus' off: each key tone is
// heard on silence.
std::string KeyToneSettings() {
  return "[Game]\r\nWindowMode=ON\r\nFPSMode=Full\r\nVolumeBGM=0\r\nVolumeMainPlay=0\r\n";
}

// A tone struck again while it sounds starts over from its beginning: the recording then repeats its first 5 ms
// exactly (what else sounds at the time aside), where a tone's own waveform, periodic as it may be, never matches its
// attack that closely. The starts heard from the onset at `fromFrame` for `frames` frames: 1, and 1 for each place
// 2 ms or more on where the left channel matches the onset's first 5 ms to within 5 % of their energy.
int StartsHeard(const std::vector<std::int16_t>& samples, std::int64_t fromFrame, std::int64_t frames) {
  constexpr std::int64_t kAttack = MonitorRecorder::kRate / 200, kApart = MonitorRecorder::kRate / 500;
  const auto left = [&](std::int64_t f) { return static_cast<std::int64_t>(samples[static_cast<std::size_t>(2 * f)]); };
  const std::int64_t last = std::min(fromFrame + frames, std::ssize(samples) / 2 - kAttack);
  if (fromFrame + kAttack > last) return 1;
  std::int64_t energy = 0;
  for (std::int64_t i = 0; i < kAttack; ++i) energy += left(fromFrame + i) * left(fromFrame + i);
  int starts = 1;
  for (std::int64_t at = fromFrame + kApart; at < last; ++at) {
    std::int64_t differs = 0;
    for (std::int64_t i = 0; i < kAttack && differs * 20 <= energy; ++i) {
      const std::int64_t d = left(at + i) - left(fromFrame + i);
      differs += d * d;
    }
    if (differs * 20 > energy) continue;
    ++starts;
    at += kApart;
  }
  return starts;
}

// A sound struck as a player hears it: when its first frame was heard (CLOCK_MONOTONIC) and the starts heard of its
// tones within 80 ms; heardNs 0 when nothing was heard before the next sound was struck.
struct HeardSound {
  std::int64_t heardNs = 0;
  int starts = 0;
};

// Each sound struck at `struck` (CLOCK_MONOTONIC, in order), as heard.
std::vector<HeardSound> SoundsHeard(const MonitorRecorder& recorder, const std::vector<std::int64_t>& struck) {
  const std::vector<std::int16_t> samples = recorder.Samples();
  const std::vector<std::int64_t> onsets = HeardOnsetFrames(recorder);
  std::vector<HeardSound> sounds(struck.size());
  for (std::size_t i = 0; i < struck.size(); ++i) {
    const std::int64_t next = i + 1 < struck.size() ? struck[i + 1] : struck[i] + 1'000'000'000;
    for (const std::int64_t frame : onsets) {
      const std::optional<std::int64_t> heard = recorder.HeardNs(frame);
      if (!heard || *heard < struck[i] || *heard >= next) continue;
      sounds[i] = {*heard, StartsHeard(samples, frame, MonitorRecorder::kRate * 80 / 1000)};
      break;
    }
  }
  return sounds;
}

// The first free-play song played by hand: from 8 s after it showed (its first notes passed, so that a key with no
// note near sounds the last tone), `presses` single key presses and among them chords of 2, 3 and 4 keys struck
// within 15 ms, 0.8-1.0 s apart (a tone and its release last about 0.6 s): each single press's time from the X
// server to its tone heard, each chord's from its first key, and the starts heard of each chord's tones (a tone
// struck again while it sounds is heard as a flam; the frame sounds each tone of a chord once).
void KeyTone(Stage& stage) {
  constexpr int kPresses = 30;
  constexpr int kChords = 12;
  constexpr double kGoalP90Ms = 25;
  const std::unique_ptr<NullSoundServer> server = StartServer(stage.cores);
  const MonitorRecorder recorder(server->Server(), NullSoundServer::kMonitor, {.fragmentFrames = 256, .timed = true});
  if (!recorder.Why().empty()) throw std::runtime_error(recorder.Why());
  std::printf("heard_sound key-tone: the music game's key tones, key press sent to the X server to its tone heard; "
              "the game and the sound server on cores %s; %s\n",
              CoreList(stage.cores).c_str(), MachineLoad().c_str());
  std::fflush(stdout);
  const std::unique_ptr<GameRun> run = StartGame(stage, server->Server(), KeyToneSettings());
  Driver d{stage.x, *run};
  d.FromTitleToSongSelect(d.ToTitle(), false);
  d.StartSong();
  std::this_thread::sleep_for(8s);
  std::mt19937 random(46);
  std::vector<const char*> keys = {"a", "s", "d", "f", "j", "k", "l", "semicolon"};
  std::vector<std::int64_t> pressed, chords;
  std::vector<int> chordSizes;
  for (int i = 0; i < kPresses + kChords; ++i) {
    if (i % 7 == 3 || i % 7 == 6) {
      const int size = 2 + static_cast<int>(chordSizes.size() % 3);
      std::shuffle(keys.begin(), keys.end(), random);
      // The chord's other keys at random within 15 ms of its first.
      std::vector<std::int64_t> afterUs;
      for (int k = 1; k < size; ++k) afterUs.push_back(random() % 15'000);
      std::sort(afterUs.begin(), afterUs.end());
      const std::int64_t first = d.x.KeyDown(d.window, keys[0]);
      chords.push_back(first);
      for (int k = 1; k < size; ++k) {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(
            first + 1000 * afterUs[static_cast<std::size_t>(k - 1)])));
        d.x.KeyDown(d.window, keys[static_cast<std::size_t>(k)]);
      }
      for (int k = 0; k < size; ++k) d.x.KeyUp(keys[static_cast<std::size_t>(k)], k == 0 ? 30 : 0);
      chordSizes.push_back(size);
    } else {
      pressed.push_back(d.x.PressKey(d.window, keys[random() % keys.size()]));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800 + random() % 200));
  }
  std::this_thread::sleep_for(300ms);
  std::vector<std::int64_t> struck = pressed;
  struck.insert(struck.end(), chords.begin(), chords.end());
  std::sort(struck.begin(), struck.end());
  const std::vector<HeardSound> sounds = SoundsHeard(recorder, struck);
  const auto heardOf = [&](std::int64_t at) {
    return sounds[static_cast<std::size_t>(std::lower_bound(struck.begin(), struck.end(), at) - struck.begin())];
  };
  const auto latencies = [&](const std::vector<std::int64_t>& from) {
    std::vector<double> ms;
    for (const std::int64_t at : from)
      if (const HeardSound h = heardOf(at); h.heardNs != 0) ms.push_back(static_cast<double>(h.heardNs - at) / 1e6);
    return ms;
  };
  PrintSpread("in the music game", SpreadOf(latencies(pressed)), kPresses, kGoalP90Ms);
  PrintSpread("chords, from the first key", SpreadOf(latencies(chords)), kChords, kGoalP90Ms);
  int once = 0, singlesOnce = 0;
  std::string list;
  for (std::size_t c = 0; c < chords.size(); ++c) {
    const HeardSound h = heardOf(chords[c]);
    once += h.starts == 1;
    list += (list.empty() ? "" : " ") + std::to_string(chordSizes[c]) + ":" + std::to_string(h.starts);
  }
  for (const std::int64_t at : pressed) singlesOnce += heardOf(at).starts == 1;
  std::printf("  chords: %d of %d heard with each tone started once; keys:starts %s; single presses heard started "
              "once: %d of %d; goal: every chord: %s   [%s]\n",
              once, kChords, list.c_str(), singlesOnce, kPresses, Verdict(once == kChords), MachineLoad().c_str());
  std::fflush(stdout);
  KeepRecording(recorder.Samples());
}

// ---- restart

// A link that PULSE_SERVER names, pointed at a server's socket: the one socket the game knows, whichever server
// answers on it.
class ServerLink {
public:
  ServerLink() {
    char folder[] = "/tmp/qorm_heard_XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("no temporary folder");
    folder_ = folder;
  }
  ~ServerLink() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string Server() const { return "unix:" + (folder_ / "native").string(); }
  fs::path Path() const { return folder_ / "native"; }
  void PointAt(const NullSoundServer& server) {
    const fs::path next = folder_ / "native.next";
    fs::remove(next);
    fs::create_symlink(server.Server().substr(5), next);
    fs::rename(next, folder_ / "native");
  }

private:
  fs::path folder_;
};

// The CLOCK_MONOTONIC time the recorder's first sound came in, or 0 when none came within `seconds`.
std::int64_t WaitHeard(const MonitorRecorder& recorder, double seconds) {
  const std::int64_t until = MonotonicNs() + static_cast<std::int64_t>(seconds * 1e9);
  while (MonotonicNs() < until) {
    if (const std::int64_t at = recorder.FirstSoundArrivalNs(); at != 0) return at;
    std::this_thread::sleep_for(5ms);
  }
  return 0;
}

// Frames of the monitor that come every 10 ms, the sink rendering at that pace: a sound is known within that of being
// played.
constexpr MonitorRecorder::Options kPrompt{.fragmentFrames = MonitorRecorder::kRate / 100, .paceTheSink = true};

void Restart(Stage& stage) {
  constexpr int kRestarts = 3;
  constexpr double kHeardLimit = 30;
  const cpu_set_t& cores = stage.cores;
  XDisplay& x = stage.x;
  ServerLink link;
  std::unique_ptr<NullSoundServer> server = StartServer(cores);
  link.PointAt(*server);
  std::printf("heard_sound restart: the server ended under the game at its song select and started again on the "
              "same socket 1 s later; the game and the server on cores %s; %s\n",
              CoreList(cores).c_str(), MachineLoad().c_str());
  const std::unique_ptr<GameRun> run = StartGame(stage, link.Server());
  Driver d{x, *run};
  d.ToSongSelect();
  {
    const MonitorRecorder first(server->Server(), NullSoundServer::kMonitor, kPrompt);
    if (WaitHeard(first, kHeardLimit) == 0) throw std::runtime_error("the song select's music was not heard");
  }
  std::vector<double> back;
  for (int i = 0; i < kRestarts; ++i) {
    const std::int64_t endedNs = MonotonicNs();
    server.reset();
    std::this_thread::sleep_for(1s);
    server = StartServer(cores);
    // Recording before the game can find the new server: its first sound there is heard. A null sink just started
    // renders its first piece as long as its default latency (two seconds) before it takes the recorder's shorter
    // one, a delay a sound card's sink does not have: the game is let find the server once the sink runs at the
    // recorder's pace.
    const MonitorRecorder recorder(server->Server(), NullSoundServer::kMonitor, kPrompt);
    if (!recorder.Why().empty()) throw std::runtime_error(recorder.Why());
    const std::int64_t takenNs = MonotonicNs();
    while (recorder.Frames() == 0 && MonotonicNs() - takenNs < 10'000'000'000) std::this_thread::sleep_for(5ms);
    const double sinkStartS = Seconds(MonotonicNs() - takenNs);
    link.PointAt(*server);
    const std::int64_t answeredNs = MonotonicNs();
    const std::int64_t heardNs = WaitHeard(recorder, kHeardLimit);
    if (heardNs == 0) {
      std::printf("  restart %d: no sound within %.0f s of the new server answering\n", i + 1, kHeardLimit);
      back.push_back(kNever);
      break;
    }
    back.push_back(Seconds(heardNs - answeredNs));
    std::printf("  restart %d: heard %.2f s after the new server answered (its sink ran %.2f s after it took "
                "connections; %.2f s after the old one ended)\n",
                i + 1, back.back(), sinkStartS, Seconds(heardNs - endedNs));
    std::fflush(stdout);
    std::this_thread::sleep_for(3s);
  }
  PrintMedian("sound back after a server restart", back, kHeardLimit);
}

// ---- silent-server

// A socket that takes every connection and never says a word.
class SilentServer {
public:
  SilentServer() {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = link_.Path().string();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 64) != 0)
      throw std::runtime_error("cannot make a listening socket at " + path);
    taker_ = std::thread([this] {
      while (!stop_.load()) {
        const int taken = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (taken >= 0) held_.push_back(taken);
      }
    });
  }
  ~SilentServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    taker_.join();
    close(fd_);
    for (int fd : held_) close(fd);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string Server() const { return link_.Server(); }

private:
  ServerLink link_;  // only its folder: the socket is made where the link would be
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;  // the taker's
  std::thread taker_;
};

void SilentServerStart(Stage& stage) {
  constexpr int kStarts = 3;
  constexpr double kTitleLimit = 90;
  const cpu_set_t& cores = stage.cores;
  XDisplay& x = stage.x;
  const SilentServer silent;
  std::printf("heard_sound silent-server: PULSE_SERVER names a socket that takes connections and never answers; the "
              "game on cores %s; %s\n",
              CoreList(cores).c_str(), MachineLoad().c_str());
  std::fflush(stdout);
  std::vector<double> toTitle;
  for (int i = 0; i < kStarts; ++i) {
    const std::unique_ptr<GameRun> run = StartGame(stage, silent.Server());
    if (!run->WaitTitle(kTitleLimit)) {
      Picture p;
      const unsigned long window = x.WindowOf(run->Pid());
      constexpr const char* kLastPicture = "heard_sound_silent.ppm";
      const bool saved = window != 0 && x.Grab(window, p) && SavePicture(p, kLastPicture);
      std::printf("  start %d: no title within %.0f s%s\n", i + 1, kTitleLimit,
                  saved ? (std::string(" (its picture then: ") + kLastPicture + ")").c_str() : "");
      toTitle.push_back(kNever);
      break;
    }
    toTitle.push_back(Seconds(MonotonicNs() - run->SpawnNs()));
    std::printf("  start %d: the title %.2f s after the start\n", i + 1, toTitle.back());
    std::fflush(stdout);
  }
  PrintMedian("start to the title with a server that never answers", toTitle, kTitleLimit);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "holes";
    if (mode == "holes") {
      double seconds = 600;
      int busy = 8;
      bool serverFree = false;
      for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--busy=", 0) == 0)
          busy = std::stoi(arg.substr(7));
        else if (arg == "--server-free")
          serverFree = true;
        else
          seconds = std::stod(arg);
      }
      Stage stage;
      Holes(stage, seconds, busy, serverFree);
    } else if (mode == "menu-sound") {
      Stage stage;
      MenuSound(stage);
    } else if (mode == "key-tone") {
      Stage stage;
      KeyTone(stage);
    } else if (mode == "restart") {
      Stage stage;
      Restart(stage);
    } else if (mode == "silent-server") {
      Stage stage;
      SilentServerStart(stage);
    } else {
      std::fprintf(stderr,
                   "usage: heard_sound [holes [SECONDS] [--busy=N] [--server-free] | menu-sound | key-tone | restart | "
                   "silent-server]\n");
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "heard_sound: %s\n", e.what());
    return 1;
  }
  return 0;
}
