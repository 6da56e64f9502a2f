// Label: threads
#include "shell/gamedata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/text.h"
#include "shell/playernews.h"
#include "support/environment.h"
#include "support/filerights.h"
#include "support/tempdir.h"

namespace {

// A save folder of its own ($XDG_DATA_HOME) and the flags and records back at their built-in values.
class Settings : public testing::Test {
protected:
  Settings() {
    env.Set("XDG_DATA_HOME", home.str().c_str());
    for (auto* flag : {&ShowFPS, &CapEnable, &AlbumShowAll, &MusicForceAuto, &MusicMemorySave, &MusicSongAll})
      flag->store(0);
    WindowMode = 1;
  }
  ~Settings() override { WindowMode = 1; }

  std::string Folder() const { return home.str() + "/BELVAR/QORM/"; }
  void WriteIni(const std::string& text, const std::string& name = "QORM.ini") {
    std::filesystem::create_directories(Folder());
    std::ofstream(Folder() + name, std::ios::binary) << text;
  }
  std::string ReadIni() const {
    std::ifstream in(Folder() + "QORM.ini", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TempDir home;
  Environment env;
};

}  // namespace

// The save folder follows $XDG_DATA_HOME and is made when missing; the cache folder follows $XDG_CACHE_HOME the same
// way and is only named.
TEST(SaveFolder, FollowsTheDataHomeAndIsMadeWhenMissing) {
  TempDir home;
  struct Case {
    std::string xdg;  // both variables; empty: not set
    bool homeSet;
    std::string expected, cache;
  } cases[] = {
      {home.str() + "/DATA/", true, home.str() + "/DATA/BELVAR/QORM/", home.str() + "/DATA/BELVAR/QORM/"},
      {"", true, home.str() + "/.local/share/BELVAR/QORM/", home.str() + "/.cache/BELVAR/QORM/"},
      {"relative/path", true, home.str() + "/.local/share/BELVAR/QORM/", home.str() + "/.cache/BELVAR/QORM/"},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    Environment env;
    env.Set("HOME", c.homeSet ? home.str().c_str() : nullptr);
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME"})
      env.Set(variable, c.xdg.empty() ? nullptr : c.xdg.c_str());
    EXPECT_EQ(GetCacheFolderHost(), c.cache) << c.xdg;
    EXPECT_EQ(GetSaveFolderHost(), c.expected) << c.xdg;
    if (c.expected.empty()) {
      EXPECT_TRUE(GetSaveFolder().IsEmpty());
      continue;
    }
    EXPECT_TRUE(std::filesystem::is_directory(c.expected));
    std::string wide = c.expected + "QORM.ini";  // the game's form of the name: '\\' for '/'
    for (char& ch : wide)
      if (ch == '/') ch = '\\';
    EXPECT_EQ(platform::text::Utf16ToUtf8(GetSettingsPath().c_wstr()), wide);
  }
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".cache"));
}

TEST_F(Settings, StartUpFlagsAreSwitchedByTheirWords) {
  struct Case {
    const char* text;
    int window, fps, cap;
  } cases[] = {
      {"[Game]\nWindowMode=OFF\n", 0, 0, 0},
      {"[Game]\nWindowMode=on\n", 1, 0, 0},
      {"[Game]\nWindowMode=maybe\n", 1, 0, 0},
      {"[Game]\nwindowmode=Off\n", 0, 0, 0},  // keys match in any letter case
      {"[Game Debug]\nShowFPS=On\nCapEnable=ON\n", 1, 1, 1},
      {"[Game]\nShowFPS=ON\n", 1, 0, 0},  // the wrong section
      {"[game debug]\nShowFPS=ON\n", 1, 0, 0},  // section names match exactly
  };
  for (const Case& c : cases) {
    WindowMode = 1;
    ShowFPS = 0;
    CapEnable = 0;
    WriteIni(c.text);
    LoadSystemIni();
    EXPECT_EQ(WindowMode.load(), c.window) << c.text;
    EXPECT_EQ(ShowFPS.load(), c.fps) << c.text;
    EXPECT_EQ(CapEnable.load(), c.cap) << c.text;
  }
  // Only "ON" changes the debugging switches: "OFF" leaves one that is on.
  ShowFPS = 1;
  WriteIni("[Game Debug]\nShowFPS=OFF\n");
  LoadSystemIni();
  EXPECT_EQ(ShowFPS.load(), 1);
}

