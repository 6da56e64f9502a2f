// The ranking server's log: one line per request that no client can shape, floods folded, a file that can be
// opened again, a log nobody reads or a full disk costing lines, never time.
// Label: threads
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "linelist.h"
#include "rankserverfixture.h"
#include "support/filesizelimit.h"
#include "support/waitfor.h"

namespace {

// RankLogFormat as the library calls it.
[[gnu::format(printf, 1, 2)]] std::string LibraryMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = RankLogFormat(format, args);
  va_end(args);
  return text;
}

TEST(RankLogTest, OneReadableLinePerRequest) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1767225845)) +
                  std::chrono::milliseconds(78);
  EXPECT_EQ(RankLogLine({at, "127.0.0.1", "POST", "/a b%\x01\xE3", 200, 12.34, "refused"}),
            "2026-01-01T00:04:05.078Z 127.0.0.1 POST /a%20b%25%01%E3 200 12.3ms refused");
  EXPECT_EQ(RankLogLine({at, "::1", "", "", 0, 0, ""}), "2026-01-01T00:04:05.078Z ::1 - - - 0.0ms");
  // A user ID is the client's text: a field of the note, it cannot forge a line of its own or fields of one.
  EXPECT_EQ(RankLogLine({at, "::1", "POST", "/p", 200, 1,
                         "refused score 5 of " + RankLogField("x\n2026 fake 100%") + " for QM01\r"}),
            "2026-01-01T00:04:05.078Z ::1 POST /p 200 1.0ms refused score 5 of x%0A2026%20fake%20100%25 for QM01%0D");
}

