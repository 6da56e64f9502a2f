// The ranking server: its store, its replies, and the whole server through the game's own client.
// Label: threads
#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>

#include "core/vxstrlist.h"
#include "linelist.h"
#include "platform/fs.h"
#include "pollcount.h"
#include "ranking/pnetrankmenu.h"
#include "rankload.h"
#include "slowclients.h"
#include "support/filesizelimit.h"
#include "support/tempdir.h"
#include "support/waitfor.h"
#include "tools/rankserver/rankcut.h"
#include "tools/rankserver/rankhttps.h"
#include "tools/rankserver/ranklimits.h"
#include "tools/rankserver/ranklog.h"
#include "tools/rankserver/rankservice.h"
#include "tools/rankserver/rankstore.h"
#include "tools/rankserver/selfcert.h"

namespace {

// The folded lines of one kind in a log: "TIME what: N from A xK, B and M more addresses". Each must carry its time.
struct FoldedLines {
  int lines = 0;
  int total = 0;                         // the Ns added up
  std::map<std::string, int> addresses;  // the addresses named, with their counts added up
};
FoldedLines Folded(const std::vector<std::string>& logged, const std::string& what) {
  FoldedLines folded;
  const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z $)");
  for (const std::string& line : logged) {
    const std::size_t at = line.find(" " + what + ": ");
    if (at == std::string::npos) continue;
    ++folded.lines;
    EXPECT_TRUE(std::regex_match(line.substr(0, at + 1), stamp)) << line;
    std::istringstream rest(line.substr(at + what.size() + 3));
    std::string from;
    int count = 0;
    rest >> count >> from;
    folded.total += count;
    for (std::string item; std::getline(rest >> std::ws, item, ',');) {
      item = item.substr(0, item.find(" and "));
      const std::size_t times = item.find(" x");
      folded.addresses[item.substr(0, times)] += times == std::string::npos ? 1 : std::stoi(item.substr(times + 2));
    }
  }
  return folded;
}

// Checks that every line of a log keeps its form, with nothing a client shaped: printable ASCII, a time within
// [from, to], then a request of one of `addresses` (address, method, path, status, duration, and a note) or the
// server's or the library's words. Returns the lines of requests.
int CheckLogForm(const std::vector<std::string>& logged, const std::string& from, const std::string& to,
                 const std::vector<std::string>& addresses) {
  static const std::regex form(
      R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) )"
      R"((?:([0-9a-f.:]+) ([!-~]+) (-|/[!-~]*) (-|\d{3}) \d+\.\dms(?: [ -~]+)?|)"
      R"((?:rankserver|libmicrohttpd): [ -~]+)$)");
  int requests = 0;
  for (const std::string& line : logged) {
    std::smatch parts;
    if (!std::regex_match(line, parts, form)) {
      ADD_FAILURE() << "out of form: " << ::testing::PrintToString(line);
      continue;
    }
    EXPECT_TRUE(parts[1].str() >= from && parts[1].str() <= to) << line;
    if (parts[2].matched) {
      ++requests;
      EXPECT_NE(std::find(addresses.begin(), addresses.end(), parts[2].str()), addresses.end()) << line;
    }
  }
  return requests;
}

std::string LogTimeNow() { return RankLogTime(std::chrono::system_clock::now()); }

// RankLogFormat as the library calls it.
[[gnu::format(printf, 1, 2)]] std::string LibraryMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = RankLogFormat(format, args);
  va_end(args);
  return text;
}

// Fills a pipe through its write end until it takes no more, leaving the descriptor as blocking as it was; the
// bytes it took.
std::size_t FillPipe(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t stuffed = 0;
  const std::string junk(65'536, 'j');
  for (const std::size_t chunk : {junk.size(), std::size_t{1}}) {  // the last room, byte by byte
    for (ssize_t n; (n = write(fd, junk.data(), chunk)) > 0 || (n < 0 && errno == EINTR);) {
      if (n > 0) stuffed += static_cast<std::size_t>(n);
    }
  }
  fcntl(fd, F_SETFL, flags);
  return stuffed;
}

// The process has blocked SIGTERM to wait for it: the server program is past its start. Inside sigwait the kernel
// shows the awaited signals unblocked, so a main thread found waiting there counts too.
bool WaitsForSigterm(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:") && (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0) {
      return true;
    }
  }
  long call = -1;
  std::ifstream(proc + "/syscall") >> call;  // "running" while not in a system call
  return call == SYS_rt_sigtimedwait;
}

using Places = std::vector<std::pair<std::string, int>>;
Places Ranked(RankStore& store, const std::string& song, int level) {
  Places places;
  for (const RankStore::Place& p : store.Ranking(song, level, kRankMaxPlaces)) places.emplace_back(p.user, p.score);
  return places;
}

class RankStoreTest : public ::testing::Test {
protected:
  RankStoreTest() {
    store.AddSong("QM01", "最初の歌");
    store.AddSong("QM02", "二番目");
    for (const char* user : {"alice", "bob", "carol"}) store.SetUser(user, std::string(user) + "-pw");
  }
  TempDir dir;
  std::string path = (dir.path() / "rank.db").string();
  RankStore store{path};

  // An upload of 500 to QM01 hard (its check value that of 501 when forged), answered under the rules:
  // "status|first line of the body|note". Whether the host must read its line goes to `told`.
  std::string Upload(const RankRules& rules, const char* address, const char* user, const char* password,
                     bool forged = false) {
    const TRankingUpload u{user, password, "QM01", 1, 500, ScoreCheckValue(forged ? 501 : 500)};
    std::string note;
    const RankReply reply = AnswerRank(store, {"POST", kRankUploadPath, UploadRequestBody(u).c_str(), address},
                                       rules, &note);
    told = reply.mustTell;
    const std::string body = reply.body.substr(0, reply.body.find('\r'));
    return std::to_string(reply.status) + "|" + body + (note.empty() ? "" : "|" + note);
  }
  bool told = false;
};

TEST_F(RankStoreTest, KeepsEachUsersBestPerSongAndLevel) {
  EXPECT_EQ(store.Submit("alice", "QM01", 1, 500), 1);
  EXPECT_EQ(store.Submit("bob", "QM01", 1, 700), 1);
  EXPECT_EQ(store.Submit("alice", "QM01", 1, 400), 2);  // lower: the 500 stays
  EXPECT_EQ(store.Submit("carol", "QM01", 1, 500), 3);  // as good as alice, but later
  EXPECT_EQ(store.Submit("alice", "QM01", 0, 100), 1);  // another level
  EXPECT_EQ(store.Submit("alice", "QM02", 1, 100), 1);  // another song
  EXPECT_EQ(Ranked(store, "QM01", 1), (Places{{"bob", 700}, {"alice", 500}, {"carol", 500}}));
  EXPECT_EQ(store.Submit("alice", "QM01", 1, 800), 1);
  EXPECT_EQ(Ranked(store, "QM01", 1), (Places{{"alice", 800}, {"bob", 700}, {"carol", 500}}));
  EXPECT_EQ(Ranked(store, "QM01", 2), Places{});

  // What was committed is there for the next connection; removals take their scores with them.
  RankStore again(path);
  EXPECT_EQ(Ranked(again, "QM01", 1), (Places{{"alice", 800}, {"bob", 700}, {"carol", 500}}));
  EXPECT_TRUE(again.RemoveUser("bob"));
  EXPECT_FALSE(again.RemoveUser("bob"));
  EXPECT_EQ(Ranked(store, "QM01", 1), (Places{{"alice", 800}, {"carol", 500}}));
  EXPECT_TRUE(again.RemoveSong("QM01"));
  EXPECT_EQ(Ranked(store, "QM01", 1), Places{});
  EXPECT_EQ(Ranked(store, "QM02", 1), (Places{{"alice", 100}}));
}

TEST_F(RankStoreTest, UsersPasswordsAndRegistration) {
  const auto yes = [] { return true; };
  EXPECT_TRUE(store.CheckUser("alice", "alice-pw"));
  EXPECT_FALSE(store.CheckUser("alice", "bob-pw", yes));  // registration never takes over an ID
  EXPECT_FALSE(store.CheckUser("dave", "x"));
  EXPECT_FALSE(store.CheckUser("dave", "x", [] { return false; }));  // registration refused
  EXPECT_TRUE(store.CheckUser("dave", "x", yes));
  EXPECT_TRUE(store.CheckUser("dave", "x"));
  EXPECT_FALSE(store.CheckUser("dave", "y", yes));
  store.SetUser("dave", "y");
  EXPECT_TRUE(store.CheckUser("dave", "y"));
  const std::vector<std::string> refused = {"", "a,b", "a b", "a:b", "x\"", "a\x81\x40", std::string(65, 'a')};
  for (const std::string& id : refused) {
    EXPECT_FALSE(store.CheckUser(id, "pw", yes)) << id;
    EXPECT_THROW(store.SetUser(id, "pw"), std::runtime_error) << id;
  }
  EXPECT_FALSE(store.CheckUser("erin", "", yes));
}

TEST_F(RankStoreTest, RefusesSongsTheGameCouldNotUse) {
  for (const char* id : {"", "Q,1", "Q&1", "Q=1", "Q 1", "Q\n1", "ABCDEFGHIJKLMNOPQ"}) {
    EXPECT_THROW(store.AddSong(id, "title"), std::runtime_error) << id;
  }
  for (const char* title : {"", "two\nlines", "tab\tbed", "\xF0\x9F\x8E\xB5"}) {  // the last has no CP932 form
    EXPECT_THROW(store.AddSong("QM09", title), std::runtime_error) << title;
  }
  store.AddSong("QM01", "新しい題");  // a known song keeps its place and takes the new title
  const std::vector<RankStore::Song> songs = store.Songs();
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[0].id + songs[0].title + songs[1].id, "QM01新しい題QM02");
}

// Replies to the requests as the game sends them, and to requests it never sends.
TEST_F(RankStoreTest, AnswersEachRequest) {
  store.Submit("bob", "QM01", 1, 700);
  const auto answer = [&](const char* method, const char* path, const std::string& body = "", bool open = false) {
    const RankReply reply = AnswerRank(store, {method, path, body, "127.0.0.1"}, RankRules{open});
    return std::to_string(reply.status) + "|" + reply.body;
  };
  const auto upload = [](const char* user, const char* password, int score, std::uint32_t check,
                         const char* song = "QM01") {
    TRankingUpload u{user, password, song, 1, score, check};
    return std::string(UploadRequestBody(u).c_str());
  };
  EXPECT_EQ(answer("GET", kRankSongListPath), "200|QM01,\x8D\xC5\x8F\x89\x82\xCC\x89\xCC\r\n"
                                              "QM02,\x93\xF1\x94\xD4\x96\xDA\r\nOK:2\r\n");
  EXPECT_EQ(answer("POST", kRankRankingPath, "mid=QM01&level=hard"), "200|bob,700\r\nOK:1\r\n");
  EXPECT_EQ(answer("POST", kRankRankingPath, "mid=QM02&level=easy"), "200|OK:0\r\n");
  EXPECT_EQ(answer("POST", kRankUploadPath, upload("alice", "alice-pw", 800, ScoreCheckValue(800))),
            "200|Rank = 1\r\nalice,800\r\nbob,700\r\nOK:3\r\n");
  EXPECT_EQ(answer("POST", kRankUploadPath, upload("alice", "alice-pw", 100, ScoreCheckValue(100))),
            "200|Rank = 1\r\nalice,800\r\nbob,700\r\nOK:3\r\n");
  const struct {
    std::string body;
    const char* reply;
  } refused[] = {
      {upload("alice", "alice-pw", 900, ScoreCheckValue(901)), "ERROR:3"},
      {upload("alice", "wrong", 900, ScoreCheckValue(900)), "ERROR:2"},
      {upload("nobody", "pw", 900, ScoreCheckValue(900)), "ERROR:2"},
      {upload("alice", "alice-pw", 900, ScoreCheckValue(900), "QM99"), "ERROR:1"},
      {upload("alice", "alice-pw", -5, ScoreCheckValue(-5)), "ERROR:1"},
      {"usrid=alice&passwd=alice-pw&mid=QM01&level=hard&score=99999999999&error=00000000", "ERROR:1"},
      {"usrid=alice&passwd=alice-pw&mid=QM01&level=hard&score=5&error=FFFA", "ERROR:1"},
      {"usrid=alice&passwd=alice-pw&mid=QM01&level=expert&score=5&error=00FFFFFA", "ERROR:1"},
      {"usrid=alice&passwd=%zz", "ERROR:1"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(answer("POST", kRankUploadPath, r.body), std::string("200|") + r.reply + "\r\n") << r.body;
  }
  EXPECT_EQ(answer("POST", kRankRankingPath, "mid=QM01&level=x"), "200|ERROR:1\r\n");
  EXPECT_EQ(answer("GET", "/other"), "404|");
  EXPECT_EQ(answer("POST", kRankSongListPath), "405|");
  EXPECT_EQ(answer("GET", kRankUploadPath), "405|");
  EXPECT_EQ(Ranked(store, "QM01", 1), (Places{{"alice", 800}, {"bob", 700}}));

  // An open server registers a new ID with its first upload's password.
  EXPECT_EQ(answer("POST", kRankUploadPath, upload("new", "pw", 750, ScoreCheckValue(750)), true),
            "200|Rank = 2\r\nalice,800\r\nnew,750\r\nbob,700\r\nOK:4\r\n");
}

// A score no play can make is refused, whatever its check value, and the host is told why; the ceiling itself is
// a score like any other.
TEST_F(RankStoreTest, RefusesScoresAboveTheGamesCeiling) {
  const auto upload = [&](int score, std::string* note) {
    const TRankingUpload u{"alice", "alice-pw", "QM01", 1, score, ScoreCheckValue(score)};
    return AnswerRank(store, {"POST", kRankUploadPath, UploadRequestBody(u).c_str(), "127.0.0.1"}, {}, note).body;
  };
  for (const int forged : {kRankScoreMax + 1, std::numeric_limits<int>::max()}) {
    std::string note;
    EXPECT_EQ(upload(forged, &note), "ERROR:1\r\n") << forged;
    EXPECT_NE(note.find("refused score " + std::to_string(forged) + " of alice for QM01"), std::string::npos)
        << note;
    EXPECT_EQ(upload(forged, nullptr), "ERROR:1\r\n") << forged;
  }
  EXPECT_EQ(Ranked(store, "QM01", 1), Places{});
  std::string note = "untouched";
  EXPECT_EQ(upload(kRankScoreMax, &note), "Rank = 1\r\nalice,999999999\r\nOK:2\r\n");
  EXPECT_EQ(note, "");
}

// The store holds salts and password hashes: the file and the journal files beside it are the owner's alone, even
// under a umask that would leave them open to all.
TEST(RankStoreFiles, ArePrivateWhateverTheUmask) {
  TempDir dir;
  const std::string path = (dir.path() / "rank.db").string();
  const mode_t oldMask = umask(0);
  std::vector<std::pair<std::string, unsigned>> modes;
  {
    RankStore store(path);
    store.AddSong("QM01", "歌");
    store.SetUser("alice", "pw");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      struct stat st{};
      modes.emplace_back(suffix, stat((path + suffix).c_str(), &st) == 0 ? st.st_mode & 07777 : 07777);
    }
  }
  umask(oldMask);
  EXPECT_EQ(modes, (std::vector<std::pair<std::string, unsigned>>{{"", 0600}, {"-wal", 0600}, {"-shm", 0600}}));
}

