// Label: threads
#include "platform/pulsesink.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/environment.h"
#include "support/monitorrecorder.h"
#include "support/nosoundoutput.h"
#include "support/nullsoundserver.h"
#include "support/pulsesinktrial.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

using namespace platform::audio;

namespace {

constexpr VoiceFormat kStereo16{2, 44100, 16};

// A socket where a sound server would be that takes connections and never says a word, as a hung server does.
class SilentServer {
public:
  explicit SilentServer(const std::filesystem::path& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0)
      throw std::runtime_error("cannot listen on " + path.string());
    accepter_ = std::thread([this] {
      for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;) {
        ++connections_;
        clients_.push_back(client);
      }
    });
  }
  ~SilentServer() {
    shutdown(fd_, SHUT_RDWR);
    accepter_.join();
    close(fd_);
    for (int client : clients_) close(client);
  }
  std::string Name() const { return "unix:" + path_.string(); }
  int Connections() const { return connections_; }

private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::atomic<int> connections_{0};
  std::vector<int> clients_;
  std::thread accepter_;
};

// What a sink told its watcher, on its own threads.
class News {
public:
  OutputWatcher Watcher() {
    return [this](const OutputNews& news) {
      const std::lock_guard hold(lock_);
      news_.push_back(news);
    };
  }
  std::vector<OutputNews> All() const {
    const std::lock_guard hold(lock_);
    return news_;
  }
  bool Has(OutputNews::Kind kind) const {
    for (const OutputNews& n : All())
      if (n.kind == kind) return true;
    return false;
  }

private:
  mutable std::mutex lock_;
  std::vector<OutputNews> news_;
};

// Asks a server what its null sink's output holds: the latency it set after what its players asked for.
class OutputProbe {
public:
  explicit OutputProbe(const std::string& server)
      : loop_(pa_mainloop_new()), context_(pa_context_new(pa_mainloop_get_api(loop_), "output probe")) {
    pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (PA_CONTEXT_IS_GOOD(State()) && State() != PA_CONTEXT_READY) pa_mainloop_iterate(loop_, 1, nullptr);
  }
  ~OutputProbe() {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_mainloop_free(loop_);
  }
  OutputProbe(const OutputProbe&) = delete;
  OutputProbe& operator=(const OutputProbe&) = delete;

  // In frames; none when the server cannot be asked.
  std::optional<std::uint32_t> HeldFrames() {
    std::optional<pa_usec_t> latency;
    pa_operation* asked = State() == PA_CONTEXT_READY
                              ? pa_context_get_sink_info_by_name(context_, NullSoundServer::kSink, &Take, &latency)
                              : nullptr;
    if (asked == nullptr) return std::nullopt;
    while (pa_operation_get_state(asked) == PA_OPERATION_RUNNING) pa_mainloop_iterate(loop_, 1, nullptr);
    pa_operation_unref(asked);
    if (!latency) return std::nullopt;
    return static_cast<std::uint32_t>((*latency * kOutputRate + 500'000) / 1'000'000);
  }

private:
  static void Take(pa_context*, const pa_sink_info* info, int eol, void* latency) {
    if (eol == 0 && info != nullptr) *static_cast<std::optional<pa_usec_t>*>(latency) = info->configured_latency;
  }
  pa_context_state_t State() const { return pa_context_get_state(context_); }

  pa_mainloop* loop_;
  pa_context* context_;
};

// A looping voice of a 441 Hz tone, `seconds` long.
std::unique_ptr<Voice> ToneVoice(Mixer& mixer, int seconds) {
  const std::uint32_t frames = 44100u * static_cast<std::uint32_t>(seconds);
  std::unique_ptr<Voice> voice = mixer.CreateVoice(kStereo16, frames * 4);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * (i % 100) / 100.0));
    for (int c = 0; c < 2; ++c) {
      bytes[i * 4 + c * 2] = static_cast<std::uint8_t>(v & 0xFF);
      bytes[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
  }
  voice->Write(0, bytes);
  return voice;
}

// Plays a short tone and waits until it ends by itself: whatever drives the mixer, heard or not, goes on.
void ExpectATonePlaysOut(Mixer& mixer, const char* when) {
  std::unique_ptr<Voice> tone = mixer.CreateVoice(kStereo16, 4410 * 4);  // 0.1 s
  Event ended;
  ASSERT_TRUE(tone->SetNotifications({{kStopPosition, &ended}}));
  tone->Play(false);
  EXPECT_TRUE(WaitFor([&] { return ended.IsSet(); })) << "a tone played " << when << " never ended";
  EXPECT_TRUE(tone->TakeStop().value_or(StopNote{}).ended) << when;
}

// The sockets this process has open: inode, descriptor.
std::map<ino_t, int> OpenSockets() {
  std::map<ino_t, int> sockets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) sockets[st.st_ino] = fd;
  }
  return sockets;
}

