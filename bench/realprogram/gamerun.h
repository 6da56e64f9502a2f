// The real program started as a player starts it, on the demo game that the build made: the release `qorm` with
// its own settings, save folder and runtime folder under a temporary root, its presents counted by the present probe,
// and its first title reported through the program's QORM_TITLE_FILE. Ending the run sends SIGTERM, as a desktop
// session's end would, and waits for the game to save and end.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "presentprobe.h"

// The folders every run shares: the game folders (the demo game as it is, and one without its opening movie) and
// a save folder, so that all but the first run find the settings and records a player's later starts find.
class GameFolders {
public:
  GameFolders(const std::filesystem::path& program, const std::filesystem::path& demo,
              const std::filesystem::path& probe);
  ~GameFolders();
  GameFolders(const GameFolders&) = delete;
  GameFolders& operator=(const GameFolders&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Program(bool opening) const { return opening ? program_ : noOpening_ / program_.filename(); }
  std::filesystem::path Game(bool opening) const { return opening ? demo_ : noOpening_; }
  std::filesystem::path Settings() const { return root_ / "data/BELVAR/QORM/QORM.ini"; }
  std::filesystem::path TitlePipe() const { return root_ / "title.fifo"; }
  const std::filesystem::path& Probe() const { return probe_; }

private:
  std::filesystem::path root_, program_, demo_, noOpening_, probe_;
};

struct RunOptions {
  bool opening = true;    // the demo game as it is; false: the folder without the opening movie
  bool watchLit = false;  // the probe looks for the first lit frame
  std::string settings;   // QORM.ini's text (CRLF lines), written before the start
};

// Where the game's sound goes: SDL's audio driver (SDL_AUDIODRIVER; empty: not set, as on a player's desktop, where
// the game picks its output itself) and the PulseAudio server (PULSE_SERVER; empty: not set).
struct SoundOutput {
  std::string sdlDriver = "dummy";
  std::string pulseServer;
};

class GameRun {
public:
  // Throws std::runtime_error if it cannot start.
  GameRun(const GameFolders& folders, const RunOptions& options, const SoundOutput& sound = {});
  ~GameRun();
  GameRun(const GameRun&) = delete;
  GameRun& operator=(const GameRun&) = delete;

  pid_t Pid() const { return pid_; }
  std::int64_t SpawnNs() const { return spawnNs_; }
  const PresentProbeRecord& Probe() const { return *record_; }
  bool Running() const;
  // Waits up to `seconds` for the program's report that its title waits for the player.
  bool WaitTitle(double seconds);
  // SIGTERM, then the exit status (-1 when it had to be killed after `seconds`).
  int Stop(double seconds = 30);

private:
  pid_t pid_ = -1;
  std::int64_t spawnNs_ = 0;
  int titleReader_ = -1, titleKeeper_ = -1;
  PresentProbeRecord* record_ = nullptr;
  mutable int status_ = -1;
  mutable bool reaped_ = false;
};