// What a password check costs does not depend on whether the ID exists, so that the answer's time tells nothing.
TEST_F(RankStoreTest, EveryPasswordCheckCostsTheSameHashWork) {
  const std::function<bool()> yes = [] { return true; };
  const std::function<bool()> no = [] { return false; };
  const struct {
    const char* id;
    const char* password;
    std::function<bool()> mayRegister;
    bool accepted;
    int hashes;
  } cases[] = {
      {"alice", "alice-pw", nullptr, true, 1},  // known, right password
      {"alice", "wrong", nullptr, false, 1},    // known, wrong password
      {"alice", "wrong", yes, false, 1},        // known: never registered again
      {"nobody", "pw", nullptr, false, 1},      // unknown
      {"nobody", "pw", no, false, 1},           // unknown, registration refused
      {"newbie", "pw", yes, true, 2},           // registered, then checked
      {"a,b", "pw", yes, false, 0},             // not an ID at all: no hash needed to refuse it
  };
  for (const auto& c : cases) {
    const std::uint64_t before = store.PasswordHashes();
    EXPECT_EQ(store.CheckUser(c.id, c.password, c.mayRegister), c.accepted) << c.id;
    EXPECT_EQ(store.PasswordHashes() - before, static_cast<std::uint64_t>(c.hashes)) << c.id;
  }
}

TEST(RankAddressBuckets, GiveEachAddressItsBurstThenItsRate) {
  using std::chrono::seconds;
  std::chrono::steady_clock::time_point now{};
  RankAddressBuckets buckets(3, std::chrono::minutes(1), [&] { return now; });
  const struct {
    int after;  // seconds since the step before
    const char* address;
    bool taken;
  } steps[] = {
      {0, "a", true},    {0, "a", true},  {0, "a", true},  {0, "a", false},  // the burst
      {0, "b", true},                                                         // another address, another bucket
      {19, "a", false},  {1, "a", true},  {0, "a", false},                   // then one every 20 s
      {3600, "a", true}, {0, "a", true},  {0, "a", true},  {0, "a", false},  // refilled to the burst, no further
  };
  int step = 0;
  for (const auto& s : steps) {
    now += seconds(s.after);
    EXPECT_EQ(buckets.Take(s.address), s.taken) << "step " << step;
    ++step;
  }

  RankAddressBuckets unlimited(0, std::chrono::minutes(1), [&] { return now; });
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(unlimited.Take("a"));
  EXPECT_EQ(unlimited.AddressesKnownForTest(), 0u);
}

// The limits count an IPv6 client by its /64 (a household holds one) and an IPv4-mapped address as its IPv4 address.
TEST(RankAddressBuckets, CountIPv6ClientsByTheirSlash64) {
  const struct {
    const char* address;
    const char* key;
  } keys[] = {
      {"203.0.113.9", "203.0.113.9"},
      {"::ffff:203.0.113.9", "203.0.113.9"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"?", "?"},
  };
  for (const auto& k : keys) EXPECT_EQ(RankAddressKey(k.address), k.key) << k.address;

  std::chrono::steady_clock::time_point now{};
  RankAddressBuckets buckets(2, std::chrono::hours(1), [&] { return now; });
  EXPECT_TRUE(buckets.Take("2001:db8:1:2::1"));
  EXPECT_TRUE(buckets.Take("2001:db8:1:2:ffff::9"));  // the same /64: its last token
  EXPECT_FALSE(buckets.Take("2001:db8:1:2::1"));
  EXPECT_TRUE(buckets.Take("2001:db8:1:3::1"));  // another /64
  EXPECT_TRUE(buckets.Take("203.0.113.9"));
  EXPECT_TRUE(buckets.Take("::ffff:203.0.113.9"));  // the same IPv4 client
  EXPECT_FALSE(buckets.Take("203.0.113.9"));
  EXPECT_EQ(buckets.AddressesKnownForTest(), 3u);
}

// The share of the connections one network may hold counts an IPv4 client by its /24 and an IPv6 client by its /48.
TEST(RankNetworkKey, CountsIPv4ClientsByTheirSlash24AndIPv6ByTheirSlash48) {
  const struct {
    const char* address;
    const char* key;
  } keys[] = {
      {"203.0.113.9", "203.0.113.0/24"},
      {"203.0.113.250", "203.0.113.0/24"},
      {"203.0.114.9", "203.0.114.0/24"},
      {"::ffff:203.0.113.9", "203.0.113.0/24"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1::/48"},
      {"2001:db8:1:ffff::1", "2001:db8:1::/48"},
      {"2001:db8:2::1", "2001:db8:2::/48"},
      {"::1", "::/48"},
      {"?", "?"},
  };
  for (const auto& k : keys) EXPECT_EQ(RankNetworkKey(k.address), k.key) << k.address;
}

// An eighth of the slots; never less than one address keeps, so that a household at its share keeps it whatever
// its network; never more than all.
TEST(RankServerOptions, GiveEachNetworkAShareOfTheSlots) {
  const struct {
    int connections;
    int perAddress;
    int share;
  } shares[] = {{1000, 32, 125}, {40, 4, 5}, {40, 32, 32}, {10, 32, 10}, {8000, 32, 1000}};
  for (const auto& s : shares) {
    EXPECT_EQ(RankHttpsServer::NetworkShare(s.connections, s.perAddress), s.share)
        << s.connections << " connections, " << s.perAddress << " an address";
  }
}

// The table of addresses stays bounded: addresses whose bucket is full again are forgotten when room is needed, and
// while every known address is still busy a newcomer is held off rather than the table growing.
TEST(RankAddressBuckets, KeepABoundedTable) {
  std::chrono::steady_clock::time_point now{};
  RankAddressBuckets buckets(2, std::chrono::minutes(1), [&] { return now; }, 2);
  EXPECT_TRUE(buckets.Take("a"));
  EXPECT_TRUE(buckets.Take("b"));
  EXPECT_FALSE(buckets.Take("c"));
  now += std::chrono::seconds(30);  // a and b are full again
  EXPECT_TRUE(buckets.Take("c"));
  EXPECT_EQ(buckets.AddressesKnownForTest(), 1u);
  EXPECT_TRUE(buckets.Take("a"));
  EXPECT_TRUE(buckets.Take("a"));
  EXPECT_FALSE(buckets.Take("a"));  // a's bucket was new again, not left over
}

RankCutCandidate Candidate(RankCutCandidate::Time accepted, std::optional<RankCutCandidate::Time> received,
                           std::optional<RankCutCandidate::Time> sent, bool unread, RankProgress progress) {
  RankCutCandidate c;
  c.accepted = accepted;
  c.lastReceived = received;
  c.lastSent = sent;
  c.unread = unread;
  c.progress = progress;
  return c;
}

// The indexes of the cuts chosen, first cut first.
std::vector<std::size_t> CutOrder(const std::vector<RankCutCandidate>& candidates,
                                  const std::vector<RankCutShare>& shares, RankCutCandidate::Time now,
                                  std::size_t count) {
  std::vector<std::size_t> order;
  using std::chrono::milliseconds;
  for (const RankCut& cut : RankChooseCuts(candidates, shares, now, milliseconds(1000), milliseconds(3000), count)) {
    order.push_back(cut.index);
  }
  return order;
}

// The order in which connections without a whole request make room, seen at one moment: the silent since their connect
// first, then the stalled, the longest silent first; then the slow (sending for three seconds or more by their own
// bytes), however far they got, the longest first; then those whose hello is not whole, then the rest by how far they
// got, the longest coming in first within each step. A crowd that drips its hellos goes before players far away,
// however much livelier its bytes are than a player's waiting on its round trip.
TEST(RankChooseCuts, TakesThoseDoingLeastFirst) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const std::optional<RankCutCandidate::Time> never;
  // In the order they are cut.
  const struct {
    const char* name;
    int accepted;  // milliseconds ago
    std::optional<RankCutCandidate::Time> received;
    std::optional<RankCutCandidate::Time> sent;
    bool unread;
    RankProgress progress;
  } table[] = {
      {"silent, older", 6000, never, never, false, kHelloPart},
      {"silent", 5000, never, never, false, kHelloPart},
      {"stalled after its handshake", 5000, ago(6000), ago(5000), false, kHandshakeDone},
      {"stalled", 3000, ago(3000), never, false, kHelloPart},
      {"stalled, silent the stall exactly", 1000, ago(1000), never, false, kHelloPart},
      {"trickling its head for long, a byte just now", 15000, ago(10), ago(14000), false, kRequestBegun},
      {"dripping its hello for long", 9000, ago(80), never, false, kHelloPart},
      {"dripping its hello for long, a byte just now", 8000, ago(1), never, false, kHelloPart},
      {"trickling its head for 4 s, its last byte waiting for the server", 4000, ago(5), ago(3900), true,
       kRequestBegun},
      {"dripping its hello, a byte waiting for the server", 250, ago(1), never, true, kHelloPart},
      {"knocked just now", 100, ago(100), never, false, kHelloPart},
      {"dripping its hello, young", 40, ago(10), never, false, kHelloPart},
      {"its whole hello unanswered for long, the server busy", 1500, ago(1500), never, false, kHelloWhole},
      {"a whole hello and nothing more for long", 900, ago(900), ago(899), false, kHelloWhole},
      {"far player, its turn after the server's reply", 700, ago(700), ago(300), false, kHelloWhole},
      {"player, its hello read after waiting long to be accepted", 5, ago(2700), never, false, kHelloWhole},
      {"player, its hello waiting whole for the server", 2, ago(2), never, true, kHelloWhole},
      {"handshake done, nothing since for long", 800, ago(500), ago(400), false, kHandshakeDone},
      {"trickling its head, not yet slow", 2900, ago(20), ago(30), false, kRequestBegun},
      {"far player, its request coming in", 600, ago(1), ago(300), false, kRequestBegun},
      {"near player, its request coming in", 100, ago(1), ago(40), true, kRequestBegun},
  };
  // Given in another order: reversed halves.
  std::vector<std::size_t> given;
  for (std::size_t i = std::size(table) / 2; i-- > 0;) given.push_back(i);
  for (std::size_t i = std::size(table); i-- > std::size(table) / 2;) given.push_back(i);
  std::vector<RankCutCandidate> candidates;
  for (const std::size_t i : given) {
    const auto& t = table[i];
    candidates.push_back(Candidate(ago(t.accepted), t.received, t.sent, t.unread, t.progress));
  }
  const auto names = [&](std::size_t count) {
    std::vector<std::string> chosen;
    for (const std::size_t i : CutOrder(candidates, {}, now, count)) chosen.push_back(table[given[i]].name);
    return chosen;
  };
  std::vector<std::string> expected;
  for (const auto& t : table) expected.push_back(t.name);
  EXPECT_EQ(names(100), expected);
  EXPECT_EQ(names(7), std::vector<std::string>(expected.begin(), expected.begin() + 7));
  EXPECT_TRUE(names(0).empty());
}

// A crowd whose cut connections come straight back holds only young ones: within a tier, the addresses with the
// larger share of their connections cut lately go first however young their connections and however far they got
// (the crowd's requests coming in go before a clean player's handshake), and a far player's second-long request
// outlives them; shares too close to tell apart leave it to the age; tiers still come first (a silent connection
// from a clean address goes before a struck crowd's lively one, a struck player whose handshake is done outlives a
// clean address's dripping hello).
TEST(RankChooseCuts, TakesAddressesCutLatelyFirstWithinEachTier) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const auto at = [&](RankProgress progress, int accepted, double cutShare) {
    RankCutCandidate c = Candidate(ago(accepted), ago(20), ago(30), false, progress);
    c.cutShare = cutShare;
    return c;
  };
  const std::vector<RankCutCandidate> candidates = {
      at(kRequestBegun, 900, 0),                                          // 0: a far player, well into its request
      at(kRequestBegun, 100, 0.5),                                        // 1: the crowd, back just now
      Candidate(ago(5000), std::nullopt, std::nullopt, false, kHelloPart),  // 2: silent since its connect
      at(kRequestBegun, 300, 0.9),                                        // 3: the crowd, cut most
      at(kRequestBegun, 600, 0.55),                                       // 4: the crowd, older, much the same
      at(kRequestBegun, 2000, 0.01),                                      // 5: a player cut now and then, long at it
      at(kHandshakeDone, 50, 1.0),                                        // 6: behind a crowd's address
      at(kHelloPart, 20, 0),                                              // 7: a hello from a clean address
      at(kHelloWhole, 10, 0),                                             // 8: a player in its handshake
  };
  EXPECT_EQ(CutOrder(candidates, {}, now, 9), (std::vector<std::size_t>{2, 7, 6, 3, 4, 1, 8, 5, 0}));
}