TEST_F(Settings, WithoutAFileNothingChanges) {
  WindowMode = 0;
  TDisplayConfig display;
  display.VolumeBGM = 12;
  TUserConfig user;
  user.MesBoxTrans = 77;
  LoadSystemIni();
  LoadDisplayConfig(display);
  LoadUserConfig(&user);
  EXPECT_EQ(WindowMode.load(), 0);
  EXPECT_EQ(display.VolumeBGM, 12);
  EXPECT_EQ(user.MesBoxTrans, 77);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "QORM.ini"));
}

TEST_F(Settings, DisplaySettingsReadTheGamesWordsAndKeepVolumesInRange) {
  WriteIni("[Game]\nFPSMode=30fps\nVolumeBGM=101\nVolumeVoice=-1\nVolumeSE=abc\nVolumeRear=55\n");
  TDisplayConfig c;
  c.VolumeBGM = 5;
  LoadDisplayConfig(c);
  EXPECT_EQ(c.FPSMode, kFps30);
  EXPECT_EQ(c.VolumeBGM, 70);
  EXPECT_EQ(c.VolumeVoice, 100);
  EXPECT_EQ(c.VolumeSE, 100);
  EXPECT_EQ(c.VolumeRear, 55);

  struct Word {
    std::uint8_t mode;
    const char* written;
  } words[] = {{kFps15, "15fps"}, {kFps30, "30fps"}, {kFpsFull, "Full"}, {kFpsNoSync, "NoSync"}};
  for (const Word& w : words) {
    TDisplayConfig out;
    out.FPSMode = w.mode;
    ASSERT_TRUE(SaveDisplayConfig(out));
    EXPECT_NE(ReadIni().find(std::string("FPSMode=") + w.written + "\r\n"), std::string::npos);
    TDisplayConfig back;
    back.FPSMode = 99;
    LoadDisplayConfig(back);
    EXPECT_EQ(back.FPSMode, w.mode);
  }
}

TEST_F(Settings, UserConfigurationNumbersSwitchesAndWords) {
  WriteIni("[Game]\nUserTextSpeed=2000\nAutoSkipWait=\nRightClickType=3\nExitConfirm=OFF\nMusicWordMode=Nothing\n"
           "MusicRankMode=hard\nMusicTimingMode=Stopwatch\n");
  TUserConfig c;
  c.AutoSkipWait = 1234;  // an empty value keeps what was there
  c.MusicTimingMode = 0;
  LoadUserConfig(&c);
  EXPECT_EQ(c.UserTextSpeed, 100);
  EXPECT_EQ(c.AutoSkipWait, 1234);
  EXPECT_EQ(c.RightClickType, 3);
  EXPECT_EQ(c.ExitConfirm, 0);
  EXPECT_EQ(c.MusicWordMode, 0);
  EXPECT_EQ(c.MusicRankMode, 1);
  EXPECT_EQ(c.MusicTimingMode, 0);  // an unknown word changes nothing
  ASSERT_TRUE(SaveUserConfig(&c));
  const std::string text = ReadIni();
  EXPECT_NE(text.find("MusicWordMode=Nothing\r\n"), std::string::npos);
  EXPECT_NE(text.find("MusicRankMode=Hard\r\n"), std::string::npos);
  EXPECT_NE(text.find("ExitConfirm=OFF\r\n"), std::string::npos);
}

TEST_F(Settings, SavingCreatesTheFileWithAllUserKeysAndLeavesOtherKeysAlone) {
  TUserConfig c;
  ASSERT_TRUE(SaveUserConfig(&c));
  const std::string text = ReadIni();
  EXPECT_EQ(text.rfind("[Game]\r\n", 0), 0u);
  int lines = 0;
  for (char ch : text) lines += ch == '\n';
  EXPECT_EQ(lines, 20);  // the section and 19 keys

  // A word field holding a value outside its words keeps the key's old text.
  c.MusicRankMode = 7;
  c.MesBoxTrans = 40;
  WriteIni("[Game]\nMusicRankMode=Easy\nRankingServer=example.org\n");
  ASSERT_TRUE(SaveUserConfig(&c));
  const std::string again = ReadIni();
  EXPECT_NE(again.find("MusicRankMode=Easy\r\n"), std::string::npos);
  EXPECT_NE(again.find("RankingServer=example.org\r\n"), std::string::npos);
  EXPECT_NE(again.find("MesBoxTrans=40\r\n"), std::string::npos);
}