std::map<ino_t, int> SocketsMadeSince(const std::map<ino_t, int>& before) {
  std::map<ino_t, int> made = OpenSockets();
  std::erase_if(made, [&](const auto& socket) { return before.contains(socket.first); });
  return made;
}

std::uint32_t LatencyOf(const PulseSink::Buffering& b) { return b.targetFrames - b.requestFrames; }

// A voice whose every frame tells its place: the left channel its 256-frame block (negative, unlike a tone's), the
// right its frame in the block. `seconds` long, so that a test of a few seconds never wraps around.
constexpr std::int64_t kCountingBlock = 256;
std::unique_ptr<Voice> CountingVoice(Mixer& mixer, int seconds) {
  const std::uint32_t frames = 44100u * static_cast<std::uint32_t>(seconds);
  std::unique_ptr<Voice> voice = mixer.CreateVoice(kStereo16, frames * 4);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::int16_t sample[2] = {static_cast<std::int16_t>(-1000 - i / kCountingBlock),
                                    static_cast<std::int16_t>(1000 + i % kCountingBlock)};
    for (int c = 0; c < 2; ++c) {
      bytes[i * 4 + c * 2] = static_cast<std::uint8_t>(sample[c] & 0xFF);
      bytes[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>((sample[c] >> 8) & 0xFF);
    }
  }
  voice->Write(0, bytes);
  return voice;
}

// The voice frame a recorded frame of a counting voice was, or -1 for any other sound (silence included).
std::int64_t CountedFrame(std::int16_t left, std::int16_t right) {
  if (left > -1000 || right < 1000 || right >= 1000 + kCountingBlock) return -1;
  return (-1000 - left) * kCountingBlock + (right - 1000);
}

// Where the recording of a counting voice does not go on frame by frame: the first voice frame not heard in its
// place, how many recorded frames came between the last one heard and the next, and which voice frame came next
// (before `missed` when frames were heard twice, after it when some were never heard).
struct Break {
  std::int64_t missed, recordedBetween, next;
};
std::vector<Break> Breaks(const std::vector<std::int16_t>& samples) {
  std::vector<Break> breaks;
  std::int64_t last = -1, lastAt = 0;
  for (std::size_t f = 0; f < samples.size() / 2; ++f) {
    const std::int64_t frame = CountedFrame(samples[2 * f], samples[2 * f + 1]);
    if (frame < 0) continue;
    const auto at = static_cast<std::int64_t>(f);
    if (last >= 0 && (frame != last + 1 || at != lastAt + 1)) breaks.push_back({last + 1, at - lastAt - 1, frame});
    last = frame;
    lastAt = at;
  }
  return breaks;
}

// The voice frame the recording of a counting voice has reached, -1 before its first.
std::int64_t LastCountedFrame(const MonitorRecorder& monitor) {
  const std::vector<std::int16_t> samples = monitor.Samples();
  for (std::size_t f = samples.size() / 2; f-- > 0;)
    if (const std::int64_t frame = CountedFrame(samples[2 * f], samples[2 * f + 1]); frame >= 0) return frame;
  return -1;
}


// What the sink holds by these settings, grown by whole requests when the stream ran dry (a loaded machine may make
// it so), never beyond the bound.
// The music game's settings as they hold for the sink's mixing thread.
const PulseSink::Buffering& Responsive(const PulseSink& sink) {
  return sink.MixesInRealtime() ? PulseSink::kResponsive : PulseSink::kResponsiveUnscheduled;
}

