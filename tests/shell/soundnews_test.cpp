// Label: threads
#include "shell/soundnews.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "platform/text.h"
#include "shell/linewriter.h"
#include "shell/playernews.h"
#include "support/stuckpipe.h"
#include "support/waitfor.h"

using platform::audio::OutputNews;

namespace {

// Whether a thread of this process waits inside a write now.
bool InWrite(pid_t thread) {
  std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long call = -1;
  return file >> call && (call == SYS_write || call == SYS_writev);
}

// Standard error goes to another descriptor for a scope.
class StandardErrorTo {
public:
  explicit StandardErrorTo(int fd) : saved_(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
  ~StandardErrorTo() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  StandardErrorTo(const StandardErrorTo&) = delete;
  StandardErrorTo& operator=(const StandardErrorTo&) = delete;

private:
  int saved_;
};

}  // namespace

// A standard error that nobody reads (a launcher that never reads the game's output) holds up no sound news, which
// the sound's real-time thread tells: it is handed over at once, also while another thread waits to write a line of
// its own, the notice for the bar first; the line comes once the reader reads.
TEST(SoundNews, AStandardErrorThatNobodyReadsHoldsUpNoNews) {
  ResetWriteReports();
  StuckPipe pipe;
  ASSERT_TRUE(pipe.Made());
  TLineWriter& errors = TLineWriter::StandardError();
  const StandardErrorTo stuck(pipe.Writer());
  pipe.Fill();
  std::atomic<pid_t> reporter{0};
  std::thread other([&] {
    reporter = gettid();
    ReportNotice("QMSys.sav could not be read", "QMSys.sav を読めません");
  });
  ASSERT_TRUE(WaitFor([&] { return reporter != 0 && InWrite(reporter); }));

  WithinAMinute([&] { TellSoundOutput({OutputNews::kLost, "lost the PulseAudio server"}, errors); });
  EXPECT_EQ(platform::text::Cp932ToUtf8(TakeWriteNotice()), "QMSys.sav を読めません");
  std::string topic;
  EXPECT_EQ(platform::text::Cp932ToUtf8(TakeWriteNotice(&topic)),
            "サウンドの出力が途切れました。再接続を試みています。");
  EXPECT_EQ(topic, kSoundTopic);

  const std::string written =
      pipe.ReadThrough({"qorm: QMSys.sav could not be read\n", "qorm: sound: lost the PulseAudio server\n"});
  other.join();
  EXPECT_NE(written.find("qorm: sound: lost the PulseAudio server\n"), std::string::npos) << written;
}
