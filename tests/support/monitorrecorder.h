// What a PulseAudio server's null sink played, as a listener would have heard it: a record stream on the sink's
// monitor (signed 16-bit stereo at 44,100 Hz), every frame kept in memory. By default it asks for no latency of its
// own, so that the sink keeps the timing its players set. The sink plays at the real rate from the moment the stream
// is ready, silence included, so frame n of the recording was heard about n / 44,100 s after ReadyNs(), within what
// the sink renders ahead; a timed recorder knows each frame's time from the server's timing reports.
// The tests and the benchmarks share it (the sound output's tests, the key tone's latency, the real program's holes).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/nullsoundserver.h"

class MonitorRecorder {
public:
  static constexpr int kRate = 44'100;

  struct Options {
    // When not 0, the frames come in pieces of about this many frames.
    std::uint32_t fragmentFrames = 0;
    // The sink is asked to render a fragment at a time (its latency becomes the fragment's), so that a sound played
    // is recorded within a fragment even on a sink nobody else set a latency for. Otherwise the sink keeps its own
    // pace.
    bool paceTheSink = false;
    // Each piece's heard time is kept from the server's timing reports (HeardNs), asked for every 20 ms.
    bool timed = false;
  };

  // `server` as PULSE_SERVER names it ("unix:/tmp/.../native"), `source` the monitor.
  explicit MonitorRecorder(const std::string& server, const std::string& source = NullSoundServer::kMonitor);
  MonitorRecorder(const std::string& server, const std::string& source, const Options& options);
  ~MonitorRecorder();
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  // Empty when the stream is recording, else why not.
  const std::string& Why() const;
  // CLOCK_MONOTONIC when the stream became ready: the time of frame 0.
  std::int64_t ReadyNs() const;
  std::int64_t Frames() const;
  // The frames recorded so far that are not silent in both channels.
  std::int64_t SoundFrames() const;
  // CLOCK_MONOTONIC when the first frames with sound came in, 0 while none have.
  std::int64_t FirstSoundArrivalNs() const;
  // The frames the server reported as a hole in the recording (kept as silence): the recorder fell behind.
  std::int64_t LostFrames() const;
  // The frames recorded so far, left and right interleaved.
  std::vector<std::int16_t> Samples() const;
  // The recording's frame at CLOCK_MONOTONIC `ns` (negative before the recording began).
  std::int64_t FrameAt(std::int64_t ns) const;
  // The CLOCK_MONOTONIC time frame `frame` was heard, from the timing report the server gave when its piece came;
  // none when the recorder is not timed or had no report yet.
  std::optional<std::int64_t> HeardNs(std::int64_t frame) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// When each sound of a timed recording was first heard (CLOCK_MONOTONIC): the first frame of at least `loud` in the
// left channel after at least `silentFrames` quieter ones.
std::vector<std::int64_t> HeardOnsets(const MonitorRecorder& recorder, int loud = 1000,
                                      std::uint32_t silentFrames = 882);
// The same sounds' first frames in the recording.
std::vector<std::int64_t> HeardOnsetFrames(const MonitorRecorder& recorder, int loud = 1000,
                                           std::uint32_t silentFrames = 882);
// Each sound's latency in milliseconds: from its start in `starts` to the first onset heard at or after it, when one
// came before the next start (or within a second of the last).
std::vector<double> LatenciesMs(const std::vector<std::int64_t>& starts, const std::vector<std::int64_t>& onsets);