void ExpectHeldBy(const PulseSink& sink, const PulseSink::Buffering& b) {
  const std::uint32_t held = sink.LatencyFrames();
  EXPECT_GE(held, LatencyOf(b));
  EXPECT_LE(held, b.mostTargetFrames - b.requestFrames);
  EXPECT_EQ((held - LatencyOf(b)) % b.requestFrames, 0u) << held;
}

// The server's monitor hears the sink's sound.
void ExpectHeardOn(const NullSoundServer& server, const char* what) {
  const MonitorRecorder monitor(server.Server());
  ASSERT_TRUE(monitor.Why().empty()) << monitor.Why();
  EXPECT_TRUE(WaitFor([&] { return monitor.SoundFrames() >= 44100 / 10; })) << what << " was not heard";
}

// A sink on a server of the test's own (a machine set up by scripts/deps.sh has PulseAudio), playing a looping tone.
class OnAServer : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(server.Server().empty()) << server.Why();
    env.Set("PULSE_SERVER", server.Server().c_str());
    song->Play(true);
    std::string error;
    sink = PulseSink::Open(mixer, &error, 60'000, news.Watcher());
    ASSERT_NE(sink, nullptr) << error;
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_TRUE(sink->Heard());
  }
  // Stops the server for longer than all the sink may hold, so that it finds the stream run dry when it goes on.
  // Only a stream that plays can run dry: until it first starts, a new stream waits for the server to fill up, and a
  // server stopped then (on a loaded machine it may not have started the stream when the sink is opened) finds it
  // still waiting and reports nothing. So the stop comes once the stream is heard.
  void RunDry() {
    const MonitorRecorder monitor(server.Server());
    ASSERT_TRUE(monitor.Why().empty()) << monitor.Why();
    ASSERT_TRUE(WaitFor([&] { return monitor.SoundFrames() >= 44100 / 10; })) << "the song was not heard";
    kill(server.Pid(), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(server.Pid(), SIGCONT);
  }

  void GrowsToItsMost(const PulseSink::Buffering& b);

  NullSoundServer server;
  Environment env;
  Mixer mixer;
  std::unique_ptr<Voice> song = ToneVoice(mixer, 4);
  News news;
  std::unique_ptr<PulseSink> sink;
};

// A change of the stream's settings sends ahead what the new target holds beyond the old one (the server's output
// takes its new hold at once, before the server's next request could bring it), nothing when it holds less, and
// no change at all when nothing changes.
TEST(PulseSink, AChangeOfSettingsSendsAheadWhatTheNewTargetHoldsMore) {
  constexpr std::uint32_t kBytes = 4;
  const PulseSink::Buffering& relaxed = PulseSink::kRelaxed;
  const PulseSink::Buffering& responsive = PulseSink::kResponsive;
  const struct {
    const char* what;
    PulseSink::Buffering to;
    std::uint32_t growth, fromTargetFrames, fromRequestFrames;
    bool send;
    std::uint32_t aheadFrames;
  } cases[] = {
      {"into a song", responsive, 0, 3072, 768, true, 0},
      {"out of a song", relaxed, 0, 768, 256, true, 3072 - 768},
      {"out of a song, both grown", relaxed, 768, 1024, 256, true, 3840 - 1024},
      {"an underflow while relaxed", relaxed, 768, 3072, 768, true, 768},
      {"an underflow in a song", responsive, 256, 768, 256, true, 256},
      {"a request of another size only", relaxed, 0, 3072, 256, true, 0},
      {"nothing new", relaxed, 0, 3072, 768, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PulseSink::StreamChange change =
        PulseSink::PlanChange(c.to, c.growth, c.fromTargetFrames * kBytes, c.fromRequestFrames * kBytes);
    EXPECT_EQ(change.send, c.send);
    EXPECT_EQ(change.aheadBytes, c.aheadFrames * kBytes);
    EXPECT_EQ(change.targetBytes, (c.to.targetFrames + c.growth) * kBytes);
    EXPECT_EQ(change.requestBytes, c.to.requestFrames * kBytes);
  }
}

TEST(PulseSink, NoServerIsTold) {
  TempDir dir;
  Environment env;
  env.Set("PULSE_SERVER", ("unix:" + (dir.path() / "native").string()).c_str());
  Mixer mixer;
  std::string error;
  EXPECT_EQ(PulseSink::Open(mixer, &error), nullptr);
  EXPECT_NE(error.find("no PulseAudio server"), std::string::npos) << error;
}

// A server that takes the connection and says nothing: the open ends at its limit with the reason, the mix runs
// unheard, and the server is tried again in the background.
TEST(PulseSink, AServerThatNeverAnswersIsPlayedUnheardAndTriedAgain) {
  TempDir dir;
  SilentServer server(dir.path() / "native");
  Environment env;
  env.Set("PULSE_SERVER", server.Name().c_str());
  Mixer mixer;
  News news;
  std::string error;
  std::unique_ptr<PulseSink> sink = PulseSink::Open(mixer, &error, 100, news.Watcher());
  ASSERT_NE(sink, nullptr);
  EXPECT_NE(error.find("the PulseAudio server did not answer within 100 ms"), std::string::npos) << error;
  EXPECT_FALSE(sink->Heard());
  const std::vector<OutputNews> told = news.All();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, OutputNews::kUnavailable);
  EXPECT_EQ(told[0].reason, error);
  ExpectATonePlaysOut(mixer, "while the server said nothing");
  EXPECT_TRUE(WaitFor([&] { return server.Connections() >= 2; })) << "the server was not tried again";
  sink.reset();
}