TEST_F(Settings, TheFileIsFoundInAnyLetterCase) {
  WriteIni("[Game]\nWindowMode=OFF\n", "qorm.INI");
  LoadSystemIni();
  EXPECT_EQ(WindowMode.load(), 0);
  WindowMode = 1;
  ASSERT_TRUE(SaveWindowMode());
  EXPECT_FALSE(std::filesystem::exists(Folder() + "QORM.ini"));
  std::ifstream in(Folder() + "qorm.INI");
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(second, "WindowMode=ON\r");
}

// A settings file that cannot be written is reported once, with its host path and the reason, on stderr and to the
// screen (never as the game's Windows form "\\...\\QORM.ini" without a reason); the previous file stays; nothing is
// thrown; the next write tries again.
TEST_F(Settings, AWriteThatFailsKeepsThePreviousFileAndThrowsNothing) {
  ResetWriteReports();
  std::filesystem::create_directories(Folder() + "QORM.ini/x");  // a folder where the file should be
  testing::internal::CaptureStderr();
  TUserConfig c;
  EXPECT_FALSE(SaveUserConfig(&c));
  EXPECT_FALSE(SaveDisplayConfig(TDisplayConfig{}));
  EXPECT_FALSE(SaveWindowMode());
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, "qorm: " + Folder() + "QORM.ini was not written: Is a directory\n");
  EXPECT_TRUE(std::filesystem::is_directory(Folder() + "QORM.ini"));
  EXPECT_NE(platform::text::Cp932ToUtf8(TakeWriteNotice()).find("QORM.ini"), std::string::npos);
  std::filesystem::remove_all(Folder() + "QORM.ini");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(SaveWindowMode());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "qorm: " + Folder() + "QORM.ini is written again\n");
}

namespace {

std::string Utf16(const std::string& ascii, bool little, bool mark) {
  std::string out = mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
  for (const char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}

}  // namespace

// A damaged settings file is never overwritten at the next write with no word and no copy, losing the player's own
// values in it. At the start the game reads what can be read of it, keeps the file as it was as "QORM.ini.bad",
// writes back what it read, and tells so on stderr and on the screen; a sound file is left alone, and the mended one
// is sound at the next start.
TEST_F(Settings, ADamagedFileIsKeptAsideAndWhatCanBeReadOfItIsKept) {
  const std::string values = "MesBoxTrans=40\r\nVolumeBGM=33\r\n";
  const std::string debug = "[Game Debug]\r\nShowFPS=ON\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    const char* damage;  // in the stderr line; null for a sound file
  } cases[] = {
      {"a sound file", "[Game]\r\n" + values + debug, nullptr},
      {"its [Game] line missing", values + debug, "its [Game] line is missing"},
      {"UTF-16 with a byte-order mark", Utf16("[Game]\r\n" + values + debug, true, true), "UTF-16"},
      {"UTF-16, big end first, without a mark", Utf16("[Game]\r\n" + values + debug, false, false), "UTF-16"},
      {"NUL bytes inside", "[Game]\r\nMesBoxTrans=40\r\n" + std::string(512, '\0') + "VolumeBGM=33\r\n" + debug,
       "NUL bytes"},
      {"NUL bytes in place of a line break", "[Game]\r\nMesBoxTrans=40" + std::string(3, '\0') + "VolumeBGM=33\r\n" + debug,
       "NUL bytes"},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF[Game]\r\n" + values + debug, "byte-order mark"},
      {"a section line cut before its ']'", "[Game\r\n" + values + "[Game Debug\r\nShowFPS=ON\r\n", "no ']'"},
      {"larger than a settings file can be",
       "[Game]\r\n" + values + debug + "[Padding]\r\n" + std::string(1 << 20, 'x'), "larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Folder());
    WriteIni(c.bytes);
    ResetWriteReports();
    ShowFPS = 0;
    testing::internal::CaptureStderr();
    LoadSystemIni();
    const std::string told = testing::internal::GetCapturedStderr();
    const std::string notice = platform::text::Cp932ToUtf8(TakeWriteNotice());
    EXPECT_EQ(ShowFPS.load(), 1);
    TUserConfig user;
    LoadUserConfig(&user);
    TDisplayConfig display;
    LoadDisplayConfig(display);
    EXPECT_EQ(user.MesBoxTrans, 40);
    EXPECT_EQ(display.VolumeBGM, 33);
    if (c.damage == nullptr) {
      EXPECT_EQ(told, "");
      EXPECT_EQ(notice, "");
      EXPECT_EQ(ReadIni(), c.bytes);
      EXPECT_FALSE(std::filesystem::exists(Folder() + "QORM.ini.bad"));
      continue;
    }
    std::ifstream kept(Folder() + "QORM.ini.bad", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.bytes) << "the file as it was";
    EXPECT_NE(told.find("qorm: " + Folder() + "QORM.ini was damaged ("), std::string::npos) << told;
    EXPECT_NE(told.find(c.damage), std::string::npos) << told;
    EXPECT_NE(told.find("it is kept as " + Folder() + "QORM.ini.bad"), std::string::npos) << told;
    EXPECT_NE(notice.find("QORM.ini が壊れていたので"), std::string::npos) << notice;
    EXPECT_NE(notice.find("QORM.ini.bad"), std::string::npos) << notice;
    // Mended: the values read from the file itself, and the next start finds nothing to mend.
    EXPECT_NE(ReadIni().find("MesBoxTrans=40\r\n"), std::string::npos);
    EXPECT_EQ(ReadIni().find('\0'), std::string::npos);
    const std::string mended = ReadIni();
    testing::internal::CaptureStderr();
    LoadSystemIni();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadIni(), mended);
    EXPECT_FALSE(std::filesystem::exists(Folder() + "QORM.ini.bad.1"));
  }
  ShowFPS = 0;
}