// The library's messages keep their words; what they quote (a URL it decoded from a request, an error's text) is
// escaped as a field, so that a client can neither start a line nor put words of its own between the library's.
TEST(RankLogTest, LibraryMessagesKeepTheirWordsAndEscapeWhatTheyQuote) {
  const std::string forged = "/x\n2026-12-13T00:00:00.000Z 203.0.113.9 POST /FORGED 200 1.0ms\r";
  const std::string escaped = "/x%0A2026-12-13T00:00:00.000Z%20203.0.113.9%20POST%20/FORGED%20200%201.0ms%0D";
  const struct {
    std::string message;
    std::string expected;
  } cases[] = {
      {LibraryMessage("Failed to send the response headers for the request for `%s'. Error: %s\n", forged.c_str(),
                      "Broken pipe"),
       "Failed to send the response headers for the request for `" + escaped + "'. Error: Broken%20pipe"},
      {LibraryMessage("Failed to send data in request for %s.", "/\x01\x7F\x80\xFF%"),
       "Failed to send data in request for /%01%7F%80%FF%25."},
      {LibraryMessage("Error processing request (HTTP response code is %u ('%s')). Closing connection.\n", 431u,
                      "Request Header Fields Too Large"),
       "Error processing request (HTTP response code is 431 ('Request%20Header%20Fields%20Too%20Large')). Closing "
       "connection."},
      {LibraryMessage("%d%% %ld %lu %zu %x %X %c|%.2s|%-5s|%*d", -3, -40L, 42UL, std::size_t{7}, 255u, 255u, '\n',
                      "abc", "", 4, 9),
       "-3%25 -40 42 7 ff FF %0A|ab|-|9"},
      {LibraryMessage("a\nb\tc\n\n"), "a%0Ab%09c"},  // the library's own words: printable, but for its line end
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
  va_list none{};
  EXPECT_EQ(RankLogFormat("unknown %q %s, the rest as it stands", none), "unknown %25q %25s, the rest as it stands");
  EXPECT_EQ(RankLogFormat("a %% and one at the end %", none), "a %25 and one at the end %25");
}

// A host rotates the log by moving the file away and asking for it to be opened again; a link planted in the
// log's place is refused rather than followed.
TEST(RankLogTest, OpensTheFileAgainAndRefusesALink) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "rank.log";
  RankLog log(path.string());
  log.Write("first");
  std::filesystem::rename(path, dir.path() / "rank.log.1");
  log.Write("second");  // still the old file until it is opened again
  EXPECT_TRUE(log.Reopen());
  log.Write("third");
  log.Flush();
  EXPECT_EQ(ReadLines(dir.path() / "rank.log.1"), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(ReadLines(path), (std::vector<std::string>{"third"}));
  EXPECT_EQ(std::filesystem::status(path).permissions() & (std::filesystem::perms::others_all |
                                                            std::filesystem::perms::group_all),
            std::filesystem::perms::none);
  std::filesystem::remove(path);
  std::filesystem::create_symlink(dir.path() / "rank.log.1", path);
  EXPECT_FALSE(log.Reopen());
  log.Write("fourth");  // the old file stays in use
  log.Flush();
  EXPECT_EQ(ReadLines(dir.path() / "rank.log.1"), (std::vector<std::string>{"first", "second"}));
  EXPECT_THROW(RankLog{path.string()}, std::runtime_error);
}

// Whatever is planted at the log's path that is not a regular file is refused at once, with the reason: a FIFO
// (with or without a reader) would otherwise hold the server in its open, a device or a folder take its lines.
TEST(RankLogTest, RefusesAnythingButARegularFileWithoutWaiting) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path path = dir.path() / "rank.log";
  const fs::path moved = dir.path() / "rank.log.1";
  const mode_t oldMask = umask(0);
  RankLog log(path.string());  // a new file: the owner's alone whatever the umask
  umask(oldMask);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  log.Write("kept");
  fs::rename(path, moved);
  int reader = -1;
  const struct {
    const char* planted;
    std::function<void()> plant;
    const char* reason;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
      {"a FIFO with a reader",
       [&] {
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(reader, 0);
       },
       "not a regular file"},
      {"a folder", [&] { fs::create_directory(path); }, "not a regular file"},
      {"a link to a file", [&] { fs::create_symlink(moved, path); }, "a symbolic link"},
      {"a link to nothing", [&] { fs::create_symlink(dir.path() / "none", path); }, "a symbolic link"},
  };
  for (const auto& c : cases) {
    c.plant();
    std::string reason;
    EXPECT_FALSE(log.Reopen(&reason)) << c.planted;
    EXPECT_EQ(reason, c.reason) << c.planted;
    try {
      RankLog other(path.string());
      ADD_FAILURE() << c.planted << " was taken";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot open the log " + path.string() + ": " + c.reason) << c.planted;
    }
    if (reader >= 0) close(reader);
    reader = -1;
    fs::remove(path);
  }
  log.Write("still the old file");
  log.Flush();
  EXPECT_EQ(ReadLines(moved), (std::vector<std::string>{"kept", "still the old file"}));
}

// A full disk loses lines, never time; how many were lost is told as soon as the log takes lines again, and a line
// the disk took in part is ended, so that the next keeps its form.
TEST(RankLogTest, CountsTheLinesAFullDiskRefusedAndTellsThem) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "rank.log";
  RankLog log(path.string());
  log.Write("first");
  log.Flush();
  const std::string from = LogTimeNow();
  {
    const ScopedFileSizeLimit full(std::filesystem::file_size(path) + 10);  // "first\n" and 10 bytes more
    for (int i = 0; i < 5; ++i) log.Write("refused line " + std::to_string(i));
    log.Flush();
  }
  log.Write("after");
  log.Flush();
  const std::vector<std::string> logged = ReadLines(path);
  ASSERT_EQ(logged.size(), 4u) << ::testing::PrintToString(logged);
  EXPECT_EQ(logged[0], "first");
  EXPECT_EQ(logged[1], "refused li");
  EXPECT_TRUE(std::regex_match(logged[2], std::regex(R"(^\S+Z rankserver: dropped 5 log lines: File too large$)")))
      << logged[2];
  EXPECT_EQ(CheckLogForm({logged[2]}, from, LogTimeNow(), {}), 0);
  EXPECT_EQ(logged[3], "after");
}