TEST(OutputSink, AServerThatNeverAnswersIsNotTriedThroughSdl) {
  TempDir dir;
  SilentServer server(dir.path() / "native");
  Environment env;
  env.Set("PULSE_SERVER", server.Name().c_str());
  env.Set("SDL_AUDIODRIVER", nullptr);
  Mixer mixer;
  std::string error;
  std::unique_ptr<AudioSink> sink = OpenOutputSink(mixer, &error);
  ASSERT_NE(sink, nullptr) << error;
  EXPECT_NE(dynamic_cast<PulseSink*>(sink.get()), nullptr) << "another output was tried";
  EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
  EXPECT_TRUE(WaitFor([&] { return server.Connections() >= 1; }));
}

TEST(OutputSink, ANamedSdlDriverLeavesPulseAudioToSdl) {
  TempDir dir;
  SilentServer server(dir.path() / "native");
  Environment env;
  env.Set("PULSE_SERVER", server.Name().c_str());
  env.Set("SDL_AUDIODRIVER", "dummy");
  Mixer mixer;
  std::string error;
  std::unique_ptr<AudioSink> sink = OpenOutputSink(mixer, &error);
  ASSERT_NE(sink, nullptr) << error;
  EXPECT_NE(dynamic_cast<SdlSink*>(sink.get()), nullptr);
  EXPECT_EQ(server.Connections(), 0);
}