// A damaged file found by a writer (changed on disk while the game runs) is kept aside before the write too.
TEST_F(Settings, AWriterKeepsADamagedFileAsideFirst) {
  WriteIni("VolumeBGM=33\r\n");
  ResetWriteReports();
  testing::internal::CaptureStderr();
  TDisplayConfig display;
  display.VolumeBGM = 12;
  ASSERT_TRUE(SaveDisplayConfig(display));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("its [Game] line is missing"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Folder() + "QORM.ini.bad"));
  EXPECT_EQ(ReadIni().find("VolumeBGM=33"), std::string::npos);
  EXPECT_NE(ReadIni().find("VolumeBGM=12"), std::string::npos);
  EXPECT_FALSE(TakeWriteNotice().empty());
}

// Writers on several threads (the game thread's user configuration, the window's display settings) never lose
// each other's keys.
TEST_F(Settings, WritersOnTwoThreadsKeepEachOthersKeys) {
  TUserConfig user;
  user.MesBoxTrans = 33;
  TDisplayConfig display;
  display.VolumeRear = 44;
  std::thread a([&] {
    for (int i = 0; i < 50; ++i) SaveUserConfig(&user);
  });
  std::thread b([&] {
    for (int i = 0; i < 50; ++i) SaveDisplayConfig(display);
  });
  a.join();
  b.join();
  TUserConfig userBack;
  TDisplayConfig displayBack;
  LoadUserConfig(&userBack);
  LoadDisplayConfig(displayBack);
  EXPECT_EQ(userBack.MesBoxTrans, 33);
  EXPECT_EQ(displayBack.VolumeRear, 44);
}

namespace {

// The links under a folder, and the files (not through links), each by its path.
std::set<std::string> EntriesUnder(const std::filesystem::path& folder, bool links) {
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (links ? entry.is_symlink() : !entry.is_symlink() && entry.is_regular_file()) found.insert(entry.path());
  return found;
}

}  // namespace