// A client's field is cut at a bound, an escape never split, and marked with how many of its bytes were left
// out; the mark keeps the field one word of the line.
TEST(RankLogTest, CutsTheClientsLongFieldsWithAMark) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1767225845));
  const auto times = [](int n, const std::string& piece) {
    std::string text;
    for (int i = 0; i < n; ++i) text += piece;
    return text;
  };
  const std::string ff15000(15'000, '\xFF');
  const struct {
    const char* what;
    std::string logged;
    std::string expected;
  } cases[] = {
      {"at the bound", RankLogField(std::string(256, 'a')), std::string(256, 'a')},
      {"a byte over", RankLogField(std::string(257, 'a')), std::string(256, 'a') + "...+1bytes"},
      {"escapes", RankLogField(ff15000), times(85, "%FF") + "...+14915bytes"},
      {"an escape not split", RankLogField(std::string(254, 'a') + "\xFF" + "b"),
       std::string(254, 'a') + "...+2bytes"},
      {"method and path", RankLogLine({at, "::1", std::string(300, 'M'), "/" + ff15000, 404, 1, ""}),
       "2026-01-01T00:04:05.000Z ::1 " + std::string(256, 'M') + "...+44bytes /" + times(85, "%FF") +
           "...+14915bytes 404 1.0ms"},
      {"a user in a note",
       RankLogLine(
           {at, "::1", "POST", "/p", 200, 1, "refused score 5 of " + RankLogField(times(100, "u ")) + " for QM01"}),
       "2026-01-01T00:04:05.000Z ::1 POST /p 200 1.0ms refused score 5 of " + times(64, "u%20") +
           "...+72bytes for QM01"},
      {"a URL the library quotes", LibraryMessage("Failed to send data in request for %s.", ("/" + ff15000).c_str()),
       "Failed to send data in request for /" + times(85, "%FF") + "...+14915bytes."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.logged, c.expected) << c.what;
}

// A folder on a log file, its clock stepped by the test from a known second.
class RankLogFolderTest : public ::testing::Test {
protected:
  void At(int ms) { now = start + std::chrono::milliseconds(ms); }
  // The lines written, the folder ended first (what it held is told at its end).
  std::vector<std::string> Logged() {
    folder.reset();
    log.Flush();
    return ReadLines(path);
  }
  TempDir dir;
  const std::filesystem::path path = dir.path() / "rank.log";
  RankLog log{path.string()};
  const std::chrono::system_clock::time_point start{std::chrono::seconds(1767225845)};
  std::chrono::system_clock::time_point now = start;
  std::unique_ptr<RankLogFolder> folder = std::make_unique<RankLogFolder>(&log, [this] { return now; });
};

// Floods are told a line a second for each kind, with their addresses and counts; nothing is lost between lines.
TEST_F(RankLogFolderTest, FoldsFloodsIntoALineASecondPerKind) {
  std::vector<std::string> expected;
  const std::string refused = "rankserver: refused";
  At(0);
  folder->Tell(refused, "10.0.0.1");  // the first of its kind: at once
  expected.push_back("2026-01-01T00:04:05.000Z rankserver: refused: 1 from 10.0.0.1");
  for (int i = 0; i < 5; ++i) folder->Tell(refused, "10.0.0.2");
  folder->Tell(refused, "10.0.0.1");
  folder->Tell("libmicrohttpd: broken", "");  // another kind: at once too
  expected.push_back("2026-01-01T00:04:05.000Z libmicrohttpd: broken");
  At(999);
  folder->Tell("libmicrohttpd: broken", "");
  folder->Flush();  // nothing due yet
  At(1000);
  folder->Flush();
  expected.push_back("2026-01-01T00:04:06.000Z libmicrohttpd: broken");
  expected.push_back("2026-01-01T00:04:06.000Z rankserver: refused: 6 from 10.0.0.2 x5, 10.0.0.1");
  At(1500);
  folder->Tell("libmicrohttpd: broken", "");
  folder->Tell("libmicrohttpd: broken", "");
  At(1600);
  for (int i = 1; i <= 10; ++i) folder->Tell(refused, "10.0.1." + std::to_string(i));
  for (int i = 0; i < 3; ++i) folder->Tell(refused, "10.0.1.10");
  At(2000);
  folder->Tell(refused, "10.0.1.9");  // a second since its kind's last line: told at once, with those held
  expected.push_back("2026-01-01T00:04:07.000Z rankserver: refused: 14 from 10.0.1.10 x4, 10.0.1.9 x2, 10.0.1.1, "
                     "10.0.1.2, 10.0.1.3, 10.0.1.4, 10.0.1.5, 10.0.1.6 and 2 more addresses");
  At(2100);
  folder->Tell(refused, "10.0.0.3");
  At(1000);  // the clock set back: no kind stays silent for it
  folder->Tell(refused, "10.0.0.3");
  expected.push_back("2026-01-01T00:04:06.000Z rankserver: refused: 2 from 10.0.0.3 x2");
  At(1100);
  folder->Tell(refused, "10.0.0.4");
  // What is held is told at the end.
  expected.push_back("2026-01-01T00:04:06.100Z libmicrohttpd: broken (2 times)");
  expected.push_back("2026-01-01T00:04:06.100Z rankserver: refused: 1 from 10.0.0.4");
  EXPECT_EQ(Logged(), expected);
}

// The library's messages fold by their kind, not by their words: a URL in them makes no kind of its own.
TEST_F(RankLogFolderTest, FoldsLibraryMessagesByTheirKind) {
  const std::string failed = "libmicrohttpd: Failed to send data in request for %s.";
  const std::string closed = "libmicrohttpd: Connection closed.";
  At(0);
  for (const char* url : {"/a", "/b", "/c"}) {
    folder->TellMessage(failed, "libmicrohttpd: Failed to send data in request for " + std::string(url) + ".");
  }
  for (int i = 0; i < 3; ++i) folder->TellMessage(closed, "libmicrohttpd: Connection closed.");
  At(1000);
  folder->Flush();
  folder->TellMessage(failed, "libmicrohttpd: Failed to send data in request for /d.");
  At(1500);
  folder->TellMessage(failed, "libmicrohttpd: Failed to send data in request for /d.");
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "2026-01-01T00:04:05.000Z libmicrohttpd: Failed to send data in request for /a.",
                          "2026-01-01T00:04:05.000Z libmicrohttpd: Connection closed.",
                          "2026-01-01T00:04:06.000Z libmicrohttpd: Connection closed. (2 times)",
                          "2026-01-01T00:04:06.000Z libmicrohttpd: Failed to send data in request for /c. "
                          "(2 of this kind, the last shown)",
                          "2026-01-01T00:04:06.500Z libmicrohttpd: Failed to send data in request for /d. (2 times)",
                      }));
}

