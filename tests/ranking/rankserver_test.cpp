// The ranking server: its store, its replies, and the whole server through the game's own client.
// Label: threads
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/vxstrlist.h"
#include "linelist.h"
#include "platform/fs.h"
#include "ranking/pnetrankmenu.h"
#include "rankload.h"
#include "slowclients.h"
#include "support/tempdir.h"
#include "support/waitfor.h"
#include "tools/rankserver/rankhttps.h"
#include "tools/rankserver/ranklog.h"
#include "tools/rankserver/rankservice.h"
#include "tools/rankserver/rankstore.h"
#include "tools/rankserver/selfcert.h"

namespace {

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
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
  EXPECT_TRUE(store.CheckUser("alice", "alice-pw", false));
  EXPECT_FALSE(store.CheckUser("alice", "bob-pw", true));  // registration never takes over an ID
  EXPECT_FALSE(store.CheckUser("dave", "x", false));
  EXPECT_TRUE(store.CheckUser("dave", "x", true));
  EXPECT_TRUE(store.CheckUser("dave", "x", false));
  EXPECT_FALSE(store.CheckUser("dave", "y", true));
  store.SetUser("dave", "y");
  EXPECT_TRUE(store.CheckUser("dave", "y", false));
  const std::vector<std::string> refused = {"", "a,b", "a b", "a:b", "x\"", "a\x81\x40", std::string(65, 'a')};
  for (const std::string& id : refused) {
    EXPECT_FALSE(store.CheckUser(id, "pw", true)) << id;
    EXPECT_THROW(store.SetUser(id, "pw"), std::runtime_error) << id;
  }
  EXPECT_FALSE(store.CheckUser("erin", "", true));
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
    const RankReply reply = AnswerRank(store, {method, path, body}, open);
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
    return AnswerRank(store, {"POST", kRankUploadPath, UploadRequestBody(u).c_str()}, false, note).body;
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

TEST(RankLogTest, OneReadableLinePerRequest) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1767225845)) +
                  std::chrono::milliseconds(78);
  EXPECT_EQ(RankLogLine({at, "127.0.0.1", "POST", "/a b%\x01\xE3", 200, 12.34, "refused"}),
            "2026-01-01T00:04:05.078Z 127.0.0.1 POST /a%20b%25%01%E3 200 12.3ms refused");
  EXPECT_EQ(RankLogLine({at, "::1", "", "", 0, 0, ""}), "2026-01-01T00:04:05.078Z ::1 - - - 0.0ms");
  // A user ID is the client's text: it cannot forge a line of its own.
  EXPECT_EQ(RankLogLine({at, "::1", "POST", "/p", 200, 1, "refused score 5 of x\n2026 fake 100%"}),
            "2026-01-01T00:04:05.078Z ::1 POST /p 200 1.0ms refused score 5 of x%0A2026 fake 100%25");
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
  EXPECT_EQ(ReadLines(dir.path() / "rank.log.1"), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(ReadLines(path), (std::vector<std::string>{"third"}));
  EXPECT_EQ(std::filesystem::status(path).permissions() & (std::filesystem::perms::others_all |
                                                            std::filesystem::perms::group_write),
            std::filesystem::perms::none);
  std::filesystem::remove(path);
  std::filesystem::create_symlink(dir.path() / "rank.log.1", path);
  EXPECT_FALSE(log.Reopen());
  log.Write("fourth");  // the old file stays in use
  EXPECT_EQ(ReadLines(dir.path() / "rank.log.1"), (std::vector<std::string>{"first", "second"}));
  EXPECT_THROW(RankLog{path.string()}, std::runtime_error);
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
  VXStringList lines;
  EXPECT_EQ(RankGetSongList(connection, &lines), 0);  // other workers still serve
  server->Stop();                                      // cuts the silent connection rather than wait for it
  close(fd);
}

// Eight clients at once, uploading and reading: no request fails and every best score is there at the end.
TEST_F(RankServerTest, ConcurrentClientsLoseNoScore) {
  constexpr int kClients = 8;
  for (int c = 0; c < kClients; ++c) store.SetUser(RankLoadUser(c), kRankLoadPassword);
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
  explicit TestTlsClient(int port)
      : ctx_(SSL_CTX_new(TLS_client_method())), ssl_(SSL_new(ctx_)), fd_(ConnectFrom("127.0.0.1", port)) {
    connected_ = fd_ >= 0 && SSL_set_fd(ssl_, fd_) == 1 && SSL_connect(ssl_) == 1;
  }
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
};

