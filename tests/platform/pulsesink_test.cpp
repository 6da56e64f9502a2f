// Label: threads
#include "platform/pulsesink.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/environment.h"
#include "support/nullsoundserver.h"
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

TEST(PulseSink, NoServerIsTold) {
  TempDir dir;
  Environment env;
  env.Set("PULSE_SERVER", ("unix:" + (dir.path() / "native").string()).c_str());
  Mixer mixer;
  std::string error;
  EXPECT_EQ(PulseSink::Open(mixer, &error), nullptr);
  EXPECT_NE(error.find("no PulseAudio server"), std::string::npos) << error;
}

TEST(PulseSink, AServerThatNeverAnswersIsGivenUp) {
  TempDir dir;
  SilentServer server(dir.path() / "native");
  Environment env;
  env.Set("PULSE_SERVER", server.Name().c_str());
  Mixer mixer;
  std::string error;
  EXPECT_EQ(PulseSink::Open(mixer, &error, 100), nullptr);
  EXPECT_EQ(error, "the PulseAudio server did not answer");
  EXPECT_EQ(server.Connections(), 1);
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

// On a server of the test's own (skipped where PulseAudio is not installed): the mix follows the server's requests,
// also across changes of the buffering, and when the server goes away the mix goes on unheard, so that a sound still
// ends and tells so.
TEST(PulseSink, PlaysThroughAServerAndGoesOnWhenItGoesAway) {
  NullSoundServer server;
  if (server.Server().empty()) GTEST_SKIP() << server.Why();
  Environment env;
  env.Set("PULSE_SERVER", server.Server().c_str());
  Mixer mixer;
  std::unique_ptr<Voice> song = mixer.CreateVoice(kStereo16, 4 * 44100 * 4);  // 4 s
  song->Play(true);
  std::string error;
  std::unique_ptr<PulseSink> sink = PulseSink::Open(mixer, &error, 60'000);
  ASSERT_NE(sink, nullptr) << error;
  EXPECT_EQ(sink->LatencyFrames(), PulseSink::kRelaxed.targetFrames - PulseSink::kRelaxed.requestFrames);
  EXPECT_TRUE(WaitFor([&] { return song->GetCursors().write >= 44100 * 4; })) << "a second of it was mixed";
  // Either way and back while it plays, as the music game opens and closes.
  for (const bool responsive : {true, false, true}) {
    sink->SetResponsive(responsive);
    const PulseSink::Buffering& b = responsive ? PulseSink::kResponsive : PulseSink::kRelaxed;
    EXPECT_EQ(sink->LatencyFrames(), b.targetFrames - b.requestFrames);
    const std::uint32_t from = song->GetCursors().write;
    auto advanced = [&] { return (song->GetCursors().write + song->Length() - from) % song->Length(); };
    EXPECT_TRUE(WaitFor([&] { return advanced() >= 44100; })) << "the mix went on";
  }

  server.Stop();
  std::unique_ptr<Voice> tone = mixer.CreateVoice(kStereo16, 4410 * 4);  // 0.1 s
  Event ended;
  ASSERT_TRUE(tone->SetNotifications({{kStopPosition, &ended}}));
  tone->Play(false);
  EXPECT_TRUE(WaitFor([&] { return ended.IsSet(); })) << "a tone played after the server went away never ended";
  EXPECT_TRUE(tone->TakeStop().value_or(StopNote{}).ended);
  sink.reset();
}

}  // namespace