// A settings file that is a symbolic link (a player who keeps the settings elsewhere) stays one: the file it names,
// followed on disk as reading follows it (not by the link's text), is written, through a relative link and a chain
// of two, through a save folder that is itself a link, and through a linked folder inside the link's target. No
// other file is made, the change is read back, a damaged target is kept aside beside it, and a missing one is made.
TEST_F(Settings, ASymbolicLinkIsKeptAndItsTargetWritten) {
  namespace fs = std::filesystem;
  const fs::path elsewhere = home.path() / "elsewhere";
  const fs::path real = home.path() / "real" / "a";
  const struct {
    const char* what;
    std::function<void()> make;  // the save folder, the settings link and any link on its way
    fs::path file;               // the file they name
  } cases[] = {
      {"a relative link and a chain of two", [&] {
         fs::create_directories(elsewhere);
         fs::create_directories(Folder());
         fs::create_symlink("../../elsewhere/chain.ini", Folder() + "QORM.ini");  // relative to the save folder
         fs::create_symlink(elsewhere / "mine.ini", elsewhere / "chain.ini");
       }, elsewhere / "mine.ini"},
      {"a linked save folder and a link with \"..\"", [&] {
         fs::create_directories(real / "QORM");
         fs::create_directories(home.path() / "BELVAR");
         fs::create_directory_symlink(real / "QORM", home.path() / "BELVAR" / "QORM");
         fs::create_symlink("../mine.ini", Folder() + "QORM.ini");
       }, real / "mine.ini"},
      {"a linked folder inside the link's target", [&] {
         fs::create_directories(real / "b");
         fs::create_directories(Folder());
         fs::create_directory_symlink(real / "b", Folder() + "sub");
         fs::create_symlink("sub/../mine.ini", Folder() + "QORM.ini");
       }, real / "mine.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* made : {"BELVAR", "elsewhere", "real"}) fs::remove_all(home.path() / made);
    c.make();
    std::ofstream(c.file, std::ios::binary) << "[Game]\r\nMesBoxTrans=40\r\n";
    const std::set<std::string> links = EntriesUnder(home.path(), true);
    TUserConfig user;
    LoadUserConfig(&user);
    EXPECT_EQ(user.MesBoxTrans, 40);
    user.MesBoxTrans = 55;
    ASSERT_TRUE(SaveUserConfig(&user));
    EXPECT_EQ(EntriesUnder(home.path(), true), links);
    EXPECT_NE(ReadWholeFile(c.file).find("MesBoxTrans=55\r\n"), std::string::npos);
    EXPECT_EQ(EntriesUnder(home.path(), false), std::set<std::string>{c.file}) << "no other file, no temporary";
    TUserConfig back;
    LoadUserConfig(&back);
    EXPECT_EQ(back.MesBoxTrans, 55) << "the change comes back";

    std::ofstream(c.file, std::ios::binary) << "MesBoxTrans=41\r\n";  // its [Game] line lost
    testing::internal::CaptureStderr();
    LoadSystemIni();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(EntriesUnder(home.path(), true), links);
    EXPECT_TRUE(fs::exists(c.file.string() + ".bad"));
    LoadUserConfig(&back);
    EXPECT_EQ(back.MesBoxTrans, 41);

    fs::remove(c.file);  // a link that names no file yet: the first write makes it
    ASSERT_TRUE(SaveUserConfig(&back));
    EXPECT_EQ(EntriesUnder(home.path(), true), links);
    EXPECT_NE(ReadWholeFile(c.file).find("MesBoxTrans=41\r\n"), std::string::npos);
  }
  ResetWriteReports();
}

// A write left out because the file holds its values already clears no failure: with a read-only save folder the
// player's changed setting is not written, the window mode written after it changes nothing, and the failure stays
// (for the box at the end) until a write of the file is made. Root passes over permissions: the writes run with
// that right lowered.
TEST_F(Settings, AFailureStaysUntilAWriteIsMade) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(SaveWindowMode());
  ResetWriteReports();
  TUserConfig user;
  user.MesBoxTrans = 40;
  bool saved = false, windowSaved = false;
  std::string told;
  fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    const ScopedFileRightsLowered lowered;
    testing::internal::CaptureStderr();
    saved = SaveUserConfig(&user);
    windowSaved = SaveWindowMode();
    told = testing::internal::GetCapturedStderr();
  }
  fs::permissions(Folder(), fs::perms::owner_all);
  if (saved) GTEST_SKIP() << "this user writes into read-only folders, its rights to pass over permissions kept";
  EXPECT_TRUE(windowSaved) << "the file holds the window mode already";
  EXPECT_EQ(told, "qorm: " + Folder() + "QORM.ini was not written: Permission denied\n");
  EXPECT_EQ(WriteFailureOf(SettingsHostPath()), "アクセスする権限がありません");

  testing::internal::CaptureStderr();
  EXPECT_TRUE(SaveWindowMode());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing written, nothing written again";
  EXPECT_EQ(WriteFailureOf(SettingsHostPath()), "アクセスする権限がありません");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(SaveUserConfig(&user));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "qorm: " + Folder() + "QORM.ini is written again\n");
  EXPECT_EQ(WriteFailureOf(SettingsHostPath()), "");
  EXPECT_NE(ReadIni().find("MesBoxTrans=40\r\n"), std::string::npos);
  ResetWriteReports();
}