// 200 idle connections and 50 that drip their handshake: they hold slots, no thread, so the game's requests are
// answered beside them; the deadline then ends every one of them, the handshake still going on.
TEST_F(RankServerTest, AnswersBesideIdleAndSlowClientsAndCutsThemAtTheDeadline) {
  options.ioTimeoutMs = 600'000;  // only the whole-connection deadline ends them
  options.requestTimeoutMs = 4'000;
  Start();
  const Sockets idle = ConnectMany(200, "127.0.1.", 10, server->Port());
  const Sockets slow = ConnectMany(50, "127.0.2.", 10, server->Port());
  ASSERT_EQ(std::count(idle.begin(), idle.end(), -1) + std::count(slow.begin(), slow.end(), -1), 0);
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
}

TEST_F(RankServerTest, CapsTheConnectionsFromOneAddress) {
  options.maxPerAddress = 4;
  options.ioTimeoutMs = 600'000;
  options.requestTimeoutMs = 600'000;
  Start();
  const Sockets crowd = ConnectMany(6, "127.0.3.", 6, server->Port());
  ASSERT_TRUE(WaitFor([&] { return CountClosed(crowd) == 2; }));
  VXStringList lines;
  EXPECT_EQ(RankGetSongList(connection, &lines), 0);  // another address is served
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 4; }));
  EXPECT_EQ(CountClosed(crowd), 2u);  // the four let in keep their places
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
    return !logged.empty() && logged.back() == "rankserver: stopping; 1 requests being answered";
  }));
  ASSERT_TRUE(client.Send(body.substr(5)));
  EXPECT_EQ(client.ReceiveBody(), "OK:0\r\n");
  stopper.join();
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

// Descriptors run out: the server, run with a low hard limit, holds what it can (some of them clients in the middle
// of a handshake), does not spin while the rest wait, and serves again once connections close.
TEST_F(RankServerTest, RunsShortOfDescriptorsWithoutSpinning) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const std::string port = "127.0.0.1:0";
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_NOFILE, &limit);
    dup2(out[1], 1);
    const char* argv[] = {QORM_RANKSERVER, "--db", path.c_str(), "serve", "--cert", options.certFile.c_str(),
                          "--key", options.keyFile.c_str(), "--listen", port.c_str(), "--workers", "2",
                          "--idle", "600", "--deadline", "600", nullptr};
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  close(out[1]);
  FILE* said = fdopen(out[0], "r");
  char line[256] = "";
  const bool started = std::fgets(line, sizeof line, said) != nullptr;
  std::fclose(said);
  int serverPort = 0;
  int limit = 0;
  ASSERT_TRUE(started && std::sscanf(line, "rankserver: serving %*s on port %d (%d connections at most", &serverPort,
                                     &limit) == 2)
      << line;
  EXPECT_LE(limit, 100);
  connection.host = ("127.0.0.1:" + std::to_string(serverPort)).c_str();
  const auto cpuSeconds = [pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  };
  {
    const Sockets slow = ConnectMany(10, "127.0.5.", 10, serverPort);  // first, so that they are among those held
    const Drip drip(slow);
    const Sockets crowd = ConnectMany(limit + 100 - 10, "127.0.4.", 20, serverPort);
    ASSERT_EQ(std::count(crowd.begin(), crowd.end(), -1), 0);
    // Over a few seconds with every slot taken and more waiting, a spinning server would burn most of them.
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = cpuSeconds() - cpuBefore;
    EXPECT_LT(cpu, 0.25 * wall) << cpu << " s of CPU in " << wall << " s";
    std::printf("server CPU %.2f s in %.2f s with %d connections held and %zu waiting\n", cpu, wall, limit,
                crowd.size() + slow.size() - static_cast<std::size_t>(limit));
  }
  VXStringList lines;
  EXPECT_EQ(RankGetSongList(connection, &lines), 0) << SslLastError();
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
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
  options.store = (dir.path() / "missing" / "rank.db").string();
  EXPECT_THROW(RankHttpsServer{options}, std::runtime_error);
}

}  // namespace