// An address or a network that holds more than it keeps gives up as many connections as it holds too many, first
// of all but those doing nothing, and those it gives up are the ones that got least far of its own; the rest of it
// goes in its turn. Those doing nothing count against its excess.
TEST(RankChooseCuts, TakesWhatAnAddressOrNetworkHoldsOverItsShareFirst) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const auto in = [](RankCutCandidate c, std::size_t address, std::size_t network) {
    c.address = address;
    c.network = network;
    return c;
  };
  const auto at = [&](RankProgress progress, int accepted, std::size_t address, std::size_t network) {
    return in(Candidate(ago(accepted), ago(20), ago(30), false, progress), address, network);
  };
  // Shares 0-2: addresses; 3-4: networks. The crowd's network holds 3 over its share, the busy address 1 over its.
  const std::vector<RankCutShare> shares = {{3, 4}, {5, 4}, {1, 4}, {9, 6}, {3, 6}};
  const std::vector<RankCutCandidate> candidates = {
      at(kRequestBegun, 100, 0, 3),                                             // 0: the crowd's network, far on
      at(kHelloPart, 500, 0, 3),                                                // 1: the crowd, dripping
      at(kHelloWhole, 200, 1, 3),                                               // 2: the busy address in it
      in(Candidate(ago(5000), ago(5000), std::nullopt, false, kHelloPart), 0, 3),  // 3: the crowd, stalled
      at(kHelloPart, 400, 1, 3),                                                // 4: the busy address, dripping
      at(kHelloPart, 900, 2, 4),                                                // 5: elsewhere, dripping long
      at(kHandshakeDone, 300, 1, 3),                                            // 6: the busy address, further
      at(kHelloPart, 50, SIZE_MAX, SIZE_MAX),                                   // 7: of no share given
  };
  const std::vector<RankCut> cuts =
      RankChooseCuts(candidates, shares, now, milliseconds(1000), milliseconds(3000), 8);
  std::vector<std::size_t> order;
  std::vector<std::size_t> over;
  for (const RankCut& cut : cuts) {
    order.push_back(cut.index);
    if (cut.overShare) over.push_back(cut.index);
  }
  EXPECT_EQ(order, (std::vector<std::size_t>{3, 1, 4, 5, 7, 2, 6, 0}));
  EXPECT_EQ(over, (std::vector<std::size_t>{1, 4}));
  EXPECT_EQ(CutOrder(candidates, shares, now, 2), (std::vector<std::size_t>{3, 1}));
}

// A player sends its request's body with its head. A crowd whose whole heads came in and whose bodies drip, young
// (gone before it is slow), lively (never stalled), one connection an address (never over a share) and never cut
// (it closes its own), goes before the players in their pause or their handshake, and before a player whose body
// is a moment behind its head or whose body waits for the server.
TEST(RankChooseCuts, TakesRequestsWhoseBodiesTrickleBeforePlayersInTheirPause) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const auto body = [&](int accepted, int headIn, int received, bool unread) {
    RankCutCandidate c = Candidate(ago(accepted), ago(received), ago(headIn + 5), unread, kRequestBegun);
    c.headIn = ago(headIn);
    return c;
  };
  const std::vector<RankCutCandidate> candidates = {
      Candidate(ago(400), ago(400), ago(150), false, kHelloWhole),     // 0: a far player in its pause
      body(2500, 2300, 300, false),                                     // 1: the crowd, dripping for 2.3 s
      Candidate(ago(300), ago(1), ago(150), false, kHandshakeDone),     // 2: a player ending its handshake
      body(700, 500, 10, false),                                        // 3: the crowd, younger
      body(310, 5, 5, false),                                           // 4: a player, its body a moment behind
      body(2000, 900, 900, true),                                       // 5: a player whose body waits unread
      body(400, 150, 150, false),                                       // 6: the crowd, its head just past the lag
  };
  EXPECT_EQ(CutOrder(candidates, {}, now, 3), (std::vector<std::size_t>{1, 3, 6}));
}

// A network over its share gives up its crowd's connections, not its players': the crowd's requests whose bodies
// drip have got less far than a player in its pause, though their heads came in.
TEST(RankChooseCuts, ANetworkOverItsShareGivesUpItsCrowdNotItsPlayers) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const auto in = [](RankCutCandidate c, std::size_t address) {
    c.address = address;
    c.network = 0;
    return c;
  };
  const auto dripping = [&](int headIn, std::size_t address) {
    RankCutCandidate c = Candidate(ago(headIn + 200), ago(headIn / 2), ago(headIn + 10), false, kRequestBegun);
    c.headIn = ago(headIn);
    return in(c, address);
  };
  // Share 0: the network, holding 3 over its share; 1-6: its addresses, one connection each.
  const std::vector<RankCutShare> shares = {{6, 3}, {1, 32}, {1, 32}, {1, 32}, {1, 32}, {1, 32}, {1, 32}};
  const std::vector<RankCutCandidate> candidates = {
      in(Candidate(ago(350), ago(350), ago(200), false, kHelloWhole), 1),  // 0: a player in its pause
      dripping(600, 2),                                                     // 1: the crowd
      in(Candidate(ago(500), ago(2), ago(200), false, kHandshakeDone), 3),  // 2: a player ending its handshake
      dripping(1500, 4),                                                    // 3
      in(Candidate(ago(200), ago(200), std::nullopt, false, kHelloWhole), 5),  // 4: a player, its hello whole
      dripping(300, 6),                                                     // 5
  };
  const std::vector<RankCut> cuts =
      RankChooseCuts(candidates, shares, now, milliseconds(1000), milliseconds(3000), 3);
  std::vector<std::pair<std::size_t, bool>> chosen;
  for (const RankCut& cut : cuts) chosen.emplace_back(cut.index, cut.overShare);
  EXPECT_EQ(chosen, (std::vector<std::pair<std::size_t, bool>>{{3, true}, {1, true}, {5, true}}));
}

// The slow are slow by their own bytes: a player whose whole hello waited unread three seconds on a busy server, or
// was answered after that wait, sent nothing slowly, and outlives a young crowd whose addresses were cut every time;
// a crowd that has sent for three seconds is slow, however young its last bytes and however busy the server.
TEST(RankChooseCuts, CountsWhatTheClientDidNotTheServersWait) {
  using std::chrono::milliseconds;
  using enum RankProgress;
  const RankCutCandidate::Time now = RankCutCandidate::Time{} + std::chrono::hours(1);
  const auto ago = [&](int ms) { return now - milliseconds(ms); };
  const auto struck = [](RankCutCandidate c) {
    c.cutShare = 1;
    return c;
  };
  const std::vector<RankCutCandidate> candidates = {
      Candidate(ago(3100), ago(3100), std::nullopt, true, kHelloWhole),    // 0: a player, its hello unread 3.1 s
      struck(Candidate(ago(200), ago(10), std::nullopt, false, kHelloPart)),  // 1: the crowd, dripping its hello
      Candidate(ago(3300), ago(3300), ago(100), false, kHelloWhole),      // 2: a player answered after that wait
      struck(Candidate(ago(150), ago(150), ago(100), false, kHelloWhole)),   // 3: the crowd, its hello whole
      Candidate(ago(3200), ago(5), ago(3150), true, kHandshakeDone),      // 4: a trickler sending 3.2 s, unread
  };
  EXPECT_EQ(CutOrder(candidates, {}, now, 3), (std::vector<std::size_t>{4, 1, 3}));
}

// An address carries the share of its own connections cut lately, fading by half each half-life, with its network's
// share standing in for one connection more: a crowd's fresh address carries its network's share, a player's
// address cut now and then little, however often its network was cut. The table stays bounded: a newcomer that
// finds it full makes room by forgetting the keys with the fewest connections left.
TEST(RankCutStrikes, WeighTheShareOfConnectionsCut) {
  using std::chrono::seconds;
  RankCutStrikes::Time now{};
  RankCutStrikes strikes(seconds(10), 64);
  for (int i = 0; i < 40; ++i) {  // a crowd spread thin: each address once, each connection cut
    const std::string address = "10.0.0." + std::to_string(i);
    strikes.Opened(address, "10.0.0.0/24", now);
    strikes.Cut(address, "10.0.0.0/24", now);
  }
  for (int i = 0; i < 20; ++i) strikes.Opened("10.0.0.200", "10.0.0.0/24", now);  // a neighbour, long known
  strikes.Cut("10.0.0.200", "10.0.0.0/24", now);
  for (int i = 0; i < 20; ++i) strikes.Opened("192.0.2.1", "192.0.2.0/24", now);  // a player elsewhere
  strikes.Cut("192.0.2.1", "192.0.2.0/24", now);
  strikes.Cut("192.0.2.1", "192.0.2.0/24", now);
  const double crowd = 41.0 / 60;  // the network's share
  EXPECT_NEAR(strikes.ShareCut("10.0.0.1", "10.0.0.0/24", now), (1 + crowd) / 2, 1e-9);
  EXPECT_NEAR(strikes.ShareCut("10.0.0.99", "10.0.0.0/24", now), crowd, 1e-9);  // a fresh address of the crowd's
  EXPECT_NEAR(strikes.ShareCut("10.0.0.200", "10.0.0.0/24", now), (1 + crowd) / 21, 1e-9);
  EXPECT_NEAR(strikes.ShareCut("192.0.2.1", "192.0.2.0/24", now), (2 + 0.1) / 21, 1e-9);
  EXPECT_EQ(strikes.ShareCut("198.51.100.1", "198.51.100.0/24", now), 0);
  now += seconds(10);  // everything at half: the shares stand
  EXPECT_NEAR(strikes.ShareCut("10.0.0.1", "10.0.0.0/24", now), (0.5 + crowd) / 1.5, 1e-9);
  strikes.Opened("10.0.0.1", "10.0.0.0/24", now);
  EXPECT_NEAR(strikes.ShareCut("10.0.0.1", "10.0.0.0/24", now), (0.5 + 20.5 / 31) / 2.5, 1e-9);
  for (int i = 0; i < 4; ++i) strikes.Cut("10.0.0.1", "10.0.0.0/24", now);  // never more than all
  EXPECT_EQ(strikes.ShareCut("10.0.0.1", "10.0.0.0/24", now), 1.0);
  EXPECT_EQ(strikes.KeysKnownForTest(), 44u);
  for (int i = 0; i < 21; ++i) strikes.Opened("203.0.113." + std::to_string(i), "203.0.113.0/24", now);
  EXPECT_LE(strikes.KeysKnownForTest(), 64u);
  EXPECT_GT(strikes.ShareCut("192.0.2.1", "192.0.2.0/24", now), 0);  // those with most connections are kept
  EXPECT_GT(strikes.ShareCut("10.0.0.99", "10.0.0.0/24", now), 0);
}

