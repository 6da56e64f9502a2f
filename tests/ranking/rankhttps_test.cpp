// The ranking server over the loopback, in the test's process: the game's requests through its own client, the
// limits through it, crowds of idle, slow and trickling connections, the stop, and the log as clients shape it.
// Label: threads
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/vxstrlist.h"
#include "linelist.h"
#include "platform/fs.h"
#include "rankload.h"
#include "rankserverfixture.h"
#include "support/waitfor.h"

namespace {

class RankServerTest : public RankServerFixture {};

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
  // What is lost is the question, not how long it takes: a starved machine (two cores beside busy loops) held a
  // request past the client's 15 s and failed it.
  options.ioTimeoutMs = options.requestTimeoutMs = 600'000;
  connection.ssl.ioTimeoutMs = connection.ssl.totalTimeoutMs = 600'000;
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

// Sixteen guesses at an ID from a crowd of addresses, sent at once at the end of its hold: one is checked, the
// others are answered 429 before their passwords are looked at, however they interleave (the limit's clock stands
// still after, so the hold the checked one brings never ends). The owner still gets through from its address. This
// is the server's whole path for guesses that meet, a worker for each: the replies and the owner.
// Whether the guesses are inside the server at once is up to its threads, so a check under way that reserved
// nothing fails here only when they are; RankGuessReservation.* catch that every time, on a stepped clock.
class RankGuessServerTest : public RankServerTest {};
TEST_F(RankGuessServerTest, ChecksOneOfTheGuessesSentTogether) {
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::time_point> now{Clock::time_point{}};
  constexpr int kGuesses = 16;
  options.failuresPerId = 1;
  options.limitClock = [&] { return now.load(); };
  options.workers = kGuesses;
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
  // As the clients see it: the server counts a connection out before it closes its socket.
  EXPECT_TRUE(WaitFor([&] { return CountClosed(idle) == idle.size() && CountClosed(slow) == slow.size(); }))
      << CountClosed(idle) << " of " << idle.size() << " idle, " << CountClosed(slow) << " of " << slow.size()
      << " slow closed";
  EXPECT_EQ(Ranked(store, "QM02", 0), (Places{{"honest", 1234}}));
  server->Stop();
  const FoldedLines cut = Folded(ReadLines(dir.path() / "server.log"), "rankserver: cut connections at the deadline");
  EXPECT_EQ(cut.total, 250);
  for (const auto& [address, count] : cut.addresses) {
    EXPECT_TRUE(address.starts_with("127.30.") || address.starts_with("127.0.2.")) << address;
  }
}

// While there is room an address and a network hold more than their shares (four and five of 40 here): a crowd of
// two addresses, eight connections each, in one network, is let in after others, and its neighbours in that network
// are served. Once the slots are nearly full the network gives up first what it holds over its share, though the
// others are older (by age alone they would go first), and no other network loses a connection; the cuts are logged
// with the crowd's addresses.
TEST_F(RankServerTest, ServesACrowdsNeighboursWithRoomAndCutsItsNetworkFirstWhenFull) {
  options.maxConnections = 40;  // cut from 37 on, down to 32
  options.maxPerAddress = 4;
  options.ioTimeoutMs = 600'000;
  options.requestTimeoutMs = 600'000;
  options.stallMs = 600'000;
  Start();
  ASSERT_EQ(server->NetworkShareForTest(), 5);
  // Others first, each from a network of its own.
  const auto other = [](int n) { return LoopbackNetworkAddress(40, n); };
  const Sockets others = ConnectFromEach(13, 1, server->Port(), other);
  Knock(others);
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 13; }));
  const Sockets crowd =
      ConnectFromEach(16, 8, server->Port(), [](int n) { return "127.0.5." + std::to_string(1 + n); });
  Knock(crowd);
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 29; }));
  VXStringList lines;
  for (const char* neighbour : {"127.0.5.3", "127.0.5.200"}) {
    TestTlsClient client(server->Port(), neighbour);
    ASSERT_TRUE(client.Send(std::string("GET ") + kRankSongListPath + " HTTP/1.0\r\n\r\n")) << neighbour;
    EXPECT_NE(client.ReceiveBody().find("QM03"), std::string::npos) << neighbour;
  }
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 29; }));
  EXPECT_EQ(CountClosed(crowd), 0u);
  // More others fill the slots: the eighth brings the cut.
  const Sockets more = ConnectFromEach(8, 1, server->Port(), [&](int n) { return other(13 + n); });
  Knock(more);
  ASSERT_TRUE(WaitFor([&] { return CountClosed(crowd) == 5; }));
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 32; }));
  EXPECT_EQ(CountClosed(others) + CountClosed(more), 0u);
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