// A server that answers just as the opening gives up waiting (a desktop's server starting at login): the server is
// stopped while the sink connects and let go on when the limit has passed, and its answer waits in the sink's socket
// before the sink goes on unheard. The sink is told unavailable, then back before the server plays a thing; the
// stream that answered plays and is kept; and only it pulls the mixer, at the output rate.
TEST(PulseSink, AServerThatAnswersAsTheOpeningGivesUpPlaysThroughOneStream) {
  NullSoundServer server;
  ASSERT_FALSE(server.Server().empty()) << server.Why();
  Environment env;
  env.Set("PULSE_SERVER", server.Server().c_str());
  Mixer mixer;
  std::unique_ptr<Voice> song = ToneVoice(mixer, 4);
  song->Play(true);
  const MonitorRecorder monitor(server.Server());
  ASSERT_TRUE(monitor.Why().empty()) << monitor.Why();
  News news;
  const std::map<ino_t, int> before = OpenSockets();
  ino_t answered = 0;
  PulseSinkTrial::Trial trial;
  trial.attemptLimitMs = 600'000;  // a loaded machine's slow start is not given up and tried anew
  trial.gaveUp = [&] {
    kill(server.Pid(), SIGCONT);
    const std::map<ino_t, int> made = SocketsMadeSince(before);
    ASSERT_EQ(made.size(), 1u) << "the sink's connection";
    pollfd answer{made.begin()->second, POLLIN, 0};
    ASSERT_EQ(poll(&answer, 1, 300'000), 1) << "the server did not answer";
    answered = made.begin()->first;
  };
  kill(server.Pid(), SIGSTOP);
  std::string error;
  std::unique_ptr<PulseSink> sink = PulseSinkTrial::Open(mixer, &error, 200, news.Watcher(), trial);
  kill(server.Pid(), SIGCONT);
  ASSERT_NE(sink, nullptr) << error;
  ASSERT_NE(answered, 0u);

  ASSERT_TRUE(WaitFor([&] { return monitor.SoundFrames() >= 4410; })) << "the song was not heard";
  EXPECT_TRUE(sink->Heard());
  const auto kinds = [&] {
    std::vector<OutputNews::Kind> kinds;
    for (const OutputNews& n : news.All()) kinds.push_back(n.kind);
    return kinds;
  };
  const std::vector<OutputNews::Kind> toldUnavailableThenBack{OutputNews::kUnavailable, OutputNews::kBack};
  EXPECT_EQ(kinds(), toldUnavailableThenBack);

  // Two seconds of the song take what the server holds less than two seconds to pull, not one second.
  const auto from = std::chrono::steady_clock::now();
  const std::uint32_t cursor = song->GetCursors().write;
  const auto pulled = [&] { return (song->GetCursors().write + song->Length() - cursor) % song->Length(); };
  ASSERT_TRUE(WaitFor([&] { return pulled() >= 2 * 44100 * 4; }));
  EXPECT_GE(std::chrono::steady_clock::now() - from, std::chrono::milliseconds(1500)) << "pulled faster than played";

  const std::map<ino_t, int> made = SocketsMadeSince(before);
  EXPECT_EQ(made.size(), 1u);
  EXPECT_TRUE(made.contains(answered)) << "the stream that answered was dropped";
  EXPECT_TRUE(sink->Heard());
  EXPECT_EQ(kinds(), toldUnavailableThenBack);
}

// No server and no device SDL can open: the caller learns both reasons.
TEST(OutputSink, NoOutputAtAllNamesEveryReason) {
  const NoSoundOutput none;
  Mixer mixer;
  std::string error;
  EXPECT_EQ(OpenOutputSink(mixer, &error), nullptr);
  EXPECT_EQ(error.rfind("PulseAudio: no PulseAudio server: ", 0), 0u) << error;
  EXPECT_NE(error.find("; SDL: cannot open the sound device: "), std::string::npos) << error;
}

// The mix follows the server's requests, also across changes of the buffering; when the server goes away the mix goes
// on unheard, so that a sound still ends and tells so; when the server is back the sound is heard again on the null
// sink's monitor.
TEST_F(OnAServer, PlaysAndAgainAfterTheServersRestart) {
  ExpectHeldBy(*sink, PulseSink::kRelaxed);
  ExpectHeardOn(server, "the song");
  // Either way and back while it plays, as the music game opens and closes.
  for (const bool responsive : {true, false, true}) {
    sink->SetResponsive(responsive);
    ExpectHeldBy(*sink, responsive ? Responsive(*sink) : PulseSink::kRelaxed);
    const std::uint32_t from = song->GetCursors().write;
    auto advanced = [&] { return (song->GetCursors().write + song->Length() - from) % song->Length(); };
    EXPECT_TRUE(WaitFor([&] { return advanced() >= 44100; })) << "the mix went on";
  }
  EXPECT_TRUE(news.All().empty());

  server.Stop();
  EXPECT_TRUE(WaitFor([&] { return news.Has(OutputNews::kLost); })) << "the loss was not told";
  EXPECT_FALSE(sink->Heard());
  ExpectATonePlaysOut(mixer, "after the server went away");

  ASSERT_TRUE(server.Restart()) << server.Why();
  EXPECT_TRUE(WaitFor([&] { return sink->Heard(); })) << "the sink did not play on the new server";
  // The news comes from the loop thread just after the sink is marked heard.
  EXPECT_TRUE(WaitFor([&] { return news.Has(OutputNews::kBack); })) << "the return was not told";
  ExpectHeldBy(*sink, Responsive(*sink));
  ExpectHeardOn(server, "the song after the restart");
  const std::vector<OutputNews> told = news.All();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[0].reason.find("lost the PulseAudio server"), std::string::npos) << told[0].reason;
}

// While the game need not be heard at once, the server's output holds at least a request's worth, so that it wakes
// the server (on a desktop, the sound card too) no more often than the requests do; while responsive it holds at
// most a request, so that a key tone is heard at once. The server applies new settings in its own time.
TEST_F(OnAServer, TheOutputHoldsARequestUnlessResponsive) {
  OutputProbe output(server.Server());
  for (const bool responsive : {false, true, false}) {
    sink->SetResponsive(responsive);
    const std::uint32_t request = (responsive ? PulseSink::kResponsive : PulseSink::kRelaxed).requestFrames;
    std::optional<std::uint32_t> held;
    const auto fits = [&] {
      held = output.HeldFrames();
      return held && (responsive ? *held <= request : *held >= request);
    };
    EXPECT_TRUE(WaitFor(fits)) << (responsive ? "responsive" : "relaxed") << ": the output holds "
                               << held.value_or(0) << " frames, the requests are of " << request;
  }
}

// A switch between the settings, either way, with a voice playing: the server's output takes its new hold at once,
// and the stream must hold it already. The recording goes on frame after frame through every switch (no silence, no
// frame lost or heard twice), no underflow is counted for a switch, and the latency is back to what it was.
// A machine can hold up every thread, real-time ones too, for longer than the responsive settings hold (a virtual
// machine's core was seen held up 100 ms): such a dry spell may meet a switch now and then, while a switch that runs
// the stream dry does so at most switches (three of four going relaxed, before they were mended). Only a break
// heard lets the relaxed hold grow.
TEST_F(OnAServer, ASwitchOfTheSettingsRunsNothingDryAndGrowsNothing) {
  OutputProbe output(server.Server());
  std::optional<std::uint32_t> relaxedHold;
  ASSERT_TRUE(WaitFor([&] {
    relaxedHold = output.HeldFrames();
    return relaxedHold && *relaxedHold >= PulseSink::kRelaxed.requestFrames;
  }));
  const std::uint32_t relaxedLatency = sink->LatencyFrames();
  const MonitorRecorder monitor(server.Server());
  ASSERT_TRUE(monitor.Why().empty()) << monitor.Why();
  song->Stop();
  std::unique_ptr<Voice> counting = CountingVoice(mixer, 30);
  counting->Play(false);
  const auto mixed = [&] { return static_cast<std::int64_t>(counting->GetCursors().write / 4); };
  ASSERT_TRUE(WaitFor([&] { return LastCountedFrame(monitor) >= 4410; })) << "the voice was not heard";

  // Each switch's place in the voice: what was mixed before it and once it was made (the sound sent ahead).
  struct Switch {
    bool responsive;
    std::int64_t before, after;
  };
  std::vector<Switch> switches;
  constexpr int kRoundTrips = 8;
  for (int i = 0; i < 2 * kRoundTrips; ++i) {
    const bool responsive = i % 2 == 0;
    const std::int64_t before = mixed();
    sink->SetResponsive(responsive);
    switches.push_back({responsive, before, mixed()});
    ASSERT_TRUE(WaitFor([&] { return mixed() >= switches.back().after + 44100 / 4; })) << "the mix went on";
  }
  ASSERT_TRUE(WaitFor([&] { return LastCountedFrame(monitor) >= switches.back().after + 44100 / 4; }))
      << "the last switch was not heard";
  ASSERT_LT(mixed(), 44100 * 30) << "the voice came to its end";

  const auto atSwitch = [&](const Break& b) {
    return std::any_of(switches.begin(), switches.end(), [&](const Switch& s) {
      return b.missed >= s.before && b.missed <= s.after + PulseSink::kRelaxed.requestFrames;
    });
  };
  // Whether the voice frame was mixed while the sink was relaxed.
  const auto relaxed = [&](std::int64_t frame) {
    bool responsive = false;
    for (const Switch& s : switches)
      if (frame >= s.before) responsive = s.responsive;
    return !responsive;
  };
  std::vector<Break> atSwitches, elsewhere;
  for (const Break& b : Breaks(monitor.Samples())) (atSwitch(b) ? atSwitches : elsewhere).push_back(b);
  const auto told = [](const std::vector<Break>& breaks) {
    std::string text;
    for (const Break& b : breaks)
      text += " [frame " + std::to_string(b.missed) + ": " + std::to_string(b.recordedBetween) +
              " recorded frames, then frame " + std::to_string(b.next) + "]";
    return text;
  };
  std::string places;
  for (const Switch& s : switches)
    places += std::string(" [") + (s.responsive ? "responsive" : "relaxed") + " " + std::to_string(s.before) +
              "-" + std::to_string(s.after) + "]";
  EXPECT_LE(atSwitches.size(), 2u)
      << "at the switches:" << told(atSwitches) << "; elsewhere:" << told(elsewhere) << "; the switches:" << places;
  const auto heardRelaxed = [&](const std::vector<Break>& breaks) {
    return std::any_of(breaks.begin(), breaks.end(), [&](const Break& b) { return relaxed(b.missed); });
  };
  if (heardRelaxed(elsewhere) || heardRelaxed(atSwitches)) {
    ExpectHeldBy(*sink, PulseSink::kRelaxed);  // a dry spell of the machine's grows the relaxed hold
    return;
  }
  ASSERT_EQ(sink->LatencyFrames(), relaxedLatency) << "elsewhere:" << told(elsewhere) << "; the switches:" << places;
  std::optional<std::uint32_t> hold;
  EXPECT_TRUE(WaitFor([&] { return (hold = output.HeldFrames()) == relaxedHold; }))
      << "the output holds " << hold.value_or(0) << " frames, " << *relaxedHold << " before the switches";
}

// Each time the server finds the stream run dry it is asked to hold a request more, up to the bound; LatencyFrames
// says so. The server stopped for longer than all the sink may hold runs the stream dry once it goes on.
void OnAServer::GrowsToItsMost(const PulseSink::Buffering& b) {
  const std::uint32_t most = b.mostTargetFrames - b.requestFrames;
  for (std::uint32_t before = sink->LatencyFrames(); before < most; before = sink->LatencyFrames()) {
    RunDry();
    ASSERT_TRUE(WaitFor([&] { return sink->LatencyFrames() > before; })) << "no growth from " << before;
    ExpectHeldBy(*sink, b);
  }
  RunDry();
  ExpectATonePlaysOut(mixer, "after the most growth");
  EXPECT_EQ(sink->LatencyFrames(), most);
  EXPECT_TRUE(sink->Heard());
}

TEST_F(OnAServer, AnUnderflowMakesTheServerHoldMore) {
  sink->SetResponsive(true);
  GrowsToItsMost(Responsive(*sink));
}

// A mixing thread without real-time scheduling is kept from its requests for longer on a busy machine: the music
// game's output then grows past one request, up to its own bound, and the next song starts where the dry spells of
// the last one left it (the menus between them hold their own).
TEST_F(OnAServer, WithoutRealtimeTheMusicGameHoldsWhatTheMachineNeeds) {
  if (!sink->MixesInRealtime()) GTEST_SKIP() << "the mixing thread got no real-time priority to take away";
  ASSERT_TRUE(PulseSinkTrial::DropRealtime(*sink));
  EXPECT_FALSE(sink->MixesInRealtime());
  sink->SetResponsive(true);
  GrowsToItsMost(PulseSink::kResponsiveUnscheduled);
  const std::uint32_t grown = sink->LatencyFrames();
  sink->SetResponsive(false);
  ExpectHeldBy(*sink, PulseSink::kRelaxed);  // the menus after the song
  sink->SetResponsive(true);
  EXPECT_EQ(sink->LatencyFrames(), grown) << "the next song";
}

}  // namespace