// What the kernel tells of real sockets: a connection that sent nothing, one whose bytes wait unread, one that was
// read and answered. A hello's length is learnt from its record's header while none of it was read; it is whole
// once all its bytes came in, and past it once the client sent more after the server's answer. Bytes that are no
// handshake record tell no length.
TEST(RankProbeConnection, ReadsTheSocketsTraffic) {
  using enum RankProgress;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const Sockets client = ConnectMany(2, "127.0.0.", 1, ntohs(addr.sin_port));
  Sockets server;
  server.push_back(accept(listener, nullptr, nullptr));
  server.push_back(accept(listener, nullptr, nullptr));
  close(listener);
  ASSERT_GE(server[0], 0);
  ASSERT_GE(server[1], 0);
  std::uint64_t helloBytes = 0;
  const auto probe = [&](RankProgress known = kHelloPart) {
    RankCutCandidate c;
    c.progress = known;
    const auto now = std::chrono::steady_clock::now();
    EXPECT_TRUE(RankProbeConnection(server[0], now, now, helloBytes, c));
    return std::make_tuple(c.lastReceived.has_value(), c.lastSent.has_value(), c.unread, c.progress);
  };
  const auto unread = [&](int fd) {
    int n = 0;
    return ioctl(fd, SIOCINQ, &n) == 0 ? n : -1;
  };
  const auto send = [&](int fd, std::initializer_list<unsigned char> bytes) {
    const std::vector<unsigned char> data(bytes);
    ASSERT_EQ(::send(fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
  };
  EXPECT_EQ(probe(), std::make_tuple(false, false, false, kHelloPart));
  Knock({client[0]});  // a handshake record's first byte
  ASSERT_TRUE(WaitFor([&] { return unread(server[0]) == 1; }));
  EXPECT_EQ(RankHelloBytes(server[0]), 0u);
  EXPECT_EQ(probe(), std::make_tuple(true, false, true, kHelloPart));
  send(client[0], {0x03, 0x01, 0x00, 0x04, 0x01});  // a header announcing four bytes, and one of them
  ASSERT_TRUE(WaitFor([&] { return unread(server[0]) == 6; }));
  EXPECT_EQ(RankHelloBytes(server[0]), 9u);
  EXPECT_EQ(probe(), std::make_tuple(true, false, true, kHelloPart));
  EXPECT_EQ(helloBytes, 9u);  // learnt
  send(client[0], {0x00, 0x00, 0x00});
  ASSERT_TRUE(WaitFor([&] { return unread(server[0]) == 9; }));
  EXPECT_EQ(probe(), std::make_tuple(true, false, true, kHelloWhole));
  char bytes[9];
  ASSERT_EQ(recv(server[0], bytes, 1, 0), 1);
  EXPECT_EQ(RankHelloBytes(server[0]), 0u);  // being read: no longer told
  EXPECT_EQ(std::get<3>(probe()), kHelloWhole);
  helloBytes = 0;
  EXPECT_EQ(std::get<3>(probe()), kHelloPart);  // nor learnt
  helloBytes = 9;
  ASSERT_EQ(recv(server[0], bytes, 8, 0), 8);
  ASSERT_EQ(::send(server[0], bytes, 1, MSG_NOSIGNAL), 1);  // the answer
  EXPECT_EQ(probe(), std::make_tuple(true, true, false, kHelloWhole));
  send(client[0], {0x14});
  ASSERT_TRUE(WaitFor([&] { return unread(server[0]) == 1; }));
  EXPECT_EQ(std::get<3>(probe()), kHandshakeDone);
  EXPECT_EQ(std::get<3>(probe(kRequestBegun)), kRequestBegun);  // what the server saw stands
  send(client[1], {'G', 'E', 'T', ' ', '/', ' '});
  ASSERT_TRUE(WaitFor([&] { return unread(server[1]) == 6; }));
  EXPECT_EQ(RankHelloBytes(server[1]), 0u);
  RankCutCandidate closed;
  EXPECT_FALSE(RankProbeConnection(-1, {}, {}, helloBytes, closed));
  EXPECT_FALSE(closed.lastReceived.has_value());
}

// Password checks and new IDs are limited per address; what is refused before the password is looked at costs no
// check. A refusal is told to the host.
TEST_F(RankStoreTest, LimitsPasswordChecksAndNewIdsPerAddress) {
  std::chrono::steady_clock::time_point now{};
  const auto clock = [&] { return now; };
  RankAddressBuckets attempts(2, std::chrono::minutes(1), clock);
  RankAddressBuckets registrations(1, std::chrono::hours(1), clock);
  const RankRules rules{true, &attempts, &registrations};
  const struct {
    int after;  // seconds
    const char* address;
    const char* user;
    const char* password;
    bool forged;
    std::string reply;
  } steps[] = {
      {0, "10.0.0.1", "alice", "alice-pw", true, "200|ERROR:3"},  // refused before any check: costs nothing
      {0, "10.0.0.1", "alice", "alice-pw", true, "200|ERROR:3"},
      {0, "10.0.0.1", "alice", "alice-pw", false, "200|Rank = 1"},
      {0, "10.0.0.1", "alice", "guess", false, "200|ERROR:2"},
      {0, "10.0.0.1", "alice", "alice-pw", false, "429||too many password checks from this address"},
      {0, "10.0.0.2", "alice", "alice-pw", false, "200|Rank = 1"},  // another address
      {0, "10.0.0.2", "new1", "pw", false, "200|Rank = 2|registered new1"},  // its one registration
      {0, "10.0.0.3", "new2", "pw", false, "200|Rank = 3|registered new2"},
      {0, "10.0.0.3", "new3", "pw", false,
       "200|ERROR:2|refused to register new3: too many new IDs from this address"},
      {30, "10.0.0.1", "alice", "alice-pw", false, "200|Rank = 1"},  // a check back each 30 s
      {0, "10.0.0.1", "alice", "alice-pw", false, "429||too many password checks from this address"},
      {3600, "10.0.0.3", "new3", "pw", false, "200|Rank = 4|registered new3"},  // a registration back each hour
  };
  int step = 0;
  for (const auto& s : steps) {
    now += std::chrono::seconds(s.after);
    EXPECT_EQ(Upload(rules, s.address, s.user, s.password, s.forged), s.reply) << "step " << step;
    EXPECT_EQ(told, s.reply.find("|registered ") != std::string::npos) << "step " << step;  // no refusal
    ++step;
  }
}

// New IDs from all addresses together are limited too: past that limit a registration is answered 429, told to the
// host; an address past its own limit is refused before it can use up the limit of all.
TEST_F(RankStoreTest, LimitsNewIdsFromAllAddressesTogether) {
  std::chrono::steady_clock::time_point now{};
  const auto clock = [&] { return now; };
  RankAddressBuckets registrations(1, std::chrono::hours(1), clock);
  RankAddressBuckets inAll(2, std::chrono::hours(1), clock);
  const RankRules rules{true, nullptr, &registrations, &inAll};
  const struct {
    int after;  // seconds
    const char* address;
    const char* user;
    std::string reply;
  } steps[] = {
      {0, "10.0.0.1", "new1", "200|Rank = 1|registered new1"},
      {0, "10.0.0.1", "new2", "200|ERROR:2|refused to register new2: too many new IDs from this address"},
      {0, "2001:db8:1:2::1", "new3", "200|Rank = 2|registered new3"},  // the second of all
      {0, "2001:db8:1:2::2", "new4", "200|ERROR:2|refused to register new4: too many new IDs from this address"},
      {0, "10.0.0.3", "new5", "429||refused to register new5: too many new IDs from all addresses"},
      {0, "10.0.0.3", "new1", "200|Rank = 1"},  // a known ID goes on uploading
      {1800, "10.0.0.4", "new6", "200|Rank = 3|registered new6"},  // one of all back each half hour
      {0, "10.0.0.5", "new7", "429||refused to register new7: too many new IDs from all addresses"},
  };
  int step = 0;
  for (const auto& s : steps) {
    now += std::chrono::seconds(s.after);
    EXPECT_EQ(Upload(rules, s.address, s.user, "pw"), s.reply) << "step " << step;
    ++step;
  }
  EXPECT_EQ(Ranked(store, "QM01", 1).size(), 3u);  // new1, new3, new6
}

// Failed checks of one ID count from every address together: a few cost nothing, then each further one holds the
// ID's checks off for twice as long as the one before, up to the longest hold; a quiet day forgets them.
TEST(RankGuessLimit, HoldsAnIdWithABackoffThatGrows) {
  std::chrono::steady_clock::time_point now{};
  RankGuessLimit limit({.free = 3, .firstHold = std::chrono::seconds(1), .longestHold = std::chrono::seconds(8),
                        .forgetAfter = std::chrono::seconds(600)},
                       [&] { return now; });
  const struct {
    int after;  // seconds since the step before
    bool fail;  // a failed check, else a check from an address of its own: is the ID held?
    int held;   // the look: seconds left (rounded up), 0: not held
  } steps[] = {
      {0, true, 0},   {0, true, 0},  {0, true, 0},  {0, false, 0},  // the free failures
      {0, true, 0},   {0, false, 1}, {1, false, 0},                 // the first hold, over after its second
      {0, true, 0},   {0, false, 2}, {1, false, 1}, {1, false, 0},  // twice as long
      {0, true, 0},   {0, false, 4}, {4, true, 0},  {0, false, 8},  // and again
      {8, true, 0},   {0, false, 8},                                // no longer than the longest
      {599, false, 0}, {1, true, 0}, {0, false, 0},                 // forgotten after a quiet spell: free again
  };
  int step = 0;
  int address = 0;
  for (const auto& s : steps) {
    now += std::chrono::seconds(s.after);
    const std::string from = "10.0.0." + std::to_string(++address);
    if (s.fail) {
      limit.Failed("alice");
    } else {
      const RankGuessLimit::Hold hold = limit.Check("alice", from);
      EXPECT_EQ(hold.held, s.held > 0) << "step " << step;
      EXPECT_EQ(hold.left.count(), s.held) << "step " << step;
    }
    ++step;
  }
  EXPECT_FALSE(limit.Check("bob", "10.0.0.1").held);  // each ID its own count

  RankGuessLimit unlimited({.free = 0}, [&] { return now; });
  for (int i = 0; i < 100; ++i) unlimited.Failed("alice");
  EXPECT_FALSE(unlimited.Check("alice", "10.0.0.1").held);
  EXPECT_EQ(unlimited.IdsKnownForTest(), 0u);
}

// A held ID still takes checks from the addresses (by their keys) that gave its password before, its latest few;
// the host hears of a hold once a minute with the checks refused since.
TEST(RankGuessLimit, LetsTheOwnerThroughAndTellsOnceAMinute) {
  std::chrono::steady_clock::time_point now{};
  RankGuessLimit limit({.free = 1, .firstHold = std::chrono::seconds(600), .provenPerId = 2}, [&] { return now; });
  limit.Proven("alice", "2001:db8:1:2::1");
  limit.Proven("alice", "203.0.113.1");
  limit.Proven("bob", "203.0.113.9");
  limit.Failed("alice");
  limit.Failed("alice");
  const struct {
    int after;
    const char* address;
    bool held;
    int toldRefused;  // 0: not told
  } steps[] = {
      {0, "2001:db8:1:2:ffff::7", false, 0},  // the owner's /64
      {0, "::ffff:203.0.113.1", false, 0},    // the owner's IPv4 address, as a dual-stack socket gives it
      {0, "203.0.113.9", true, 1},            // bob's address proves nothing for alice
      {10, "198.51.100.1", true, 0},
      {10, "198.51.100.2", true, 0},
      {40, "198.51.100.3", true, 3},  // a minute after the first word
      {1, "198.51.100.4", true, 0},
  };
  int step = 0;
  for (const auto& s : steps) {
    now += std::chrono::seconds(s.after);
    const RankGuessLimit::Hold hold = limit.Check("alice", s.address);
    EXPECT_EQ(hold.held, s.held) << "step " << step;
    EXPECT_EQ(hold.tell, s.toldRefused > 0) << "step " << step;
    if (hold.tell) {
      EXPECT_EQ(hold.refused, s.toldRefused) << "step " << step;
      EXPECT_EQ(hold.failures, 2) << "step " << step;
    }
    ++step;
  }
  // A third address pushes out the one proven longest ago; proving again keeps one fresh.
  limit.Proven("alice", "2001:db8:1:2::1");
  limit.Proven("alice", "192.0.2.1");
  EXPECT_TRUE(limit.Check("alice", "203.0.113.1").held);
  EXPECT_FALSE(limit.Check("alice", "2001:db8:1:2::1").held);
  EXPECT_FALSE(limit.Check("alice", "192.0.2.1").held);
}

// Both tables stay bounded; the IDs guessed at most are the last forgotten, the IDs proven latest the last too.
TEST(RankGuessLimit, KeepsBoundedTables) {
  std::chrono::steady_clock::time_point now{};
  RankGuessLimit limit({.free = 2, .firstHold = std::chrono::seconds(3600), .maxIds = 16}, [&] { return now; });
  for (int i = 0; i < 3; ++i) limit.Failed("target");
  limit.Proven("owner", "203.0.113.1");
  for (int i = 0; i < 1000; ++i) {
    now += std::chrono::milliseconds(1);
    limit.Failed("crowd" + std::to_string(i));
    limit.Proven("crowd" + std::to_string(i), "198.51.100.1");
    limit.Proven("owner", "203.0.113.1");
    ASSERT_LE(limit.IdsKnownForTest(), 16u);
    ASSERT_LE(limit.ProvenIdsKnownForTest(), 16u);
  }
  EXPECT_TRUE(limit.Check("target", "198.51.100.2").held);
  limit.Failed("owner");
  limit.Failed("owner");
  limit.Failed("owner");
  EXPECT_FALSE(limit.Check("owner", "203.0.113.1").held);
}

// A crowd of a thousand addresses guessing at one ID, each within its own address's limit: the ID's limit refuses
// all but a few guesses before any password work, its owner goes on uploading from the address that gave its
// password before, and the host reads of the hold once a minute, not once a guess, each such line written however
// many lines the crowd's network had in the second.
TEST_F(RankStoreTest, HoldsGuessesFromManyAddressesButNotTheOwner) {
  std::chrono::steady_clock::time_point now{};
  const auto clock = [&] { return now; };
  RankAddressBuckets attempts(10, std::chrono::minutes(1), clock);
  RankGuessLimit guesses(RankGuessLimit::Settings{}, clock);
  const RankRules rules{false, &attempts, nullptr, nullptr, &guesses};
  ASSERT_EQ(Upload(rules, "203.0.113.1", "alice", "alice-pw"), "200|Rank = 1");

  std::map<std::string, int> replies;  // "status|body" without the note, counted
  std::vector<std::string> notes;
  std::size_t toldNotes = 0;  // replies whose line the host must read, past its network's lines a second
  const std::uint64_t hashesBefore = store.PasswordHashes();
  for (int second = 0; second < 100; ++second) {
    for (int i = 0; i < 10; ++i) {
      const std::string address = "198.51." + std::to_string(second) + "." + std::to_string(i);
      const std::string reply = Upload(rules, address.c_str(), "alice", ("guess" + address).c_str());
      const std::size_t note = reply.find('|', reply.find('|') + 1);
      ++replies[reply.substr(0, note)];
      if (note != std::string::npos) notes.push_back(reply.substr(note + 1));
      toldNotes += told ? 1 : 0;
    }
    if (second % 25 == 0) {
      EXPECT_EQ(Upload(rules, "203.0.113.1", "alice", "alice-pw"), "200|Rank = 1") << "second " << second;
    }
    now += std::chrono::seconds(1);
  }
  // The ten free failures, then one each time a hold ends: holds of 1, 2, 4, ... 64 s, the last outlasting the
  // crowd.
  EXPECT_EQ(replies, (std::map<std::string, int>{{"200|ERROR:2", 17}, {"429|", 983}}));
  EXPECT_EQ(store.PasswordHashes() - hashesBefore, 17u + 4u);  // the guesses checked, and the owner's uploads
  ASSERT_EQ(notes.size(), 2u) << ::testing::PrintToString(notes);
  EXPECT_TRUE(notes[0].starts_with("password checks of alice held for 1 s more after 11 failures; 1 refused"))
      << notes[0];
  EXPECT_NE(notes[1].find(" refused since the last such note"), std::string::npos) << notes[1];
  EXPECT_EQ(toldNotes, notes.size());

  // A right password from an address that never gave it waits for the hold like a guess.
  EXPECT_EQ(Upload(rules, "192.0.2.1", "alice", "alice-pw").substr(0, 4), "429|");
}

// Checks sent together get no more than checks sent one after another: the free failures and the one that starts
// the first hold may be under way at once, then one at a time, however many arrive while one is; a proven address
// needs no place, and a check under way keeps its ID's place in a full table.
TEST(RankGuessReservation, LetsOneCheckAtATimePastTheFreeFailures) {
  using std::chrono::seconds;
  std::chrono::steady_clock::time_point now{};
  RankGuessLimit limit({.free = 2, .firstHold = seconds(10), .maxIds = 4}, [&] { return now; });
  int address = 0;
  const auto together = [&](int count) {  // checks from addresses of their own, none settled yet
    std::vector<RankGuessLimit::Hold> holds;
    for (int i = 0; i < count; ++i) holds.push_back(limit.Check("alice", "198.51.100." + std::to_string(++address)));
    return holds;
  };
  const auto ahead = [](const std::vector<RankGuessLimit::Hold>& holds) {
    return std::count_if(holds.begin(), holds.end(), [](const RankGuessLimit::Hold& h) { return !h.held; });
  };
  std::vector<RankGuessLimit::Hold> first = together(5);
  EXPECT_EQ(ahead(first), 3);
  EXPECT_EQ(first[4].left, seconds(0));  // held by the checks under way, not by a hold
  for (RankGuessLimit::Hold& hold : first) hold.ticket.Failed();  // a held check's ticket settles nothing
  EXPECT_EQ(limit.Check("alice", "192.0.2.1").left, seconds(10));

  now += seconds(10);  // the hold's end: one check of sixteen
  limit.Proven("alice", "203.0.113.1");
  std::vector<RankGuessLimit::Hold> atEnd = together(16);
  EXPECT_EQ(ahead(atEnd), 1);
  EXPECT_FALSE(atEnd[0].held);
  RankGuessLimit::Hold owner = limit.Check("alice", "203.0.113.1");
  EXPECT_FALSE(owner.held);             // the owner goes through while a guess is under way
  owner.ticket.Release();               // and takes no place from it
  EXPECT_TRUE(limit.Check("alice", "192.0.2.2").held);
  for (int i = 0; i < 100; ++i) limit.Failed("crowd" + std::to_string(i));
  EXPECT_LE(limit.IdsKnownForTest(), 4u);
  EXPECT_TRUE(limit.Check("alice", "192.0.2.3").held);  // its place survived the crowd
  atEnd[0].ticket.Failed();
  const RankGuessLimit::Hold after = limit.Check("alice", "192.0.2.4");
  EXPECT_EQ(after.left, seconds(20));
  EXPECT_EQ(after.failures, 4);
}

// The outcome of the one check under way at a hold's end decides for the next: a failure starts the next hold, a
// proof or a check given back unsettled (dropped: no password looked at, an error, the client gone) lets the next
// go ahead at once.
TEST(RankGuessReservation, TheCheckUnderWaySettlesOnce) {
  using std::chrono::seconds;
  const struct {
    const char* outcome;
    int held;  // the next check from another address: seconds left, 0 not held
    int failures;
  } cases[] = {{"failed", 20, 4}, {"proven", 0, 3}, {"released", 0, 3}, {"dropped", 0, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    std::chrono::steady_clock::time_point now{};
    RankGuessLimit limit({.free = 2, .firstHold = seconds(10)}, [&] { return now; });
    for (int i = 0; i < 3; ++i) limit.Failed("alice");
    now += seconds(10);
    {
      RankGuessLimit::Hold hold = limit.Check("alice", "198.51.100.1");
      ASSERT_FALSE(hold.held);
      RankGuessLimit::Ticket moved = std::move(hold.ticket);  // a ticket moved settles once, from its new place
      ASSERT_TRUE(limit.Check("alice", "198.51.100.2").held);
      const std::string outcome = c.outcome;
      if (outcome == "failed") moved.Failed();
      if (outcome == "proven") moved.Proven();
      if (outcome == "released") moved.Release();
      if (outcome != "dropped") moved.Failed();  // settled already: nothing more
    }  // "dropped": given back here
    const RankGuessLimit::Hold next = limit.Check("alice", "198.51.100.3");
    EXPECT_EQ(next.held, c.held > 0);
    EXPECT_EQ(next.left, seconds(c.held));
    EXPECT_EQ(next.failures, c.held > 0 ? c.failures : 0);
    EXPECT_EQ(limit.Check("alice", "198.51.100.1").held, std::string(c.outcome) != "proven");
  }
}

// Every way out of an upload whose check went ahead settles its place at the ID's limit: counted when its password
// was looked at, given back when not (a password that cannot be one, a refused registration, an error of the
// store). Each at a hold's end, where the place is the only one.
class RankGuessPathsTest : public RankStoreTest {};
TEST_F(RankGuessPathsTest, EveryWayOutSettlesTheCheck) {
  const struct {
    const char* name;
    const char* user;
    const char* password;
    bool storeFails;
    std::string reply;
    bool heldAfter;  // the next guess at the ID, from another address
  } cases[] = {
      {"right password", "alice", "alice-pw", false, "200|Rank = 1", false},
      {"wrong password", "alice", "guess", false, "200|ERROR:2", true},
      {"no password", "alice", "", false, "200|ERROR:2", false},
      {"registration refused", "newbie", "pw", false,
       "200|ERROR:2|refused to register newbie: too many new IDs from this address", false},
      {"store error", "alice", "guess", true, "200|ERROR:" + std::to_string(rankCodeStore), false},
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::chrono::steady_clock::time_point now{};
    const auto clock = [&] { return now; };
    RankGuessLimit guesses({.free = 1, .firstHold = std::chrono::seconds(60)}, clock);
    RankAddressBuckets registrations(1, std::chrono::hours(1), clock);
    ASSERT_TRUE(registrations.Take("10.0.0.1"));
    const RankRules rules{true, nullptr, &registrations, nullptr, &guesses};
    guesses.Failed(c.user);
    guesses.Failed(c.user);
    now += std::chrono::seconds(60);
    const auto rename = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
    if (c.storeFails) {
      ASSERT_EQ(rename("ALTER TABLE users RENAME TO away"), SQLITE_OK);
    }
    EXPECT_EQ(Upload(rules, "10.0.0.1", c.user, c.password), c.reply);
    if (c.storeFails) {
      ASSERT_EQ(rename("ALTER TABLE away RENAME TO users"), SQLITE_OK);
    }
    EXPECT_EQ(guesses.Check(c.user, "192.0.2.1").held, c.heldAfter);
  }
  sqlite3_close(db);
}

// A registration that does not happen takes nothing from the registration limits: refused by the limit of all, the
// address's own place is given back.
TEST_F(RankGuessPathsTest, ARefusedRegistrationGivesItsPlaceBack) {
  std::chrono::steady_clock::time_point now{};
  const auto clock = [&] { return now; };
  RankAddressBuckets registrations(1, std::chrono::hours(1), clock);
  RankAddressBuckets inAll(2, std::chrono::hours(1), clock);
  const RankRules rules{true, nullptr, &registrations, &inAll};
  EXPECT_EQ(Upload(rules, "10.0.0.1", "new1", "pw"), "200|Rank = 1|registered new1");
  EXPECT_EQ(Upload(rules, "10.0.0.2", "new2", "pw"), "200|Rank = 2|registered new2");
  EXPECT_EQ(Upload(rules, "10.0.0.3", "new3", "pw"),
            "429||refused to register new3: too many new IDs from all addresses");
  now += std::chrono::seconds(1800);  // half a place back for each address, one for all
  EXPECT_EQ(Upload(rules, "10.0.0.3", "new3", "pw"), "200|Rank = 3|registered new3");
  EXPECT_EQ(Upload(rules, "10.0.0.1", "new4", "pw"),
            "200|ERROR:2|refused to register new4: too many new IDs from this address");
}

// The server and the game's client together over the loopback.
class RankServerTest : public RankStoreTest {
protected:
  RankServerTest() {
    store.AddSong("QM03", "三, with a comma");
    const SelfSignedCert cert = MakeSelfSignedCert({"127.0.0.1"});
    options.store = path;
    options.certFile = dir.Write("cert.pem", cert.certPem);
    options.keyFile = dir.Write("key.pem", cert.keyPem);
    options.listen = "127.0.0.1:0";
    connection.ssl.caFile = options.certFile;
    options.log = &log;
  }
  RankLog log{(dir.path() / "server.log").string()};  // outlives the server
  RankHttpsServer::Options options;
  TRankingConnection connection;

  void Start() {
    server = std::make_unique<RankHttpsServer>(options);
    connection.host = ("127.0.0.1:" + std::to_string(server->Port())).c_str();
  }
  std::unique_ptr<RankHttpsServer> server;

  // The server program on the test's store and certificate, `flags` added, its standard output into outFd and its
  // standard error into errFd (-1: the test's); `inChild` runs in the child before the program starts.
  pid_t SpawnProgram(const std::vector<std::string>& flags, int outFd, int errFd,
                     const std::function<void()>& inChild = [] {}) {
    std::vector<std::string> args = {QORM_RANKSERVER, "--db", path, "serve", "--cert", options.certFile, "--key",
                                     options.keyFile, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that stops early must not leave a server holding ctest's output
      if (outFd >= 0) dup2(outFd, 1);
      if (errFd >= 0) dup2(errFd, 2);
      inChild();
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  // SpawnProgram with its standard output read by the test: returns its process, its port and connection limit
  // read from the line it prints on starting (0 when it did not start), and points the game's client at it.
  pid_t StartProgram(const std::vector<std::string>& flags, int errFd, const std::function<void()>& inChild,
                     int& port, int& limit) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    const pid_t pid = SpawnProgram(flags, out[1], errFd, inChild);
    close(out[1]);
    const std::string line = ReadLine(out[0]);
    close(out[0]);
    ReadStart(line, port, limit);
    return pid;
  }
  // The port and connection limit from the program's line on starting, the game's client pointed at it.
  void ReadStart(const std::string& line, int& port, int& limit) {
    port = 0;
    limit = 0;
    if (std::sscanf(line.c_str(), "rankserver: serving %*s on port %d (%d connections at most", &port, &limit) != 2) {
      ADD_FAILURE() << "the server did not start: " << line;
    }
    connection.host = ("127.0.0.1:" + std::to_string(port)).c_str();
  }
  // A line read from the descriptor, waiting for it; what came when the writer ended first.
  static std::string ReadLine(int fd) {
    std::string line;
    for (char c; read(fd, &c, 1) == 1 && c != '\n';) line += c;
    return line;
  }
  // SIGTERM, and its exit status.
  static int StopProgram(pid_t pid) {
    kill(pid, SIGTERM);
    int status = -1;
    return waitpid(pid, &status, 0) == pid ? status : -1;
  }
};

TEST_F(RankServerTest, TheGamesRequestsEndToEnd) {
  Start();
  VXStringList lines;
  ASSERT_EQ(RankGetSongList(connection, &lines), 0) << SslLastError();
  VXStringList ids;
  VXStringList titles;
  EXPECT_EQ(RankParseSongList(&lines, &ids, &titles), 3);
  EXPECT_EQ(Lines(ids), (std::vector<std::string>{"QM01", "QM02", "QM03"}));
  EXPECT_STREQ(titles.GetString(2).c_str(), "\x8E\x4F, with a comma");

  const TRankingUpload upload{"a=b&c", "p+w%d", ids.GetString(0), 1, 4321, ScoreCheckValue(4321)};
  EXPECT_EQ(RankPutRanking(connection, &lines, upload), rankCodeAuth);
  store.SetUser("a=b&c", "p+w%d");  // escaped by the client, decoded by the server
  ASSERT_EQ(RankPutRanking(connection, &lines, upload), 0);
  int rank = 0;
  EXPECT_TRUE(RankParseUploadRank(lines.GetString(0), rank));
  EXPECT_EQ(rank, 1);

  ASSERT_EQ(RankGetRanking(connection, &lines, "QM01", 1), 0);
  VXStringList names;
  int scores[kRankMaxPlaces];
  ASSERT_EQ(RankParseRanking(&lines, 0, &names, scores), 1);
  EXPECT_STREQ(names.GetString(0).c_str(), "a=b&c");
  EXPECT_EQ(scores[0], 4321);

  TRankingUpload forged = upload;
  forged.score = 999999;
  EXPECT_EQ(RankPutRanking(connection, &lines, forged), rankCodeCheck);
  forged.score = std::numeric_limits<int>::max();  // with its own check value: still no score a play can make
  forged.checkValue = ScoreCheckValue(forged.score);
  EXPECT_EQ(RankPutRanking(connection, &lines, forged), rankCodeBadRequest);
  EXPECT_EQ(Ranked(store, "QM01", 1), (Places{{"a=b&c", 4321}}));

  // A line per request, written once its reply is out: the forged score's with the reason.
  std::vector<std::string> logged;
  ASSERT_TRUE(WaitFor([&] { return (logged = ReadLines(dir.path() / "server.log")).size() >= 6; }));
  EXPECT_EQ(logged.size(), 6u) << ::testing::PrintToString(logged);
  const auto count = [&](const std::string& part, bool atEnd = false) {
    return std::count_if(logged.begin(), logged.end(), [&](const std::string& line) {
      return atEnd ? line.ends_with(part) : line.find(part) != std::string::npos;
    });
  };
  EXPECT_EQ(count(std::string("Z 127.0.0.1 GET ") + kRankSongListPath + " 200 "), 1);
  EXPECT_EQ(count(std::string("Z 127.0.0.1 POST ") + kRankRankingPath + " 200 "), 1);
  EXPECT_EQ(count(std::string("Z 127.0.0.1 POST ") + kRankUploadPath + " 200 "), 4);
  EXPECT_EQ(count("ms refused score 2147483647 of a=b&c for QM01: above the game's 999999999", true), 1);
  EXPECT_EQ(count("ms ERROR:2", true), 1);  // the unknown user
  EXPECT_EQ(count("ms ERROR:3", true), 1);  // the check value of another score
}

// The server's limit of new IDs from all addresses, through the game's client: the one past it is refused (429),
// and the host reads why, and which IDs were registered.
TEST_F(RankServerTest, RefusesNewIdsPastTheLimitOfAll) {
  options.registerUnknown = true;
  options.registrationsPerHourInAll = 1;
  Start();
  VXStringList lines;
  const TRankingUpload first{"first", "pw", "QM01", 0, 100, ScoreCheckValue(100)};
  EXPECT_EQ(RankPutRanking(connection, &lines, first), 0);
  const TRankingUpload second{"second", "pw", "QM01", 0, 200, ScoreCheckValue(200)};
  EXPECT_NE(RankPutRanking(connection, &lines, second), 0);
  EXPECT_EQ(Ranked(store, "QM01", 0), (Places{{"first", 100}}));
  server->Stop();
  const std::vector<std::string> logged = ReadLines(dir.path() / "server.log");
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [](const std::string& line) {
              return line.find(" 429 ") != std::string::npos &&
                     line.ends_with("refused to register second: too many new IDs from all addresses");
            }),
            1)
      << ::testing::PrintToString(logged);
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& line) { return line.ends_with("ms registered first"); }),
            1)
      << ::testing::PrintToString(logged);
}