// A connection its client gives up before a whole request weighs on its address by what it cost the server: an
// address whose clients had twenty hellos answered and gave them up goes first at the cut, though others came before
// its connections; one whose clients gave up twenty connections at once (holding their slots for next to nothing
// against a stall of ten minutes) keeps its connections, and the oldest others go. One the server ended itself
// weighs nothing: an address whose twenty handshakes the server refused (bytes that are no TLS), its client closing
// only once the server had, keeps its connections too.
TEST_F(RankServerTest, CutsFirstAnAddressThatGaveUpItsOwnConnections) {
  options.maxConnections = 40;  // cut from 37 on, down to 32
  options.maxPerAddress = 40;   // no share held over
  options.ioTimeoutMs = 600'000;
  options.requestTimeoutMs = 600'000;
  options.stallMs = 600'000;
  const std::string giver = "127.0.6.1";
  const auto atOnce = [&] {
    const Sockets once = ConnectFromEach(1, 1, server->Port(), [&](int) { return giver; });
    Knock(once);
    EXPECT_TRUE(WaitFor([&] { return server->OpenConnections() == 1; }));  // handed over
  };
  const auto answered = [&] {
    const TestTlsClient client(server->Port(), giver, false);
    EXPECT_TRUE(client.SentHelloAndWasAnswered());
  };
  const auto refused = [&] {
    const Sockets once = ConnectFromEach(1, 1, server->Port(), [&](int) { return giver; });
    send(once[0], "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL);
    char said[256];  // the server's alert, then its end
    EXPECT_TRUE(WaitFor([&] { return recv(once[0], said, sizeof said, MSG_DONTWAIT) == 0; }));
    EXPECT_TRUE(WaitFor([&] { return server->OpenConnections() == 0; }));  // and counted out
  };
  const struct {
    const char* name;
    std::function<void()> giveUp;  // one connection from the giver, ended
    std::size_t lateCut;
  } cases[] = {{"answered, then given up", answered, 5}, {"given up at once", atOnce, 0},
               {"refused by the server", refused, 0}};
  for (const auto& c : cases) {
    server.reset();
    Start();
    for (int i = 0; i < 20; ++i) c.giveUp();
    ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 0; })) << c.name;
    const Sockets others =
        ConnectFromEach(20, 1, server->Port(), [](int n) { return LoopbackNetworkAddress(40, n); });
    Knock(others);
    ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 20; })) << c.name;
    const Sockets late = ConnectFromEach(17, 17, server->Port(), [&](int) { return giver; });  // the 17th: the cut
    Knock(late);
    // The server counts a connection out before it closes its socket: the closes are waited for as the clients see
    // them.
    ASSERT_TRUE(WaitFor([&] { return CountClosed(others) + CountClosed(late) >= 5; })) << c.name;
    ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 32; })) << c.name;
    EXPECT_EQ(CountClosed(late), c.lateCut) << c.name;
    EXPECT_EQ(CountClosed(others), 5 - c.lateCut) << c.name;
  }
}

// A connection the server cuts weighs on its address by what it cost the server, as a give-up does: an address five of
// whose six knocks were cut young (their hellos never answered, their slots held for next to nothing against a stall
// of ten minutes), behind players further on, keeps its later connections at the next cut, and the oldest others go.
TEST_F(RankServerTest, WeighsAConnectionCutYoungByWhatItCost) {
  options.maxConnections = 40;  // cut from 37 on, down to 32
  options.maxPerAddress = 40;   // no share held over
  options.ioTimeoutMs = 600'000;
  options.requestTimeoutMs = 600'000;
  options.stallMs = 600'000;
  Start();
  const std::string knocker = "127.0.6.1";
  {
    std::vector<std::unique_ptr<TestTlsClient>> players;
    for (int i = 0; i < 31; ++i) {
      players.push_back(std::make_unique<TestTlsClient>(server->Port(), "127.0.7.1", false));
      ASSERT_TRUE(players.back()->SentHelloAndWasAnswered()) << i;
    }
    const Sockets knocks = ConnectFromEach(6, 6, server->Port(), [&](int) { return knocker; });  // the 6th: the cut
    Knock(knocks);
    ASSERT_TRUE(WaitFor([&] { return CountClosed(knocks) == 5; }));
    ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 32; }));
  }
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 0; }));
  const Sockets others = ConnectFromEach(20, 1, server->Port(), [](int n) { return LoopbackNetworkAddress(40, n); });
  Knock(others);
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 20; }));
  const Sockets late = ConnectFromEach(17, 17, server->Port(), [&](int) { return knocker; });  // the 17th: the cut
  Knock(late);
  ASSERT_TRUE(WaitFor([&] { return CountClosed(others) + CountClosed(late) >= 5; }));
  ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 32; }));
  EXPECT_EQ(CountClosed(late), 0u);
  EXPECT_EQ(CountClosed(others), 5u);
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

}  // namespace