// A network's request lines (an IPv4 /24, an IPv6 /48, whichever of its /64s they come from) are written up to its
// share a second, the rest counted and folded; so are the lines of networks past those a second keeps apart.
TEST_F(RankLogFolderTest, WritesANetworksRequestLinesUpToItsShareASecond) {
  std::vector<std::string> expected;
  const auto request = [&](const std::string& address, bool written, bool mustTell = false) {
    const RankLogRequest line{now, address, "GET", "/p", 200, 1, mustTell ? "registered a" : "", mustTell};
    folder->Request(line);
    if (written) expected.push_back(RankLogLine(line));
  };
  const std::string over = "rankserver: request lines over " + std::to_string(RankLogFolder::kLinesPerNetwork) +
                           " a second from one network, not written: ";
  At(0);
  for (int i = 0; i < RankLogFolder::kLinesPerNetwork; ++i) {
    request(i % 2 ? "2001:db8:1:2::5" : "2001:db8:1:3::6", true);  // two /64s of one /48
  }
  request("10.0.0.1", true);
  request("2001:db8:1:ffff::7", false);  // the same /48: past its share, told at once as the first of its kind
  expected.push_back("2026-01-01T00:04:05.000Z " + over + "1 from 2001:db8:1::/48");
  request("2001:db8:1:2::7", true, true);  // a new ID's line is the host's to see, past the share too
  At(500);
  request("2001:db8:1:2::5", false);
  request("2001:db8:1:2::5", false);
  request("10.0.0.1", true);
  At(1000);  // the lines of 0 ms are a second old: the count held is due, and the share is whole again
  folder->Flush();
  expected.push_back("2026-01-01T00:04:06.000Z " + over + "2 from 2001:db8:1::/48 x2");
  request("2001:db8:1:2::5", true);
  At(2000);
  for (int i = 0; i < static_cast<int>(RankLogFolder::kAddressesKept); ++i) {
    request("10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1", true);
  }
  request("10.9.0.1", false);
  expected.push_back("2026-01-01T00:04:07.000Z rankserver: request lines not written, past 1024 networks in a "
                     "second: 1 from 10.9.0.0/24");
  request("10.9.0.2", true, true);
  EXPECT_EQ(Logged(), expected);
}

