// Label: threads
#include "shell/splashf.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/instance.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "shell/playernews.h"
#include "shell/savefile.h"
#include "support/environment.h"
#include "support/pictures.h"
#include "support/tempdir.h"

namespace {

// The flags back at their built-in values, the messages caught, the current folder put back.
class StartUp : public testing::Test {
protected:
  StartUp() : folder_(platform::process::CurrentDirectory()) {
    WindowMode = 1;
    ShowFPS = 0;
    old_ = platform::msgbox::SetSink([this](const platform::msgbox::Message& m) { messages.push_back(m); });
    env.Set("XDG_DATA_HOME", (home.str() + "/data").c_str());
    env.Set("XDG_RUNTIME_DIR", (home.str() + "/run").c_str());
    env.Set("QORM_DATA", game.str().c_str());
    env.Set("SDL_VIDEODRIVER", "dummy");
    env.Set("SDL_AUDIODRIVER", "dummy");
    std::filesystem::create_directories(home.str() + "/run");
  }
  ~StartUp() override {
    platform::msgbox::SetSink(old_);
    platform::process::SetCurrentDirectory(folder_);
    WindowMode = 1;
    ShowFPS = 0;
  }

  int Run(std::vector<std::string> args, const TRunOptions& options = {}) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return RunGame(static_cast<int>(argv.size()), argv.data(), options);
  }
  std::string Settings() const {
    std::ifstream in(home.str() + "/data/BELVAR/QORM/QORM.ini");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TempDir home, game;
  Environment env;
  std::vector<platform::msgbox::Message> messages;

private:
  std::string folder_;
  platform::msgbox::Sink old_;
};

}  // namespace

TEST(CommandLine, SwitchesAreWholeWordsWithADashOrASlashInAnyCase) {
  struct Case {
    const char* arg;
    int window, fps;
  } cases[] = {
      {"-WINDOW", 1, 0}, {"/window", 1, 0}, {"-Window", 1, 0}, {"-fps", 0, 1}, {"/FpS", 0, 1},
      {"WINDOW", 0, 0},  {"-WINDOWS", 0, 0}, {"-", 0, 0},      {"/", 0, 0},   {"", 0, 0},
      {"--window", 0, 0},
  };
  for (const Case& c : cases) {
    WindowMode = 0;
    ShowFPS = 0;
    ApplyCommandLineSwitches({"qorm", c.arg});
    EXPECT_EQ(WindowMode.load(), c.window) << c.arg;
    EXPECT_EQ(ShowFPS.load(), c.fps) << c.arg;
  }
  WindowMode = 1;
  ShowFPS = 0;
}

TEST(CommandLine, TheGameFolderAndTheLockFile) {
  TempDir home;
  Environment env;
  env.Set("QORM_DATA", "/games/qorm");
  EXPECT_EQ(GameFolder(), "/games/qorm");
  env.Set("QORM_DATA", nullptr);
  EXPECT_EQ(GameFolder(), std::filesystem::path(platform::process::ExecutablePath()).parent_path().string());

  env.Set("XDG_DATA_HOME", home.str().c_str());
  env.Set("XDG_RUNTIME_DIR", "/run/user/7");
  EXPECT_EQ(InstanceLockPath(), "/run/user/7/QUILL_MARCHER_QM.lock");
  env.Set("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(InstanceLockPath(), home.str() + "/BELVAR/QORM/QUILL_MARCHER_QM.lock");
}

// The box at the end of the game: an error's ending says whether the records were saved; a quit says what was not
// saved; both end with the notices the player could not read, which make a box of their own after a quit that has
// nothing else to say. A notice that says again what the box says of a file it could not save is left out.
TEST(EndingBox, TellsWhatWasNotSavedAndTheNoticesOfTheEnd) {
  TempDir home;
  Environment env;
  env.Set("XDG_DATA_HOME", home.str().c_str());
  const std::string folder = home.str() + "/BELVAR/QORM/";
  const std::string unsaved = "記録を保存できませんでした。今回のプレイの記録は次に起動したときに残っていません。\n"
                              "QMSys.sav：ディスクの空きが足りません\n保存先：" + folder;
  const std::vector<std::string> notices = {"壊れていた QMSys.sav は QMSys.sav.bad として残しました",
                                            "QMSys.sav を保存できません（ディスクの空きが足りません）", "音が出ません"};
  const std::string all = notices[0] + "\n" + notices[1] + "\n" + notices[2];
  const std::string unsaid = notices[0] + "\n" + notices[2];
  using platform::msgbox::Kind;
  const struct {
    const char* fatal;
    bool failed;  // the records' last write failed
    bool withNotices;
    std::optional<Kind> kind;
    std::string text;
  } cases[] = {
      {"", false, false, std::nullopt, ""},
      {"", false, true, Kind::kInformation, all},
      {"", true, false, Kind::kWarning, unsaved},
      {"", true, true, Kind::kWarning, unsaved + "\n\n" + unsaid},
      {"終わり。", false, false, Kind::kError, "終わり。\n記録と設定は保存しました。"},
      {"終わり。", false, true, Kind::kError, "終わり。\n記録と設定は保存しました。\n\n" + all},
      {"終わり。", true, true, Kind::kError, "終わり。\n" + unsaved + "\n\n" + unsaid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fatal << c.failed << c.withNotices);
    ResetWriteReports();
    testing::internal::CaptureStderr();
    if (c.failed) ReportWriteFailure(SystemSaveHostPath(), VXSystemFault(ENOSPC));
    testing::internal::GetCapturedStderr();
    const auto box = EndingBox(c.fatal, c.withNotices ? notices : std::vector<std::string>{});
    ASSERT_EQ(box.has_value(), c.kind.has_value());
    if (!box) continue;
    EXPECT_EQ(box->kind, *c.kind);
    EXPECT_EQ(box->caption, *c.fatal != '\0' ? "Game Error" : "QORM");
    EXPECT_EQ(box->text, c.text);
  }

  // Both failed: the heading names both, each file on its line.
  ResetWriteReports();
  testing::internal::CaptureStderr();
  ReportWriteFailure(SystemSaveHostPath(), VXSystemFault(ENOSPC));
  ReportWriteFailure(SettingsHostPath(), VXSystemFault(EACCES));
  testing::internal::GetCapturedStderr();
  const auto both = EndingBox("", {});
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->text, "記録と設定を保存できませんでした。今回のプレイの記録と設定は次に起動したときに残っていません。\n"
                        "QMSys.sav：ディスクの空きが足りません\nQORM.ini：アクセスする権限がありません\n保存先：" + folder);
  ResetWriteReports();
}

