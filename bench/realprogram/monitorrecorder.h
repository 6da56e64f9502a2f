// What a PulseAudio server's null sink played, as a player would have heard it: a record stream on the sink's
// monitor (signed 16-bit stereo at 44,100 Hz, every frame kept in memory), by default asked for no latency of its own,
// so that the sink keeps the timing its players set. The sink plays at the real rate from the moment the stream is
// ready, silence included, so frame n of the recording was heard about n / 44,100 s after ReadyNs(), within what the
// sink renders ahead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MonitorRecorder {
public:
  static constexpr int kRate = 44'100;

  // `server` as PULSE_SERVER names it ("unix:/tmp/.../native"), `source` the monitor ("null.monitor");
  // `fragmentFrames`, when not 0, asks the frames to come that often (which the sink then renders ahead at most).
  MonitorRecorder(const std::string& server, const std::string& source, std::uint32_t fragmentFrames = 0);
  ~MonitorRecorder();
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  // Empty when the stream is recording, else why not.
  const std::string& Why() const;
  // CLOCK_MONOTONIC when the stream became ready: the time of frame 0.
  std::int64_t ReadyNs() const;
  std::int64_t Frames() const;
  // CLOCK_MONOTONIC when the first frames with sound came in, 0 while none have.
  std::int64_t FirstSoundArrivalNs() const;
  // The frames the server reported as a hole in the recording (kept as silence): the recorder fell behind.
  std::int64_t LostFrames() const;
  // The frames recorded so far, left and right interleaved.
  std::vector<std::int16_t> Samples() const;
  // The recording's frame at CLOCK_MONOTONIC `ns` (negative before the recording began).
  std::int64_t FrameAt(std::int64_t ns) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