// The limit of failed checks of one ID, through the game's client: past it even the right password waits when its
// address never gave it, and the host reads of the hold once, not once a try.
TEST_F(RankServerTest, HoldsAnIdGuessedTooOften) {
  options.failuresPerId = 1;
  options.limitClock = [] { return std::chrono::steady_clock::time_point{}; };  // the hold never ends
  Start();
  VXStringList lines;
  TRankingUpload upload{"alice", "guess", "QM01", 1, 500, ScoreCheckValue(500)};
  EXPECT_EQ(RankPutRanking(connection, &lines, upload), rankCodeAuth);
  EXPECT_EQ(RankPutRanking(connection, &lines, upload), rankCodeAuth);
  upload.password = "alice-pw";
  EXPECT_NE(RankPutRanking(connection, &lines, upload), 0);
  EXPECT_NE(RankPutRanking(connection, &lines, upload), 0);
  EXPECT_EQ(Ranked(store, "QM01", 1), Places{});
  server->Stop();
  const std::vector<std::string> logged = ReadLines(dir.path() / "server.log");
  const auto count = [&](const std::string& part) {
    return std::count_if(logged.begin(), logged.end(),
                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
  };
  EXPECT_EQ(count(std::string(" POST ") + kRankUploadPath + " 429 "), 2) << ::testing::PrintToString(logged);
  EXPECT_EQ(count("ms password checks of alice held for 1 s more after 2 failures; 1 refused"), 1)
      << ::testing::PrintToString(logged);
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

TEST_F(RankServerTest, StopsWhileAClientSaysNothing) {
  options.ioTimeoutMs = 600'000;
  Start();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(server->Port()));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  Knock({fd});
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 1; }));
  VXStringList lines;
  EXPECT_EQ(RankGetSongList(connection, &lines), 0);  // other workers still serve
  server->Stop();                                      // cuts the silent connection rather than wait for it
  close(fd);
}

