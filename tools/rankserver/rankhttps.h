// The ranking server's transport: HTTPS on one listening socket, served by libmicrohttpd's event loops (one per
// worker thread, on poll), each request answered from one of a pool of connections to the store. Every connection
// carries one request and is closed after the reply.
//
// Slow and idle clients cost a connection slot and a little memory, never a thread: a client that has not sent
// its whole request within the deadline (the TLS handshake included) is cut off, so is one that stays silent. The
// connections in all stay below the descriptors the process may open, so that running out of descriptors leaves the
// pending clients waiting in the kernel's queue instead of making the server spin.
//
// Against a crowd of idle or trickling connections: the kernel hands over only connections that have sent something (a
// client that connects and stays silent waits in the kernel for the idle time first), and once the slots are nine
// tenths full connections that have not sent a whole request are cut, down to eight tenths: those doing nothing or slow
// first, then those of an address or a network (an IPv4 /24, an IPv6 /48) over its share (an address keeps
// maxPerAddress, a network an eighth of the slots and never less than an address), then those that have not sent whole
// what a player sends at once (a TLS hello, a request after its handshake, a request's body after its head), then the
// rest; the addresses with the larger share of their connections cut lately (or given up by their clients before a
// whole request; each weighed by what it cost the server) first (see rankcut.h). While there is room every address
// and network is let in, however many connections it holds. So a client that asks at once always finds a slot. Cut
// connections are logged with their addresses, a line a second at most for each reason.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/rankserver/rankcut.h"
#include "tools/rankserver/ranklimits.h"

struct MHD_Connection;
struct MHD_Daemon;
class RankLog;
class RankLogFolder;
class RankStore;

class RankHttpsServer {
public:
  struct Options {
    std::string store;                      // the SQLite file
    std::string certFile;                   // PEM certificate (chain) and private key
    std::string keyFile;
    std::string listen = "127.0.0.1:8443";  // address:port ("[v6]:port"); port 0 takes a free one
    int workers = 8;                        // threads serving connections
    bool registerUnknown = false;           // a new user ID registers with the password of its first upload
    int maxConnections = 1000;              // connections at once, in all
    int maxPerAddress = 32;                 // connections one address keeps when the slots run short (an IPv6
                                            // client: one /64)
    int ioTimeoutMs = 10'000;               // the longest silence of a client
    int requestTimeoutMs = 20'000;          // the longest a connection may take, handshake to reply
    int stallMs = 1'000;                    // the silence after which a connection without a whole request counts
                                            // as stalled when room is made (half of it after its handshake, as
                                            // holding its request back): far above a player's next step
    int drainMs = 5'000;                    // at Stop, the longest the requests already received are waited for
    int attemptsPerMinute = 10;             // password checks from one address: as many at once, then as many a
                                            // minute; 0: no limit
    int registrationsPerHour = 5;           // new user IDs from one address: as many at once, then as many an hour
    int registrationsPerHourInAll = 60;     // new user IDs from all addresses together, the same way
    int failuresPerId = 10;                 // failed password checks of one user ID from all addresses together
                                            // before its checks are held off (RankGuessLimit); 0: no limit
    RankAddressBuckets::Clock limitClock = &std::chrono::steady_clock::now;  // the clock of those limits
    RankLog* log = nullptr;                 // a line per request and the server's complaints; none when null
  };

  // Opens the store, loads the certificate, binds and starts serving. Throws std::runtime_error with the reason.
  explicit RankHttpsServer(const Options& options);
  ~RankHttpsServer();  // Stop()
  RankHttpsServer(const RankHttpsServer&) = delete;
  RankHttpsServer& operator=(const RankHttpsServer&) = delete;

  int Port() const { return port_; }
  // The connections served at once after the descriptor limit was taken into account.
  int ConnectionLimit() const { return connectionLimit_; }
  // For tests: the connections one network (RankNetworkKey) keeps when the slots run short.
  int NetworkShareForTest() const { return networkShare_; }
  // That share for a connection limit and the share of one address: an eighth of the slots, but never below what
  // one address keeps.
  static int NetworkShare(int connectionLimit, int maxPerAddress);
  int OpenConnections();        // connections accepted and not yet closed
  int RequestsBeingAnswered();  // requests whose head arrived, not yet completed
  // Stops listening at once (new clients are refused, those waiting in the kernel's queue dropped) and cuts the
  // connections that have not sent the head of a request, lets the requests already received be answered (for at
  // most drainMs, and the request deadline), then cuts every other connection and waits for the threads. Says so
  // in the log. Safe to call twice.
  void Stop();

  // Raises the process's soft limit of open descriptors to its hard limit; returns the limit now in force.
  static long RaiseDescriptorLimit();

private:
  friend struct RankHttpsCallbacks;
  struct Request;  // what the server keeps of a request being served
  struct Connection {
    int fd;
    std::chrono::steady_clock::time_point start;
    std::string address;  // its RankAddressKey
    std::string network;  // its RankNetworkKey
    std::uint64_t helloBytes = 0;  // of its TLS hello, when known (RankHelloBytes)
    std::optional<std::chrono::steady_clock::time_point> asked;  // when the head of its request came in
    bool whole = false;  // its request has come in whole and is being answered
    bool cut = false;    // shut down by the server, to be closed by its event loop
  };
  std::chrono::steady_clock::time_point Started(MHD_Connection* connection);  // counts the request in
  bool Answer(MHD_Connection* connection, Request& request);
  void Opened(MHD_Connection* connection, int fd);
  void Closed(MHD_Connection* connection);
  void Cut(Connection& connection, std::string_view why);  // with mutex_ held
  void MakeRoom(MHD_Connection* newcomer);                 // with mutex_ held
  void Reap();

  Options options_;
  std::unique_ptr<RankLogFolder> folded_;
  RankAddressBuckets attempts_;
  RankAddressBuckets registrations_;
  RankAddressBuckets registrationsInAll_;
  RankGuessLimit guesses_;
  RankCutStrikes strikes_;  // with mutex_ held
  int listenFd_ = -1;
  int port_ = 0;
  int connectionLimit_ = 0;
  std::string certPem_;
  std::string keyPem_;
  MHD_Daemon* daemon_ = nullptr;

  std::mutex storesMutex_;
  std::vector<std::unique_ptr<RankStore>> stores_;  // free connections to the store

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<MHD_Connection*, Connection> connections_;
  int networkShare_ = 0;
  int live_ = 0;       // connections in the table not cut
  int answering_ = 0;  // requests received and not yet completed
  bool stopping_ = false;
  bool reaped_ = false;  // the reaper may end
  std::thread reaper_;
};