TEST_F(StartUp, ASecondCopyEndsAtOnceSilentlyWithZero) {
  platform::instance::InstanceLock::Result r{};
  const auto held = platform::instance::InstanceLock::Acquire(home.str() + "/run/QUILL_MARCHER_QM.lock", r);
  ASSERT_TRUE(held);
  EXPECT_EQ(Run({"qorm", "-FPS"}), 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(ShowFPS.load(), 0);  // it ended before reading anything
  EXPECT_FALSE(std::filesystem::exists(home.str() + "/data/BELVAR/QORM/QORM.ini"));
}

// A game folder that is not there: the box names it and the reason, not 「初期化に失敗しました。」 alone.
TEST_F(StartUp, AStartThatFailsSaysSoAndEndsWithOne) {
  const std::string missing = game.str() + "/missing";
  env.Set("QORM_DATA", missing.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"qorm"}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(missing + ": No such file or directory"), std::string::npos);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "Game Error");
  EXPECT_EQ(messages[0].text,
            "初期化に失敗しました。\nゲームフォルダ " + missing + " に入れません（見つかりません）。");
}

// A lock file that cannot be made (a read-only save folder without XDG_RUNTIME_DIR) stops the start with a box that
// names the file and the system's reason, not 「初期化に失敗しました。」 alone.
TEST_F(StartUp, ALockFileThatCannotBeMadeIsNamedWithTheReason) {
  env.Set("XDG_RUNTIME_DIR", nullptr);
  const std::string lock = home.str() + "/data/BELVAR/QORM/QUILL_MARCHER_QM.lock";
  std::filesystem::create_directories(lock);  // stands for a folder this user may not write into
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"qorm"}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(lock + ": Is a directory"), std::string::npos);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "Game Error");
  EXPECT_EQ(messages[0].text, "初期化に失敗しました。\n二重起動を防ぐファイル " + lock + " を使えません（同じ名前のフォルダがあります）。");
}

// The whole start on the dummy drivers: splash, game window, first frame; a termination signal then ends the game
// the way the session ending does, with status 0 and the settings written.
TEST_F(StartUp, RunsUntilATerminationSignalEndsIt) {
  pictures::JpegRecipe splash;
  splash.width = 320, splash.height = 240, splash.components = 3;
  splash.samples.assign(320 * 240 * 3, 0x80);
  std::ofstream(game.str() + "/Splash.jpg", std::ios::binary) << pictures::MakeJpeg(splash);
  TRunOptions options;
  bool shown = false;
  options.onFirstFrame = [&](TSplashForm& app) {
    // Running, not a state: the game thread has begun and may already have moved past state 2.
    shown = app.GetGameForm() != nullptr && app.GetGameForm()->IsRunning();
    kill(getpid(), SIGTERM);
  };
  EXPECT_EQ(Run({"qorm", "-window"}, options), 0);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(messages.empty()) << messages[0].text;
  EXPECT_NE(Settings().find("WindowMode=ON"), std::string::npos);
  EXPECT_NE(Settings().find("MesBoxTrans="), std::string::npos);  // the game thread saved the user's settings
  EXPECT_EQ(platform::process::CurrentDirectory(), std::filesystem::canonical(game.path()).string());
}