// Eight clients at once, uploading and reading: no request fails and every best score is there at the end.
TEST_F(RankServerTest, ConcurrentClientsLoseNoScore) {
  constexpr int kClients = 8;
  for (int c = 0; c < kClients; ++c) store.SetUser(RankLoadUser(c), kRankLoadPassword);
  options.attemptsPerMinute = 0;  // every client comes from one address
  Start();
  RankLoadResult result = RunRankLoad(connection, {"QM01", "QM02", "QM03"}, kClients, 30, 0);
  EXPECT_EQ(result.requests, kClients * 30);
  EXPECT_EQ(result.failures, 0);
  ASSERT_FALSE(result.bests.empty());
  for (const auto& [key, best] : result.bests) {
    const auto& [user, song, level] = key;
    int stored = -1;
    for (const RankStore::Place& p : store.Ranking(song, level, kRankMaxPlaces)) {
      if (p.user == user) stored = p.score;
    }
    EXPECT_EQ(stored, best) << user << " " << song << " " << level;
  }
  std::printf("%d requests from %d clients in %.2f s: %.0f per second, p99 %.1f ms (%u cores)\n", result.requests,
              kClients, result.seconds, result.PerSecond(), result.PercentileMs(99),
              std::thread::hardware_concurrency());
}

// The key is the server's secret: its file is the owner's alone from the moment it exists, and files or links
// planted where a careless writer would put its temporary (or in the key's own place) never receive it.
TEST(SelfCertFiles, KeyIsPrivateFromItsCreationAndPlantedFilesGetNothing) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string victim = dir.Write("victim", "victim");
  fs::create_symlink(victim, dir.path() / "key.pem.tmp");
  fs::create_symlink(victim, dir.path() / "key.pem");
  dir.Write("cert.pem.tmp", "planted");
  struct Made {
    std::string path;
    struct stat st;
  };
  std::vector<Made> made;
  platform::fs::SetReplaceFileCreatedHook([&](const std::string& temp) {
    made.push_back({temp, {}});
    lstat(temp.c_str(), &made.back().st);
  });
  const mode_t oldMask = umask(0);  // the key's privacy may not hang on the umask
  const SelfSignedCert cert = MakeSelfSignedCert({"127.0.0.1"});
  const std::string keyFile = (dir.path() / "key.pem").string();
  const std::string certFile = (dir.path() / "cert.pem").string();
  WriteSelfSignedCert(cert, certFile, keyFile);
  dir.Write("cert.pem", "old, readable by all");
  chmod(certFile.c_str(), 0666);
  WriteSelfSignedCert(cert, certFile, keyFile);  // over a regular key file this time
  umask(oldMask);
  platform::fs::SetReplaceFileCreatedHook(nullptr);

  ASSERT_EQ(made.size(), 4u);
  for (const Made& m : made) {
    EXPECT_EQ(fs::path(m.path).parent_path(), dir.path()) << m.path;
    EXPECT_TRUE(S_ISREG(m.st.st_mode)) << m.path;
    EXPECT_EQ(m.st.st_mode & 07777, 0600u) << m.path;
    EXPECT_EQ(m.st.st_size, 0) << m.path;
  }
  EXPECT_EQ(fs::status(keyFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::is_symlink(keyFile));
  EXPECT_EQ(fs::status(certFile).permissions() & fs::perms::all, static_cast<fs::perms>(0644));
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(keyFile), cert.keyPem);
  EXPECT_EQ(read(certFile), cert.certPem);
  EXPECT_EQ(read(victim), "victim");
  EXPECT_EQ(read(dir.path() / "cert.pem.tmp"), "planted");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cert.pem", "cert.pem.tmp", "key.pem", "key.pem.tmp", "victim"}));

  EXPECT_THROW(WriteSelfSignedCert(cert, certFile, (dir.path() / "no" / "key.pem").string()), std::runtime_error);
}

// A TLS client that sends what the test says, whatever the protocol; it trusts any certificate.
class TestTlsClient {
public:
  // Unless `handshake`, it only sends its hello and waits for the server's answer to come in, unread, until
  // FinishHandshake.
  explicit TestTlsClient(int port, const std::string& source = "127.0.0.1", bool handshake = true)
      : ctx_(SSL_CTX_new(TLS_client_method())), ssl_(SSL_new(ctx_)), fd_(ConnectFrom(source, port)) {
    const timeval hang{60, 0};  // a server that stops answering fails the test instead of holding it
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &hang, sizeof hang);
    if (fd_ < 0) return;
    if (handshake) {
      FinishHandshake();
      return;
    }
    // The hello is made in memory and sent by hand, so that the client reads nothing of the answer.
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), out);
    hello_ = SSL_connect(ssl_) == -1 && SSL_get_error(ssl_, -1) == SSL_ERROR_WANT_READ;
    char* hello = nullptr;
    const long size = BIO_get_mem_data(out, &hello);
    hello_ = hello_ && size > 0 && send(fd_, hello, static_cast<std::size_t>(size), MSG_NOSIGNAL) == size;
    pollfd answer{fd_, POLLIN, 0};
    hello_ = hello_ && poll(&answer, 1, 60'000) == 1;
  }
  bool SentHelloAndWasAnswered() const { return hello_; }
  bool FinishHandshake() { return connected_ = SSL_set_fd(ssl_, fd_) == 1 && SSL_connect(ssl_) == 1; }
  ~TestTlsClient() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    if (fd_ >= 0) close(fd_);
  }
  TestTlsClient(const TestTlsClient&) = delete;
  TestTlsClient& operator=(const TestTlsClient&) = delete;

  bool Send(const std::string& bytes) {
    std::size_t sent = 0;
    return connected_ && SSL_write_ex(ssl_, bytes.data(), bytes.size(), &sent) == 1 && sent == bytes.size();
  }
  // The whole reply, read to the end of the connection.
  std::string Receive() {
    std::string reply;
    char chunk[4096];
    std::size_t n = 0;
    while (connected_ && SSL_read_ex(ssl_, chunk, sizeof chunk, &n) == 1) reply.append(chunk, n);
    return reply;
  }
  // Ends the connection with a reset, whatever the server is doing with it.
  void Reset() {
    const linger now{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(fd_);
    fd_ = -1;
    connected_ = false;
  }
  std::string ReceiveBody() {
    const std::string reply = Receive();
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "no reply: " + reply : reply.substr(end + 4);
  }

private:
  SSL_CTX* ctx_;
  SSL* ssl_;
  int fd_;
  bool connected_ = false;
  bool hello_ = false;
};

// Sixteen guesses at an ID from a crowd of addresses, sent at once at the end of its hold: one is checked, the
// others are answered 429 before their passwords are looked at, however they interleave (the limit's clock stands
// still after, so the hold the checked one brings never ends). The owner still gets through from its address.
class RankGuessServerTest : public RankServerTest {};
TEST_F(RankGuessServerTest, ChecksOneOfTheGuessesSentTogether) {
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::time_point> now{Clock::time_point{}};
  options.failuresPerId = 1;
  options.limitClock = [&] { return now.load(); };
  Start();
  VXStringList lines;
  const TRankingUpload owned{"alice", "alice-pw", "QM01", 1, 500, ScoreCheckValue(500)};
  ASSERT_EQ(RankPutRanking(connection, &lines, owned), 0);  // from 127.0.0.1, which proves it
  const auto guess = [](int i) {
    const TRankingUpload u{"alice", ("guess" + std::to_string(i)).c_str(), "QM01", 1, 500, ScoreCheckValue(500)};
    const std::string body = UploadRequestBody(u).c_str();
    return "POST " + std::string(kRankUploadPath) + " HTTP/1.0\r\nHost: h\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const auto answer = [](TestTlsClient& client) {  // "status body": "200 ERROR:2", "429 "
    const std::string reply = client.Receive();
    const std::size_t body = reply.find("\r\n\r\n");
    if (reply.size() < 12 || body == std::string::npos) return "no reply: " + reply;
    return reply.substr(9, 3) + " " + reply.substr(body + 4, reply.find('\r', body + 4) - body - 4);
  };
  const char* const first[] = {"200 ERROR:2", "200 ERROR:2", "429 "};  // the free failure, one more, its hold
  for (int i = 0; i < 3; ++i) {
    TestTlsClient client(server->Port(), "127.0.5.1");
    ASSERT_TRUE(client.Send(guess(i)));
    ASSERT_EQ(answer(client), first[i]) << i;
  }
  now = now.load() + std::chrono::seconds(1);  // the hold's end

  constexpr int kGuesses = 16;
  std::barrier ready(kGuesses);
  std::vector<std::string> answers(kGuesses);
  std::vector<std::thread> crowd;
  for (int i = 0; i < kGuesses; ++i) {
    crowd.emplace_back([&, i] {
      TestTlsClient client(server->Port(), "127.0.5." + std::to_string(10 + i));
      ready.arrive_and_wait();  // every handshake done: the requests leave together
      client.Send(guess(10 + i));
      answers[i] = answer(client);
    });
  }
  for (std::thread& t : crowd) t.join();
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "200 ERROR:2"), 1) << ::testing::PrintToString(answers);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "429 "), kGuesses - 1) << ::testing::PrintToString(answers);
  EXPECT_EQ(RankPutRanking(connection, &lines, owned), 0);
}

// 200 idle connections (a byte of a handshake, then nothing) and 50 that drip their handshake: they hold slots, no
// thread, so the game's requests are answered beside them; the deadline then ends every one of them, the handshake
// still going on, and the log names them.
TEST_F(RankServerTest, AnswersBesideIdleAndSlowClientsAndCutsThemAtTheDeadline) {
  options.ioTimeoutMs = 600'000;  // only the whole-connection deadline ends them
  options.requestTimeoutMs = 4'000;
  Start();
  // 20 addresses in networks of their own, within the share of each.
  const Sockets idle = ConnectFromEach(200, 10, server->Port(), [](int n) { return LoopbackNetworkAddress(30, n); });
  const Sockets slow = ConnectMany(50, "127.0.2.", 10, server->Port());
  ASSERT_EQ(std::count(idle.begin(), idle.end(), -1) + std::count(slow.begin(), slow.end(), -1), 0);
  Knock(idle);
  {
    const Drip drip(slow);
    ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() >= 250; }));
    VXStringList lines;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(RankGetSongList(connection, &lines), 0) << i << " " << SslLastError();
    store.SetUser("honest", "pw");
    const TRankingUpload upload{"honest", "pw", "QM02", 0, 1234, ScoreCheckValue(1234)};
    EXPECT_EQ(RankPutRanking(connection, &lines, upload), 0);
    EXPECT_TRUE(WaitFor([&] { return server->OpenConnections() == 0; }));
  }
  EXPECT_EQ(CountClosed(idle), idle.size());
  EXPECT_EQ(CountClosed(slow), slow.size());
  EXPECT_EQ(Ranked(store, "QM02", 0), (Places{{"honest", 1234}}));
  server->Stop();
  const FoldedLines cut = Folded(ReadLines(dir.path() / "server.log"), "rankserver: cut connections at the deadline");
  EXPECT_EQ(cut.total, 250);
  for (const auto& [address, count] : cut.addresses) {
    EXPECT_TRUE(address.starts_with("127.30.") || address.starts_with("127.0.2.")) << address;
  }
}

// While there is room an address and a network hold more than their shares (four and five of 40 here): a crowd of
// two addresses, eight connections each, in one network, is let in, and its neighbours in that network are served.
// Once the slots are nearly full the network gives up first what it holds over its share, and no other network
// loses a connection; the cuts are logged with the crowd's addresses.
TEST_F(RankServerTest, ServesACrowdsNeighboursWithRoomAndCutsItsNetworkFirstWhenFull) {
  options.maxConnections = 40;  // cut from 37 on, down to 32
  options.maxPerAddress = 4;
  options.ioTimeoutMs = 600'000;
  options.requestTimeoutMs = 600'000;
  options.stallMs = 600'000;
  Start();
  ASSERT_EQ(server->NetworkShareForTest(), 5);
  const Sockets crowd =
      ConnectFromEach(16, 8, server->Port(), [](int n) { return "127.0.5." + std::to_string(1 + n); });
  Knock(crowd);
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 16; }));
  VXStringList lines;
  for (const char* neighbour : {"127.0.5.3", "127.0.5.200"}) {
    TestTlsClient client(server->Port(), neighbour);
    ASSERT_TRUE(client.Send(std::string("GET ") + kRankSongListPath + " HTTP/1.0\r\n\r\n")) << neighbour;
    EXPECT_NE(client.ReceiveBody().find("QM03"), std::string::npos) << neighbour;
  }
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 16; }));
  EXPECT_EQ(CountClosed(crowd), 0u);
  // Others fill the slots, each from a network of its own: the 21st brings the cut.
  const Sockets others = ConnectFromEach(21, 1, server->Port(), [](int n) { return LoopbackNetworkAddress(40, n); });
  Knock(others);
  ASSERT_TRUE(WaitFor([&] { return CountClosed(crowd) == 5; }));
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 32; }));
  EXPECT_EQ(CountClosed(others), 0u);
  EXPECT_EQ(CountClosed(crowd), 5u);
  server->Stop();
  const std::vector<std::string> logged = ReadLines(dir.path() / "server.log");
  const FoldedLines cut = Folded(logged, "rankserver: cut connections over their address's or network's share, "
                                         "the slots being nearly full");
  EXPECT_EQ(cut.total, 5);
  for (const auto& [address, count] : cut.addresses) {
    EXPECT_TRUE(address == "127.0.5.1" || address == "127.0.5.2") << address;
  }
  for (const std::string& line : logged) EXPECT_EQ(line.find(" refused "), std::string::npos) << line;
}