// The share holds in any second, not in seconds counted from a network's first line: lines sent on either side of
// the moment a fixed second would end wait until the ones before are a second old.
TEST_F(RankLogFolderTest, NoBoundaryDoublesANetworksShare) {
  const struct {
    int ms;
    int sent;
    int written;
  } steps[] = {
      {0, 1, 1},       // a network's first line
      {999, 9, 9},     // the rest of its share
      {1000, 10, 1},   // the line of 0 ms is a second old: one place
      {1998, 10, 0},   // the nine of 999 ms are not yet
      {1999, 10, 9},
  };
  int sent = 0;
  for (const auto& s : steps) {
    At(s.ms);
    for (int i = 0; i < s.sent; ++i) {
      folder->Request({now, "198.51.100." + std::to_string(++sent % 250), "GET", "/p", 200, 1, ""});
    }
  }
  const std::vector<std::string> logged = Logged();
  int written = 0;
  for (const auto& s : steps) {
    const std::string at = RankLogTime(start + std::chrono::milliseconds(s.ms)) + " 198.51.100.";
    const auto lines =
        std::count_if(logged.begin(), logged.end(), [&](const std::string& l) { return l.starts_with(at); });
    EXPECT_EQ(lines, s.written) << s.ms << " ms";
    written += s.written;
  }
  EXPECT_EQ(Folded(logged, "rankserver: request lines over 10 a second from one network, not written").total,
            sent - written);
}

// Past the addresses one second keeps apart, the rest are counted together and said to be so, never named as if
// they were one address.
TEST_F(RankLogFolderTest, SaysWhatItCountsPastTheAddressesItKeeps) {
  const std::string refused = "rankserver: refused";
  folder->Tell(refused, "10.0.0.1");  // told at once
  for (int i = 0; i < 4; ++i) folder->Tell(refused, "10.0.0.1");
  for (int i = 1; i < static_cast<int>(RankLogFolder::kAddressesKept); ++i) {
    folder->Tell(refused, "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
  }
  for (int i = 0; i < 7; ++i) folder->Tell(refused, "10.2.0." + std::to_string(i % 6));
  At(1000);
  const std::vector<std::string> logged = Logged();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], "2026-01-01T00:04:05.000Z rankserver: refused: 1 from 10.0.0.1");
  EXPECT_TRUE(logged[1].starts_with("2026-01-01T00:04:06.000Z rankserver: refused: 1034 from 10.0.0.1 x4, 10.1."))
      << logged[1];
  EXPECT_TRUE(logged[1].ends_with(" and 1016 more addresses; 7 of them from addresses past the first 1024"))
      << logged[1];
  EXPECT_EQ(logged[1].find("10.2."), std::string::npos) << logged[1];
}

}  // namespace
