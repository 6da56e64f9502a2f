// What the ranking server's tests share: a store with songs and users, the server on it through the game's own
// client, a TLS client that sends whatever a test says, and readers of the server's log.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ranking/pnetrankmenu.h"
#include "slowclients.h"
#include "support/tempdir.h"
#include "tools/rankserver/rankhttps.h"
#include "tools/rankserver/ranklimits.h"
#include "tools/rankserver/ranklog.h"
#include "tools/rankserver/rankservice.h"
#include "tools/rankserver/rankstore.h"
#include "tools/rankserver/selfcert.h"

// The folded lines of one kind in a log: "TIME what: N from A xK, B and M more addresses". Each must carry its time.
struct FoldedLines {
  int lines = 0;
  int total = 0;                         // the Ns added up
  std::map<std::string, int> addresses;  // the addresses named, with their counts added up
};
inline FoldedLines Folded(const std::vector<std::string>& logged, const std::string& what) {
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
inline int CheckLogForm(const std::vector<std::string>& logged, const std::string& from, const std::string& to,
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

inline std::string LogTimeNow() { return RankLogTime(std::chrono::system_clock::now()); }

// Fills a pipe through its write end until it takes no more, leaving the descriptor as blocking as it was; the
// bytes it took.
inline std::size_t FillPipe(int fd) {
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

using Places = std::vector<std::pair<std::string, int>>;
inline Places Ranked(RankStore& store, const std::string& song, int level) {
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

// The server and the game's client together over the loopback.
class RankServerFixture : public RankStoreTest {
protected:
  RankServerFixture() {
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