// A crowd from many addresses, one connection each, dripping TLS hellos it never finishes, younger than the players
// and livelier: players whose hellos were answered, players whose handshakes are done and one behind an address of
// the crowd's keep their connections through every cut, then are answered.
TEST_F(RankServerTest, CutsDrippingHellosBeforePlayersInTheirHandshakes) {
  options.maxConnections = 40;  // cut from 37 on, down to 32
  options.ioTimeoutMs = 600'000;
  options.requestTimeoutMs = 600'000;
  options.stallMs = 600'000;
  Start();
  const auto crowdAddress = [](int n) { return LoopbackNetworkAddress(40, n); };
  std::vector<std::unique_ptr<TestTlsClient>> players;
  for (int i = 0; i < 8; ++i) {
    const std::string source = i == 0 ? crowdAddress(0) : LoopbackNetworkAddress(60, i);
    players.push_back(std::make_unique<TestTlsClient>(server->Port(), source, i % 2 == 0));
  }
  for (int i = 1; i < 8; i += 2) ASSERT_TRUE(players[i]->SentHelloAndWasAnswered()) << i;
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 8; }));
  const Sockets crowd = ConnectFromEach(40, 1, server->Port(), crowdAddress);
  ASSERT_EQ(std::count(crowd.begin(), crowd.end(), -1), 0);
  {
    const Drip drip(crowd);  // a byte at once, then one a second each
    ASSERT_TRUE(WaitFor([&] { return CountClosed(crowd) >= 12; }));  // 44 of the 48 in, each cut making 32
    for (int i = 0; i < 8; ++i) {
      if (i % 2 == 1) {
        ASSERT_TRUE(players[i]->FinishHandshake()) << i;
      }
      ASSERT_TRUE(players[i]->Send(std::string("GET ") + kRankSongListPath + " HTTP/1.0\r\n\r\n")) << i;
      EXPECT_NE(players[i]->ReceiveBody().find("QM03"), std::string::npos) << i;
    }
  }
  const std::size_t closed = CountClosed(crowd);
  server->Stop();
  const FoldedLines cut = Folded(ReadLines(dir.path() / "server.log"),
                                 "rankserver: cut connections that had sent no whole request, the slots being nearly "
                                 "full");
  EXPECT_EQ(cut.total, static_cast<int>(closed));
  for (const auto& [address, count] : cut.addresses) EXPECT_TRUE(address.starts_with("127.40.")) << address;
}

// On a socket of both families an IPv4 client comes as an IPv4-mapped IPv6 address: counted against its share,
// limited and logged as its IPv4 address.
TEST_F(RankServerTest, CountsAnIPv4ClientOfAnIPv6SocketAsItsIPv4Address) {
  options.listen = "[::]:0";
  options.maxConnections = 20;  // cut from 19 on, down to 16
  options.maxPerAddress = 2;
  options.ioTimeoutMs = 600'000;
  options.requestTimeoutMs = 600'000;
  options.stallMs = 600'000;
  try {
    Start();
  } catch (const std::runtime_error& e) {
    GTEST_SKIP() << "no IPv6 socket of both families here: " << e.what();
  }
  const Sockets crowd = ConnectMany(19, "127.0.3.", 19, server->Port());
  Knock(crowd);
  ASSERT_TRUE(WaitFor([&] { return CountClosed(crowd) == 3; }));
  VXStringList lines;
  EXPECT_EQ(RankGetSongList(connection, &lines), 0) << SslLastError();
  server->Stop();
  const std::vector<std::string> logged = ReadLines(dir.path() / "server.log");
  const FoldedLines cut = Folded(logged, "rankserver: cut connections over their address's or network's share, the "
                                         "slots being nearly full");
  EXPECT_EQ(cut.addresses, (std::map<std::string, int>{{"127.0.3.1", 3}}));
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& line) { return line.find("Z 127.0.0.1 GET ") != std::string::npos; }),
            1)
      << ::testing::PrintToString(logged);
}

// Clients that connect and say nothing wait in the kernel (for the idle time) instead of taking slots.
TEST_F(RankServerTest, SilentConnectionsAreNotTakenIn) {
  options.ioTimeoutMs = 60'000;  // a minute before the kernel hands them over anyway
  Start();
  const Sockets silent = ConnectMany(20, "127.0.8.", 10, server->Port());
  ASSERT_EQ(std::count(silent.begin(), silent.end(), -1), 0);
  VXStringList lines;
  ASSERT_EQ(RankGetSongList(connection, &lines), 0);  // connected after them, answered before them
  EXPECT_LE(server->OpenConnections(), 1);            // at most the game's own, closing
}

// A household's players (one address holding the most connections) whose handshakes are going on outlive a crowd
// from many addresses, one connection each, that never sent a byte, though the crowd came first. The cuts are
// logged with the crowd's addresses.
TEST_F(RankServerTest, CutsTheSilentBeforeAHouseholdStillSending) {
  options.maxConnections = 40;  // cut from 37 on, down to 32
  // The kernel hands the crowd over after about that; the library ends it (and the household) as long after.
  options.ioTimeoutMs = 5'000;
  options.requestTimeoutMs = 600'000;
  Start();
  const Sockets crowd = ConnectMany(30, "127.0.7.", 1, server->Port());
  ASSERT_EQ(std::count(crowd.begin(), crowd.end(), -1), 0);
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() >= 20; }));
  const Sockets household = ConnectMany(20, "127.0.6.", 20, server->Port());
  {
    const Drip drip(household);  // a byte at once, then one a second each
    ASSERT_TRUE(WaitFor([&] { return CountClosed(crowd) >= 8; }));  // at most 16 beside the household
    VXStringList lines;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(RankGetSongList(connection, &lines), 0) << i << " " << SslLastError();
  }
  server->Stop();
  const FoldedLines cut = Folded(ReadLines(dir.path() / "server.log"),
                                 "rankserver: cut connections that had sent no whole request, the slots being nearly "
                                 "full");
  EXPECT_GE(cut.total, 8);
  for (const auto& [address, count] : cut.addresses) EXPECT_TRUE(address.starts_with("127.0.7.")) << address;
}

// SIGTERM's way out: a request whose head arrived is still answered; nothing new is taken.
TEST_F(RankServerTest, StopAnswersTheRequestsAlreadyReceived) {
  Start();
  const std::string body = "mid=QM01&level=hard";
  const std::string head = std::string("POST ") + kRankRankingPath + " HTTP/1.0\r\nHost: h\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  TestTlsClient client(server->Port());
  ASSERT_TRUE(client.Send(head + body.substr(0, 5)));
  ASSERT_TRUE(WaitFor([&] { return server->RequestsBeingAnswered() == 1; }));
  std::thread stopper([&] { server->Stop(); });
  EXPECT_TRUE(WaitFor([&] {
    const std::vector<std::string> logged = ReadLines(dir.path() / "server.log");
    return !logged.empty() && logged.back().ends_with("Z rankserver: stopping; 1 requests being answered");
  }));
  // From then on a new client is refused at once rather than left waiting for the end.
  const int late = ConnectFrom("127.0.0.1", server->Port());
  const int refusal = errno;
  EXPECT_EQ(late, -1);
  EXPECT_EQ(refusal, ECONNREFUSED);
  ASSERT_TRUE(client.Send(body.substr(5)));
  EXPECT_EQ(client.ReceiveBody(), "OK:0\r\n");
  stopper.join();
}