// A write that changes nothing leaves the file alone (the same bytes are not written again at every click), and one
// that changes a value writes it.
TEST_F(Settings, UnchangedSettingsAreNotWrittenAgain) {
  TUserConfig c;
  ASSERT_TRUE(SaveUserConfig(&c));
  ASSERT_TRUE(SaveDisplayConfig(TDisplayConfig{}));
  const std::string file = Folder() + "QORM.ini";
  const std::filesystem::file_time_type old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(file, old);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(SaveUserConfig(&c));
    ASSERT_TRUE(SaveDisplayConfig(TDisplayConfig{}));
    ASSERT_TRUE(SaveWindowMode());
  }
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
  EXPECT_EQ(std::filesystem::last_write_time(file), old);
  c.MesBoxTrans = 26;
  ASSERT_TRUE(SaveUserConfig(&c));
  EXPECT_NE(std::filesystem::last_write_time(file), old);
  EXPECT_NE(ReadIni().find("MesBoxTrans=26\r\n"), std::string::npos);
}

// A settings file the game may not read (mode 000, or a loop of links, which root may not read either) is never
// replaced: the start tells so on the screen in Japanese, the game runs on the built-in values, and every write
// fails, told once, with the reason kept for the box at the exit.
TEST_F(Settings, AnUnreadableFileIsToldAtTheStartAndAtTheExit) {
  namespace fs = std::filesystem;
  const bool root = ::geteuid() == 0;
  const struct {
    const char* what;
    std::function<void()> make;
    const char* reason;
    bool rootReads;  // the superuser reads it all the same: the case is left out then
  } cases[] = {
      {"a file of mode 000",
       [&] {
         WriteIni("[Game]\r\nMesBoxTrans=40\r\n");
         fs::permissions(Folder() + "QORM.ini", fs::perms::none);
       },
       "アクセスする権限がありません", true},
      {"a loop of links", [&] { fs::create_symlink("QORM.ini", Folder() + "QORM.ini"); },
       "シンボリックリンクが循環しています", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (root && c.rootReads) continue;
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    c.make();
    ResetWriteReports();
    testing::internal::CaptureStderr();
    LoadSystemIni();
    const std::string atStart = platform::text::Cp932ToUtf8(TakeWriteNotice());
    TUserConfig user;
    LoadUserConfig(&user);
    EXPECT_EQ(user.MesBoxTrans, 25) << "the built-in value";
    EXPECT_FALSE(SaveUserConfig(&user));
    EXPECT_FALSE(SaveWindowMode());
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(atStart, std::string("QORM.ini を読めません（") + c.reason +
                           "）。設定は最初の値で始め、このファイルには保存しません");
    EXPECT_TRUE(TakeWriteNotice().empty()) << "the writes say nothing more on the screen";
    EXPECT_NE(told.find("qorm: " + Folder() + "QORM.ini was not written: it cannot be read ("), std::string::npos)
        << told;
    EXPECT_EQ(told.find("was not written", told.find("was not written") + 1), std::string::npos) << "once: " << told;
    EXPECT_EQ(WriteFailureOf(SettingsHostPath()), c.reason) << "for the box at the exit";
    EXPECT_FALSE(fs::exists(Folder() + "QORM.ini.bad"));
    if (fs::is_symlink(Folder() + "QORM.ini")) continue;
    fs::permissions(Folder() + "QORM.ini", fs::perms::owner_all);
    EXPECT_EQ(ReadIni(), "[Game]\r\nMesBoxTrans=40\r\n") << "the player's file as it was";
  }
  ResetWriteReports();
}