// At the stop the connections that have sent no request (idle, or through their handshake and silent) are cut at
// once, while a request already received is still waited for: a crowd of them is closed during the wait, not after
// it, where it would delay the exit.
TEST_F(RankServerTest, StopCutsTheConnectionsWithoutARequestAtOnce) {
  options.ioTimeoutMs = 600'000;
  options.requestTimeoutMs = 600'000;
  options.drainMs = 600'000;
  Start();
  const Sockets idle = ConnectMany(20, "127.0.9.", 5, server->Port());
  ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
  Knock(idle);
  TestTlsClient silent(server->Port());
  const std::string body = "mid=QM01&level=hard";
  TestTlsClient asking(server->Port());
  ASSERT_TRUE(asking.Send(std::string("POST ") + kRankRankingPath + " HTTP/1.0\r\nHost: h\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 5)));
  ASSERT_TRUE(WaitFor([&] { return server->RequestsBeingAnswered() == 1 && server->OpenConnections() == 22; }));
  std::thread stopper([&] { server->Stop(); });
  EXPECT_TRUE(WaitFor([&] { return CountClosed(idle) == idle.size() && server->OpenConnections() == 1; }));
  EXPECT_EQ(server->RequestsBeingAnswered(), 1);
  ASSERT_TRUE(asking.Send(body.substr(5)));
  EXPECT_EQ(asking.ReceiveBody(), "OK:0\r\n");
  stopper.join();
  const FoldedLines cut = Folded(ReadLines(dir.path() / "server.log"),
                                 "rankserver: cut connections that had sent no request, stopping");
  EXPECT_EQ(cut.total, 21);
}

// The wait for the requests already received is bounded: one whose body never ends is cut when it is over.
TEST_F(RankServerTest, StopWaitsForAnUnfinishedRequestOnlySoLong) {
  options.drainMs = 100;
  options.ioTimeoutMs = 600'000;
  options.requestTimeoutMs = 600'000;
  Start();
  const std::string head =
      std::string("POST ") + kRankRankingPath + " HTTP/1.0\r\nHost: h\r\nContent-Length: 19\r\n\r\n";
  TestTlsClient client(server->Port());
  ASSERT_TRUE(client.Send(head + "mid="));
  ASSERT_TRUE(WaitFor([&] { return server->RequestsBeingAnswered() == 1; }));
  server->Stop();
  EXPECT_EQ(client.Receive(), "");
  const std::vector<std::string> logged = ReadLines(dir.path() / "server.log");
  ASSERT_FALSE(logged.empty());
  EXPECT_TRUE(logged.back().ends_with("cut at shutdown")) << logged.back();
}

// Whatever a client sends (every control byte and byte above ASCII, raw and %-escaped, in the URL, the headers and
// the body; lines forged whole; bad and overlong requests; resets before, during and after a request; bytes that
// are no TLS) and whatever the library makes of it, each line of the log keeps its form, with the server's time
// and the client's true address.
TEST_F(RankServerTest, NoClientShapesALineOfTheLog) {
  options.attemptsPerMinute = 0;
  Start();
  const std::string from = LogTimeNow();
  const std::string forged = "2026-12-13T00:00:00.000Z 203.0.113.9 POST /FORGED 200 1.0ms";
  const auto percent = [](unsigned char byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%%%02X", byte);
    return std::string(text);
  };
  std::vector<unsigned char> bytes;
  for (int b = 0; b < 0x20; ++b) bytes.push_back(static_cast<unsigned char>(b));
  for (const int b : {0x7F, 0x80, 0xC3, 0xE3, 0xFF}) bytes.push_back(static_cast<unsigned char>(b));
  const std::string upload = kRankUploadPath;
  const auto post = [&](const std::string& path, const std::string& body, const std::string& headers = "") {
    return "POST " + path + " HTTP/1.0\r\nHost: h\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  const std::string aboveCeiling = "&passwd=p&mid=QM01&level=hard&score=2147483647&error=" +
                                   [] {
                                     char check[16];
                                     std::snprintf(check, sizeof check, "%08X", ScoreCheckValue(2147483647));
                                     return std::string(check);
                                   }();
  std::vector<std::string> requests;
  for (const unsigned char b : bytes) {
    const std::string raw(1, static_cast<char>(b));
    const std::string escaped = percent(b);
    requests.push_back("GET /a" + raw + "b HTTP/1.0\r\nHost: h\r\n\r\n");
    requests.push_back("GET /a" + escaped + "b HTTP/1.0\r\nHost: h\r\n\r\n");
    requests.push_back("GET /c HTTP/1.0\r\nHost: h\r\nX-Bytes: a" + raw + "b\r\n\r\n");
    requests.push_back(post(upload, "usrid=x" + escaped + "y" + aboveCeiling));  // the note quotes the user
    requests.push_back(post(upload, "usrid=x" + raw + "y" + aboveCeiling, "X-Bytes: " + escaped + "\r\n"));
  }
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  requests.push_back(post(upload, every));
  requests.push_back(post(upload, "usrid=" + every + aboveCeiling));
  for (const std::string& end : {std::string("%0A"), std::string("%0D"), std::string("%0D%0A")}) {
    std::string path = "/x" + end;
    for (const char c : forged) path += c == ' ' ? std::string("%20") : std::string(1, c);
    requests.push_back("GET " + path + end + " HTTP/1.0\r\nHost: h\r\n\r\n");
    requests.push_back(post(path, "usrid=z"));
    requests.push_back(post(upload, "usrid=z" + end + forged + aboveCeiling));
  }
  requests.push_back("GET /x\n" + forged + " HTTP/1.0\r\nHost: h\r\n\r\n");
  requests.push_back("GET /x\r\n" + forged + "\r\n\r\n");
  requests.push_back("GET /x HTTP/1.0\nHost: h\n\n");
  requests.push_back("BLAH\r\n\r\n");
  requests.push_back("GET\r\n\r\n");
  requests.push_back("GET /x HTTP/9.9\r\nHost: h\r\n\r\n");
  requests.push_back("GET /" + std::string(9'000, 'u') + " HTTP/1.0\r\n\r\n");
  requests.push_back("GET /x HTTP/1.0\r\nX-Long: " + std::string(20'000, '\n') + "\r\n\r\n");
  requests.push_back(post(upload, std::string(5'000, '\r')));
  // From networks of their own, each within its share of lines, so that every request is told.
  std::vector<std::string> addresses = {"127.0.0.1"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (i % RankLogFolder::kLinesPerNetwork == 0) {
      addresses.push_back("127.8." + std::to_string(addresses.size()) + ".1");  // a network of its own
    }
    TestTlsClient client(server->Port(), addresses.back());
    client.Send(requests[i]);  // the server may stop reading part of the way
    client.Receive();
  }
  // Resets: with half a request in, with a whole one in and its reply on its way, before the handshake is over.
  store.SetUser("u", "p");
  char check5[16];
  std::snprintf(check5, sizeof check5, "%08X", ScoreCheckValue(5));
  const std::string forgedPath = "/r%0A" + forged.substr(0, 24) + "%20203.0.113.9%20GET%20/FORGED%20200%201.0ms";
  for (int i = 0; i < 20; ++i) {
    TestTlsClient half(server->Port());
    half.Send("GET " + forgedPath + " HTTP/1.0\r\nHo");
    half.Reset();
    TestTlsClient whole(server->Port());
    whole.Send("GET " + forgedPath + " HTTP/1.0\r\n\r\n");
    whole.Reset();
    TestTlsClient posted(server->Port());
    posted.Send(post(forgedPath, std::string(4'000, 'b')));
    posted.Reset();
    TestTlsClient hashing(server->Port());  // reset while its password is checked: the reply meets the reset
    hashing.Send(post(upload, std::string("usrid=u&passwd=p&mid=QM01&level=hard&score=5&error=") + check5));
    hashing.Reset();
  }
  for (const std::string& noTls : {std::string("GET /x\n") + forged + " HTTP/1.0\r\n\r\n",
                                   std::string(reinterpret_cast<const char*>(kHelloStart), sizeof kHelloStart) +
                                       every}) {
    const int fd = ConnectFrom("127.0.0.1", server->Port());
    ASSERT_GE(fd, 0);
    send(fd, noTls.data(), noTls.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    char sink[256];
    while (recv(fd, sink, sizeof sink, 0) > 0) {
    }
    close(fd);
  }
  VXStringList lines;
  EXPECT_EQ(RankGetSongList(connection, &lines), 0);  // still serving
  server->Stop();
  const std::vector<std::string> logged = ReadLines(dir.path() / "server.log");
  const int requestLines = CheckLogForm(logged, from, LogTimeNow(), addresses);
  EXPECT_GE(requestLines, static_cast<int>(requests.size()) / 2);
  const auto count = [&](const std::string& part) {
    return std::count_if(logged.begin(), logged.end(),
                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
  };
  EXPECT_GE(count(" GET /x%0A2026-12-13T00:00:00.000Z%20203.0.113.9%20POST%20/FORGED%20200%201.0ms%0A 404 "), 1);
  EXPECT_GE(count(" of z%0A2026-12-13T00:00:00.000Z%20203.0.113.9%20POST%20/FORGED%20200%201.0ms for QM01"), 1);
  EXPECT_GE(count(" 400 ") + count(" 413 "), 1);
  EXPECT_GE(count("Z libmicrohttpd: "), 1);
}

// Requests over the size caps are refused before they are read whole, however their body is framed.
TEST_F(RankServerTest, RefusesOversizedRequests) {
  Start();
  const std::string post = std::string("POST ") + kRankUploadPath;
  const struct {
    std::string request;
    const char* status;
  } cases[] = {
      {post + " HTTP/1.0\r\nContent-Length: 4097\r\n\r\n" + std::string(4097, 'a'), "HTTP/1.1 400 "},
      {post + " HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n", "HTTP/1.1 413 "},
      {post + " HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" +
           "1000\r\n" + std::string(4096, 'a') + "\r\n1\r\na\r\n0\r\n\r\n",
       "HTTP/1.1 400 "},
      {"GET /x HTTP/1.0\r\nX-Long: " + std::string(20'000, 'x') + "\r\n\r\n", "HTTP/1.1 431 "},
  };
  for (const auto& c : cases) {
    TestTlsClient client(server->Port());
    client.Send(c.request);  // the server may stop reading part of the way
    const std::string reply = client.Receive();
    EXPECT_TRUE(reply.starts_with(c.status)) << c.request.substr(0, 80) << "\n" << reply.substr(0, 200);
  }
  VXStringList lines;
  EXPECT_EQ(RankGetSongList(connection, &lines), 0);
}

// A log nobody reads (a pipe whose reader stopped, as a paused terminal or a stalled journal) never stops the
// server: with the pipe and the log's queue full, every request is still answered, its line dropped and counted;
// once the reader reads again the log tells how many were dropped, and every request is either told or counted.
TEST_F(RankServerTest, AnswersEveryRequestWhileNobodyReadsItsLog) {
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  ASSERT_GT(fcntl(err[0], F_SETPIPE_SZ, 4096), 0);
  const std::size_t stuffed = FillPipe(err[1]);
  store.SetUser("honest", "pw");
  options.workers = 2;
  options.attemptsPerMinute = 0;
  const std::string from = LogTimeNow();
  std::mutex loggedMutex;
  std::string logged;
  std::thread reader;
  int requests = 0;
  {
    RankLog piped(err[1], 2'048);  // a queue that a few lines fill
    options.log = &piped;
    RankHttpsServer running(options);
    connection.host = ("127.0.0.1:" + std::to_string(running.Port())).c_str();
    // Lines of some 320 bytes (a path of control bytes, escaped and cut), enough to fill the queue and the batch
    // its writer holds thrice over; each network keeps within its share of lines.
    std::string path = "/";
    for (int i = 0; i < 1'000; ++i) path += "%01";
    const int fillers = 40;
    for (int i = 0; i < fillers; ++i) {
      TestTlsClient client(running.Port(), "127.6." + std::to_string(1 + i / RankLogFolder::kLinesPerNetwork) + ".1");
      ASSERT_TRUE(client.Send("GET " + path + " HTTP/1.0\r\nHost: h\r\n\r\n")) << i;
      EXPECT_TRUE(client.Receive().starts_with("HTTP/1.1 404 ")) << i;
    }
    VXStringList lines;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(RankGetSongList(connection, &lines), 0) << i << " " << SslLastError();
    const TRankingUpload upload{"honest", "pw", "QM02", 0, 1234, ScoreCheckValue(1234)};
    EXPECT_EQ(RankPutRanking(connection, &lines, upload), 0) << SslLastError();
    requests = fillers + 6;
    // The reader reads again, to the end; the server stops once the log told what it dropped.
    reader = std::thread([&] {
      char chunk[65'536];
      for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) > 0;) {
        std::lock_guard lock(loggedMutex);
        logged.append(chunk, static_cast<std::size_t>(n));
      }
    });
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard lock(loggedMutex);
      return logged.find(" log lines: the log took no more\n") != std::string::npos;
    }));
  }
  close(err[1]);
  reader.join();
  close(err[0]);

  ASSERT_GE(logged.size(), stuffed);
  std::vector<std::string> told;
  std::istringstream in(logged.substr(stuffed));
  for (std::string line; std::getline(in, line);) told.push_back(line);
  std::vector<std::string> addresses = {"127.0.0.1"};
  for (int i = 1; i <= 4; ++i) addresses.push_back("127.6." + std::to_string(i) + ".1");
  const int requestLines = CheckLogForm(told, from, LogTimeNow(), addresses);
  long dropped = 0;
  int notices = 0;
  const std::regex notice(R"(^\S+Z rankserver: dropped (\d+) log lines: the log took no more$)");
  for (const std::string& line : told) {
    std::smatch count;
    if (!std::regex_match(line, count, notice)) continue;
    dropped += std::stol(count[1].str());
    ++notices;
  }
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(requestLines + dropped, requests) << notices << " notices";
  EXPECT_EQ(Ranked(store, "QM02", 0), (Places{{"honest", 1234}}));
}

// What the server says on standard output never holds it: with standard output a pipe nobody reads, full from the
// start or filled while it serves, alone or with standard error the same pipe (2>&1, as service managers run it),
// SIGTERM ends it. Only a hang fails this, after WaitFor's generous bound.
TEST_F(RankServerTest, StopsWhateverBecameOfStandardOutput) {
  const struct {
    const char* name;
    bool fullAtStart;
    bool errorToo;  // standard error the same pipe
  } cases[] = {
      {"full from the start", true, false},
      {"filled while serving", false, false},
      {"2>&1, full from the start", true, true},
      {"2>&1, filled while serving", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_GT(fcntl(out[0], F_SETPIPE_SZ, 4096), 0);
    if (c.fullAtStart) FillPipe(out[1]);
    const pid_t pid = SpawnProgram({}, out[1], c.errorToo ? out[1] : -1);
    ASSERT_GT(pid, 0);
    if (c.fullAtStart) {
      EXPECT_TRUE(WaitFor([&] { return WaitsForSigterm(pid); }));  // the line on starting is due from then on
    } else {
      int port = 0;
      int limit = 0;
      ReadStart(ReadLine(out[0]), port, limit);
      FillPipe(out[1]);
    }
    kill(pid, SIGTERM);
    int status = -1;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(out[0]);
    close(out[1]);
  }
}

// Long URLs of bytes the log escapes (a 15,000-byte URL of 0xFF bytes would make a line of 45 KB) cost the log a
// short line each, and one network no more lines a second than its share; every request is still told or counted.
TEST_F(RankServerTest, LongUrlsMakeShortLines) {
  Start();
  const std::string from = LogTimeNow();
  const std::string url = "/" + std::string(15'000, '\xFF');
  const int requests = 30;
  for (int i = 0; i < requests; ++i) {
    TestTlsClient client(server->Port(), "127.0.9.1");
    ASSERT_TRUE(client.Send("GET " + url + " HTTP/1.0\r\nHost: h\r\n\r\n")) << i;
    EXPECT_TRUE(client.Receive().starts_with("HTTP/1.1 404 ")) << i;
  }
  server->Stop();
  const std::vector<std::string> logged = ReadLines(dir.path() / "server.log");
  const int told = CheckLogForm(logged, from, LogTimeNow(), {"127.0.9.1"});
  const FoldedLines over = Folded(logged, "rankserver: request lines over 10 a second from one network, not written");
  EXPECT_EQ(told + over.total, requests);
  const std::string shown = "/" + [] {
    std::string escaped;
    for (int i = 0; i < 85; ++i) escaped += "%FF";
    return escaped;
  }() + "...+14915bytes";
  EXPECT_GE(std::count_if(logged.begin(), logged.end(),
                          [&](const std::string& line) {
                            return line.find(" GET " + shown + " ") != std::string::npos;
                          }),
            1);
  for (const std::string& line : logged) EXPECT_LE(line.size(), 400u) << line;
}

// Few descriptors: the server, run with a low hard limit, takes in a crowd larger than its slots (the oldest of it
// cut to make room), keeps serving, and does not spin meanwhile: its event loops turn about once for each byte the
// slow clients send, as counted by a library preloaded into it, however fast the machine.
TEST_F(RankServerTest, RunsShortOfDescriptorsWithoutSpinning) {
  PollCount polls((dir.path() / "polls").string());
  int serverPort = 0;
  int limit = 0;
  const pid_t pid = StartProgram({"--workers", "2", "--idle", "600", "--deadline", "600"}, -1, [&] {
    const rlimit descriptors{100, 100};
    setrlimit(RLIMIT_NOFILE, &descriptors);
    polls.PrepareChild(QORM_POLLCOUNT);
  }, serverPort, limit);
  ASSERT_GT(serverPort, 0);
  EXPECT_LE(limit, 100);
  {
    const Sockets crowd =
        ConnectFromEach(limit + 90, 20, serverPort, [](int n) { return LoopbackNetworkAddress(31, n); });
    ASSERT_EQ(std::count(crowd.begin(), crowd.end(), -1), 0);
    Knock(crowd);
    ASSERT_TRUE(WaitFor([&] { return CountClosed(crowd) >= 90; }));
    const Sockets slow = ConnectMany(10, "127.0.5.", 1, serverPort);  // the youngest, one an address: held
    const Drip drip(slow);
    const int roundsBefore = drip.Rounds();
    const unsigned long turnsBefore = polls.Turns();
    ASSERT_TRUE(WaitFor([&] { return drip.Rounds() >= roundsBefore + 3; }));
    const unsigned long turns = polls.Turns() - turnsBefore;
    const int rounds = drip.Rounds() - roundsBefore;
    // A byte to each slow client a round wakes a loop at most once each; the crowd's last cuts may still be closing.
    const unsigned long bound = static_cast<unsigned long>((rounds + 1) * 2 * slow.size() + 4 * crowd.size());
    EXPECT_LE(turns, bound) << rounds << " rounds";
    std::printf("server loop turns %lu over %d rounds of %zu slow clients (bound %lu), %d slots, %zu crowding\n",
                turns, rounds, slow.size(), bound, limit, crowd.size());
    EXPECT_EQ(CountClosed(slow), 0u);
  }
  VXStringList lines;
  EXPECT_EQ(RankGetSongList(connection, &lines), 0) << SslLastError();
  const int status = StopProgram(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(RankServerOptions, RefusesWhatCannotServe) {
  TempDir dir;
  RankHttpsServer::Options options;
  options.store = (dir.path() / "rank.db").string();
  options.listen = "127.0.0.1:0";
  options.certFile = dir.Write("cert.pem", "not a certificate");
  options.keyFile = options.certFile;
  EXPECT_THROW(RankHttpsServer{options}, std::runtime_error);
  const SelfSignedCert cert = MakeSelfSignedCert({"127.0.0.1"});
  options.certFile = dir.Write("cert.pem", cert.certPem);
  options.keyFile = dir.Write("key.pem", MakeSelfSignedCert({"other"}).keyPem);  // not the certificate's key
  EXPECT_THROW(RankHttpsServer{options}, std::runtime_error);
  options.keyFile = dir.Write("key.pem", cert.keyPem);
  options.listen = "no-port";
  EXPECT_THROW(RankHttpsServer{options}, std::runtime_error);
  options.listen = "127.0.0.1:0";
  // Settings that would serve nobody, or turn a limit off unasked (a negative rate read as none).
  const struct {
    const char* what;
    int RankHttpsServer::Options::*field;
    int value;
  } bad[] = {
      {"workers", &RankHttpsServer::Options::workers, 0},
      {"connections", &RankHttpsServer::Options::maxConnections, 0},
      {"per address", &RankHttpsServer::Options::maxPerAddress, 0},
      {"idle time", &RankHttpsServer::Options::ioTimeoutMs, 0},
      {"deadline", &RankHttpsServer::Options::requestTimeoutMs, 0},
      {"stall", &RankHttpsServer::Options::stallMs, 0},
      {"drain", &RankHttpsServer::Options::drainMs, -1},
      {"attempts", &RankHttpsServer::Options::attemptsPerMinute, -1},
      {"registrations", &RankHttpsServer::Options::registrationsPerHour, -1},
      {"registrations in all", &RankHttpsServer::Options::registrationsPerHourInAll, -1},
      {"failures per ID", &RankHttpsServer::Options::failuresPerId, -1},
  };
  for (const auto& b : bad) {
    RankHttpsServer::Options wrong = options;
    wrong.*b.field = b.value;
    EXPECT_THROW(RankHttpsServer{wrong}, std::runtime_error) << b.what;
  }
  options.store = (dir.path() / "missing" / "rank.db").string();
  EXPECT_THROW(RankHttpsServer{options}, std::runtime_error);
}

}  // namespace
