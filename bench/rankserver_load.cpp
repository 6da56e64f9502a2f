// Load on the ranking server over the loopback: clients (default 8) uploading and reading at once for a fixed time
// (default 10 s) through the game's own client, each request a new TLS connection, first on a quiet server, then
// beside IDLE idle connections (default 200, each having sent a byte of a handshake) and SLOW clients dripping a
// TLS handshake a byte a second (default 50), on a server whose timeouts never end them. Between the two, the CPU
// the process uses while only the idle and slow clients are connected.
//
// Then the idle flood, on a server with the default timeouts: FLOOD connections (default 5,000) from ADDRESSES
// loopback addresses (default 100, so above the share of each; each in a network of its own, 127.9.0.1, 127.9.1.1
// on, up to 60,000), kept open (each one the server closes is connected again at once), first silent (they wait in
// the kernel, then are handed over; the load starts after 20 s, when they are), then each having sent a byte of a
// handshake (handed over at once). The honest clients must keep all their requests and a p99 within 2 s.
//
// Then the crowds, against the server program itself (a process of its own, on the first core this one may use, the
// clients on the others) with its defaults: CROWD TLS connections (default 1,000) that send the head of a request a
// byte every 0.05, 0.2 or 0.5 s and never end it, each one the server closes connected again at once, from 40 addresses
// and from 1,000, each address in a network of its own or all in a few; then CROWD connections from 10,000 addresses in
// 200 networks that drip a TLS hello a byte every 30 ms and never finish it, each new one from the next address, young
// (each closing itself after 250 ms and connecting again at once) or held on until the server closes them; then CROWD
// TLS connections from 10,000 addresses in 200 networks that send the whole head of an upload with a 4 KiB body at once
// after their handshakes, then the body a byte every 0.5 s, each closing itself after 2.8 s and connecting again at
// once from the next address, started 5 s before the players as every crowd is, and again arriving as they start (none
// of its addresses cut yet). Beside each, PLAYERS players (default 32) whose round trip is 100 ms and as many whose
// round trip is 300 ms (through relays that hold every byte half of it each way, from 16 addresses in 8 networks each),
// which must have 99.9 % of their requests answered; and as many at 100 ms behind 16 of the crowd's own addresses (one
// NAT with it) and in the crowd's networks (its neighbours), measured without a goal. Then, beside the crowd trickling
// heads from 1,000 addresses at 0.2 s, connections from one address in each of the players' networks (as from behind
// NATs the players share): 150 a second given up by their clients at 100 ms after 100 bytes of a hello, the players
// at both round trips behind those addresses held to the goal; then 150 dripping hellos held on until the server
// cuts them, measured without a goal. Last, a crowd that does what a player does, 3/10 of CROWD connections from 140
// addresses of one network, each a whole handshake, a 0.9 s pause, a whole request for the song list and its reply
// read, then the next at once, beside 8/10 of CROWD held hello drippers from 10,000 addresses in 200 networks of their
// own; the players in the crowd's network, at a 300 ms round trip, must have 99 % of their requests answered, and
// 95 % with a busy loop beside the server on its core; so must as many players there that pause 0.3 s between their
// handshakes and their requests, as the crowd does but for less, at a 150 ms round trip.
// `rankserver_load crowd [CROWD [PLAYERS [SECONDS]]]` runs only the crowds (SECONDS default 20), `rankserver_load
// hellos [...]` only those dripping hellos, `rankserver_load bodies [...]` only those dripping bodies,
// `rankserver_load shared [...]` only those beside connections from the players' own addresses, `rankserver_load
// players [...]` only the player-like ones. The crowds are served by the server program QORM_RANKSERVER names (else
// this build's); with QORM_RANKSERVER_BEFORE naming another (the commit before a change), every crowd's row runs with
// that one first and then with this one, in turn.
//
// Prints the rates, latencies and success with the cores and the load, and fails when a request failed, a best
// score is missing, or a flood's p99 is over its goal. The process's descriptor limit is raised to its hard limit.
//   rankserver_load [CLIENTS [SECONDS [IDLE [SLOW [FLOOD [ADDRESSES [CROWD [PLAYERS]]]]]]]]
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include "bench/cores.h"
#include "ranking/linelist.h"
#include "ranking/playerlike.h"
#include "ranking/rankload.h"
#include "ranking/relay.h"
#include "ranking/slowclients.h"
#include "support/tempdir.h"
#include "tools/rankserver/rankhttps.h"
#include "tools/rankserver/ranklog.h"
#include "tools/rankserver/rankstore.h"
#include "tools/rankserver/selfcert.h"

namespace {

namespace fs = std::filesystem;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

// The load's users, with no best score left from an earlier run.
void ResetUsers(RankStore& store, int first, int count) {
  for (int c = first; c < first + count; ++c) {
    store.RemoveUser(RankLoadUser(c));
    store.SetUser(RankLoadUser(c), kRankLoadPassword);
  }
}

// The best scores the load's clients uploaded that the store does not hold.
int LostBests(RankStore& store, const RankLoadResult& result) {
  int lost = 0;
  for (const auto& [key, best] : result.bests) {
    const auto& [user, song, level] = key;
    int stored = -1;
    for (const RankStore::Place& p : store.Ranking(song, level, 1'000'000)) {
      if (p.user == user) stored = p.score;
    }
    if (stored != best) ++lost;
  }
  return lost;
}

double Answered(const RankLoadResult& result) {
  return result.requests > 0 ? 100.0 * (result.requests - result.failures) / result.requests : 0;
}

// Runs the load and reports it; false when a request failed, a best score is missing from the store, or the p99 is
// above p99GoalMs (0: none).
bool Report(const std::string& beside, const TRankingConnection& connection, RankStore& store,
            const std::vector<std::string>& songs, int clients, double seconds, double p99GoalMs = 0) {
  ResetUsers(store, 0, clients);
  RankLoadResult result = RunRankLoad(connection, songs, clients, 0, seconds);
  const int lost = LostBests(store, result);
  const double p99 = result.PercentileMs(99);
  std::printf("%-34s %d clients, %.1f s, %d of %u cores, load %s: %d requests, %.0f per second, %.2f %% answered; "
              "latency p50 %.1f ms, p99 %.1f ms%s, max %.1f ms; %d failed, %d best scores missing\n",
              beside.c_str(), clients, result.seconds, bench::AllowedCores(), std::thread::hardware_concurrency(),
              LoadAverage().c_str(), result.requests, result.PerSecond(), Answered(result), result.PercentileMs(50),
              p99, p99GoalMs > 0 ? (" (goal " + std::to_string(static_cast<int>(p99GoalMs)) + " ms)").c_str() : "",
              result.PercentileMs(100), result.failures, lost);
  std::fflush(stdout);
  return result.failures == 0 && lost == 0 && (p99GoalMs <= 0 || p99 <= p99GoalMs);
}

void Wait(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The honest load beside a flood kept up for its whole length, with the process's CPU meanwhile.
bool ReportBesideFlood(const std::string& kind, bool knock, double warmUp, RankHttpsServer& server,
                       const TRankingConnection& connection, RankStore& store, const std::vector<std::string>& songs,
                       int clients, double seconds, int floodCount, int addresses, int firstNetwork) {
  const Flood flood(floodCount, firstNetwork, addresses, server.Port(), knock);
  Wait(warmUp);
  const double cpuBefore = CpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  const int reconnectedBefore = flood.Reconnected();
  const std::string beside = "beside " + std::to_string(floodCount) + " " + kind + ":";
  const bool ok = Report(beside, connection, store, songs, clients, seconds, 2000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const double cpu = CpuSeconds() - cpuBefore;
  const int reconnected = flood.Reconnected() - reconnectedBefore;
  std::printf("  the flood meanwhile: %d connections closed by the server and opened again (%.0f a second), %d "
              "connects failed, %d held by the server at the end; process CPU %.2f s in %.1f s = %.0f %% of a "
              "core\n",
              reconnected, reconnected / wall, flood.Failed(), server.OpenConnections(), cpu, wall, 100 * cpu / wall);
  std::fflush(stdout);
  return ok;
}


// The server program `program` on a store, serving on a free port of 127.0.0.1 with its defaults (password checks
// unlimited: the players share few addresses), in a process of its own pinned to `cores`; stopped with SIGTERM.
class ServerProgram {
public:
  ServerProgram(const std::string& program, const std::string& store, const std::string& cert, const std::string& key,
                const std::string& log, const cpu_set_t& cores) {
    std::vector<std::string> args = {program, "--db", store, "serve", "--cert", cert, "--key", key,
                                     "--listen", "127.0.0.1:0", "--attempts", "0", "--log", log};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ == 0) {
      sched_setaffinity(0, sizeof cores, &cores);
      dup2(out[1], 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    said_ = fdopen(out[0], "r");
    char line[256] = "";
    const char* port = std::fgets(line, sizeof line, said_) != nullptr ? std::strstr(line, " on port ") : nullptr;
    port_ = port != nullptr ? std::atoi(port + 9) : 0;
    if (port_ == 0) throw std::runtime_error(std::string("the server did not start: ") + line);
  }
  ~ServerProgram() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::fclose(said_);
  }
  ServerProgram(const ServerProgram&) = delete;
  ServerProgram& operator=(const ServerProgram&) = delete;

  int Port() const { return port_; }
  // The CPU the process has used (user and system), from /proc.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int at = 3; at <= 15 && fields >> field; ++at) {  // utime and stime are the 14th and 15th
      if (at >= 14) ticks += std::atol(field.c_str());
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

private:
  pid_t pid_ = -1;
  FILE* said_ = nullptr;
  int port_ = 0;
};

// What a crowd beside the players sends: TLS connections trickling request heads, connections dripping TLS hellos,
// TLS connections sending whole upload heads and dripping their bodies, or TLS connections doing what a player does
// (PlayerLikeCrowd).
enum class CrowdSends { kHeads, kHellos, kBodies, kPlayerLike };

// A player-like crowd's row: its pause between handshake and request (msPerByte stands unused), its size, held hello
// drippers beside it in networks of their own (a byte every 30 ms), a busy loop beside the server on its core, and
// the share of the requests of the players in the crowd's networks that must be answered (0: none).
struct PlayerLikeRow {
  int pauseMs = 0;
  int perMille = 0;            // the crowd's connections, of CROWD
  int heldHellosPerMille = 0;  // the hello drippers', of CROWD
  bool busyServerCore = false;
  double neighboursGoal = 0;
  int neighboursRoundTripMs = 100;
};

// What comes from the players' own addresses beside a crowd elsewhere, as from behind one NAT with them: nothing,
// connections their clients give up (150 a second, each sending a TLS hello's first 100 bytes, a byte a millisecond,
// and closed by its client at 100 ms), or 150 connections dripping hellos a byte every 30 ms, each held on until the
// server cuts it and connected again at once.
enum class Shared { kNothing, kGiveUps, kHeldHellos };

struct CrowdKind {
  const char* name;
  CrowdSends sends;
  int addresses;
  int networks;  // the addresses are spread over as many /24s in turn
  int msPerByte;
  int lifeMs = 0;  // hellos and bodies: each connection closes itself after that (0: holds on)
  bool arrives = false;  // it comes as the players start (none of its addresses cut yet), not 5 s before them
  Shared shared = Shared::kNothing;  // what comes beside it from the players' own addresses
  PlayerLikeRow playerLike{};
  // The crowd's n-th address: 127.100.0.1, 127.100.1.1, ... in its networks, then .2 in each, and so on.
  std::string Address(int n) const {
    const int network = n % networks;
    return "127." + std::to_string(100 + network / 256) + "." + std::to_string(network % 256) + "." +
           std::to_string(1 + n / networks);
  }
};

// The address `host` in the /24 of `address`.
std::string InNetworkOf(const std::string& address, int host) {
  return address.substr(0, address.rfind('.')) + "." + std::to_string(host);
}

// Players at one round trip through a relay from its sources, users firstClient on; `goal`: the share of their
// requests that must be answered, in per cent (0: none).
struct Players {
  std::string who;
  int roundTripMs;
  int firstClient;
  std::vector<std::string> sources;
  double goal;
};

// 16 addresses under a two-part prefix, in 8 networks.
std::vector<std::string> PlayerSources(const std::string& prefix) {
  std::vector<std::string> sources;
  for (int n = 0; n < 16; ++n) sources.push_back(LoopbackAddress(prefix, n * 125));
  return sources;
}

// The players' own addresses that something else comes from too: one in each of their networks at 100 ms.
std::vector<std::string> SharedSources() {
  std::vector<std::string> sources = PlayerSources("127.60.");
  for (std::size_t n = 0; n < sources.size() / 2; ++n) sources[n] = sources[2 * n];
  sources.resize(sources.size() / 2);
  return sources;
}

// The players of each round trip, and players behind the crowd's first addresses (one NAT with it) and beside
// them in its networks (neighbours). When something comes from the players' own addresses, those of each round trip
// come from those addresses, held to the goal only beside connections their clients give up.
std::vector<Players> PlayerGroups(const CrowdKind& kind) {
  std::vector<std::string> behind;
  std::vector<std::string> beside;
  for (int n = 0; n < 16 && n < kind.addresses; ++n) {
    behind.push_back(kind.Address(n));
    beside.push_back(InNetworkOf(kind.Address(n % kind.networks), 251 - n / kind.networks));
  }
  std::vector<Players> groups = {{"", 100, 1000, PlayerSources("127.60."), 99.9},
                                 {"", 300, 2000, PlayerSources("127.61."), 99.9},
                                 {" behind the crowd's addresses", 100, 3000, behind, 0},
                                 {" in the crowd's networks", kind.playerLike.neighboursRoundTripMs, 4000, beside,
                                  kind.playerLike.neighboursGoal}};
  if (kind.shared == Shared::kNothing) return groups;
  for (std::size_t g = 0; g < 2; ++g) {
    groups[g].who = " behind the shared addresses";
    groups[g].sources = SharedSources();
    groups[g].goal = kind.shared == Shared::kGiveUps ? 99.9 : 0;
  }
  return groups;
}

// What comes from the players' own addresses beside a crowd.
class SharedCrowd {
public:
  // The give-ups: 15 at once, each living 100 ms, a byte of a hello every millisecond.
  SharedCrowd(Shared shared, int port) {
    using std::chrono::milliseconds;
    if (shared == Shared::kGiveUps) {
      hellos_ = std::make_unique<HelloDrip>(SharedSources(), 15, port, milliseconds(1), milliseconds(100));
    } else if (shared == Shared::kHeldHellos) {
      hellos_ = std::make_unique<HelloDrip>(SharedSources(), 150, port, milliseconds(30), milliseconds(0));
    }
    giveUps_ = shared == Shared::kGiveUps;
  }
  // What it did since `openedBefore` and `cutBefore` (as Opened and ClosedByServer said then), for the report.
  std::string Said(int openedBefore, int cutBefore, double seconds) const {
    if (!hellos_) return "";
    char text[256];
    std::snprintf(text, sizeof text,
                  "; from the players' own %zu addresses, %s: %.0f connections a second, %d closed by the server",
                  SharedSources().size(),
                  giveUps_ ? "150 a second giving up at 100 ms" : "150 dripping hellos held on",
                  (Opened() - openedBefore) / seconds, ClosedByServer() - cutBefore);
    return text;
  }
  int Opened() const { return hellos_ ? hellos_->Opened() : 0; }
  int ClosedByServer() const { return hellos_ ? hellos_->CutByServer() : 0; }

private:
  std::unique_ptr<HelloDrip> hellos_;
  bool giveUps_ = false;
};

// A player-like crowd from its sources, with the held hello drippers beside it from 10,000 addresses in 200
// networks of their own (127.120.0.1, 127.120.1.1, ...).
struct PlayerLikeBeside {
  PlayerLikeBeside(const PlayerLikeRow& row, const std::vector<std::string>& sources, int count, int port)
      : crowd(sources, count * row.perMille / 1000, port, std::chrono::milliseconds(row.pauseMs)),
        hellos(HeldHelloSources(), count * row.heldHellosPerMille / 1000, port, std::chrono::milliseconds(30),
               std::chrono::milliseconds(0)) {}
  static std::vector<std::string> HeldHelloSources() {
    std::vector<std::string> sources;
    for (int n = 0; n < 10'000; ++n) {
      sources.push_back("127.120." + std::to_string(n % 200) + "." + std::to_string(1 + n / 200));
    }
    return sources;
  }
  std::string Said(const CrowdKind& kind, int count) const {
    const PlayerLikeRow& row = kind.playerLike;
    char text[320];
    std::snprintf(text, sizeof text,
                  "%d doing what a player does (%s, a whole handshake, a %.1f s pause, a whole request, its reply "
                  "read; %d answered, %d closed by the server before a reply) and %d held hello drippers "
                  "elsewhere%s",
                  count * row.perMille / 1000, kind.name, row.pauseMs / 1000.0, crowd.Answered(), crowd.Closed(),
                  count * row.heldHellosPerMille / 1000,
                  row.busyServerCore ? ", a busy loop on the server's core" : "");
    return text;
  }
  PlayerLikeCrowd crowd;
  HelloDrip hellos;
};

// Players in a player-like crowd's network that pause between their handshakes and their requests as the crowd
// does, but for less, through a relay: as many as a group of players, from 16 addresses of the crowd's first network
// below its neighbours', held to the neighbours' goal.
struct PausingPlayers {
  static constexpr int kPauseMs = 300;
  static constexpr int kRoundTripMs = 150;
  PausingPlayers(const CrowdKind& kind, int count, int port)
      : relay(port, Sources(kind), std::chrono::milliseconds(kRoundTripMs)),
        players({"127.0.0.1"}, count, relay.Port(), std::chrono::milliseconds(kPauseMs)) {}
  static std::vector<std::string> Sources(const CrowdKind& kind) {
    std::vector<std::string> sources;
    for (int n = 0; n < 16; ++n) sources.push_back(InNetworkOf(kind.Address(0), 231 - n));
    return sources;
  }
  Relay relay;
  PlayerLikeCrowd players;
};

// The crowd itself, kept up while it lives.
class Crowd {
public:
  Crowd(const CrowdKind& kind, int count, int port) : kind_(kind) {
    std::vector<std::string> sources;
    for (int a = 0; a < kind.addresses; ++a) sources.push_back(kind.Address(a));
    const std::chrono::milliseconds interval(kind.msPerByte);
    const std::chrono::milliseconds life(kind.lifeMs);
    if (kind.sends == CrowdSends::kPlayerLike) {
      playerLike_ = std::make_unique<PlayerLikeBeside>(kind.playerLike, sources, count, port);
    } else if (kind.sends == CrowdSends::kHellos) {
      hellos_ = std::make_unique<HelloDrip>(sources, count, port, interval, life);
    } else {
      trickle_ = std::make_unique<Trickle>(sources, count, port, interval, true,
                                           Trickle::Bodies{kind.sends == CrowdSends::kBodies, life});
    }
  }
  int ClosedByServer() const {
    if (playerLike_) return playerLike_->crowd.Closed();
    return hellos_ ? hellos_->CutByServer() : trickle_->Closed();
  }
  int Opened() const {
    if (playerLike_) return playerLike_->crowd.Opened();
    return hellos_ ? hellos_->Opened() : trickle_->Opened();
  }
  std::string Said(int crowd) const {
    if (playerLike_) return playerLike_->Said(kind_, crowd);
    const std::string life = kind_.lifeMs > 0 ? "each closing itself after " + std::to_string(kind_.lifeMs) + " ms"
                                              : "each held on";
    static constexpr const char* kWhat[] = {"trickling heads", "dripping hellos", "whole heads dripping bodies"};
    char text[256];
    std::snprintf(text, sizeof text, "%d %s (%s, a byte every %.3f s, %s", crowd,
                  kWhat[static_cast<int>(kind_.sends)], kind_.name, kind_.msPerByte / 1000.0, life.c_str());
    std::string said = text;
    if (trickle_) said += "; " + std::to_string(trickle_->Trickling()) + " past their handshakes";
    return said + ")";
  }

private:
  const CrowdKind kind_;
  std::unique_ptr<Trickle> trickle_;
  std::unique_ptr<HelloDrip> hellos_;
  std::unique_ptr<PlayerLikeBeside> playerLike_;
};

// A loop that never sleeps, on the cores given, while it lives: a server short of CPU.
class BusyLoop {
public:
  explicit BusyLoop(const cpu_set_t& cores) : pid_(fork()) {
    if (pid_ != 0) return;
    sched_setaffinity(0, sizeof cores, &cores);
    volatile unsigned spins = 0;
    for (;;) spins = spins + 1;
  }
  ~BusyLoop() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  BusyLoop(const BusyLoop&) = delete;
  BusyLoop& operator=(const BusyLoop&) = delete;

private:
  pid_t pid_;
};

// A server program to measure: its path, and what its rows are headed with.
struct ServerBuild {
  std::string path;
  std::string label;
};

// The server program QORM_RANKSERVER names (else this build's), and before it the one QORM_RANKSERVER_BEFORE names
// (the commit before a change), each row run with one and then the other.
std::vector<ServerBuild> ServerBuilds() {
  const char* chosen = std::getenv("QORM_RANKSERVER");
  const char* before = std::getenv("QORM_RANKSERVER_BEFORE");
  const std::string path = chosen != nullptr && *chosen != '\0' ? chosen : QORM_RANKSERVER;
  if (before == nullptr || *before == '\0') return {{path, ""}};
  return {{before, "[before: " + std::string(before) + "] "}, {path, "[after: " + path + "] "}};
}

// The players beside a crowd, every group at once, on a server program of its own; false when fewer of a group's
// requests were answered than its goal or a best score is missing, in a group held to a goal. (A best score counts as
// missing too when every upload of it failed.)
bool ReportBesideCrowd(const CrowdKind& kind, int crowd, int players, double seconds, const fs::path& dir,
                       const ServerBuild& program, const cpu_set_t& serverCores, RankStore& store,
                       const std::vector<std::string>& songs) {
  const ServerProgram server(program.path, (dir / "rank.db").string(), (dir / "cert.pem").string(),
                             (dir / "key.pem").string(), (dir / "crowd.log").string(), serverCores);
  std::optional<BusyLoop> busy;
  if (kind.playerLike.busyServerCore) busy.emplace(serverCores);
  const SharedCrowd shared(kind.shared, server.Port());
  std::optional<Crowd> people;
  if (!kind.arrives) {
    people.emplace(kind, crowd, server.Port());
    Wait(5);  // the crowd's handshakes
  }
  const std::vector<Players> groups = PlayerGroups(kind);
  std::vector<std::unique_ptr<Relay>> relays;
  std::vector<std::future<RankLoadResult>> runs;
  const double serverBefore = server.CpuSeconds();
  const int closedBefore = people ? people->ClosedByServer() : 0;
  const int openedBefore = people ? people->Opened() : 0;
  const int sharedOpenedBefore = shared.Opened();
  const int sharedCutBefore = shared.ClosedByServer();
  const auto wallBefore = std::chrono::steady_clock::now();
  for (const Players& group : groups) {
    ResetUsers(store, group.firstClient, players);
    relays.push_back(std::make_unique<Relay>(server.Port(), group.sources,
                                             std::chrono::milliseconds(group.roundTripMs)));
    TRankingConnection connection;
    connection.ssl.caFile = (dir / "cert.pem").string();
    connection.host = ("127.0.0.1:" + std::to_string(relays.back()->Port())).c_str();
    runs.push_back(std::async(std::launch::async, [&songs, connection, players, seconds, first = group.firstClient] {
      return RunRankLoad(connection, songs, players, 0, seconds, first);
    }));
  }
  std::optional<PausingPlayers> pausing;
  if (kind.sends == CrowdSends::kPlayerLike) pausing.emplace(kind, players, server.Port());
  if (!people) people.emplace(kind, crowd, server.Port());  // it comes while the players play
  std::vector<RankLoadResult> results;
  for (auto& run : runs) results.push_back(run.get());
  const int pausingAnswered = pausing ? pausing->players.Answered() : 0;
  const int pausingAsked = pausing ? pausingAnswered + pausing->players.Closed() : 0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const double serverCpu = server.CpuSeconds() - serverBefore;
  std::printf("%sbeside %s, load %s: the server's CPU %.0f %% of a core; %d of the crowd closed by the server "
              "meanwhile",
              program.label.c_str(), people->Said(crowd).c_str(), LoadAverage().c_str(), 100 * serverCpu / wall,
              people->ClosedByServer() - closedBefore);
  std::printf(", %.0f connections a second%s%s", (people->Opened() - openedBefore) / wall,
              kind.arrives ? ", arriving as the players started" : "",
              shared.Said(sharedOpenedBefore, sharedCutBefore, wall).c_str());
  std::printf("\n");
  bool ok = true;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    RankLoadResult& r = results[g];
    const int lost = LostBests(store, r);
    const bool held = groups[g].goal > 0;
    const bool met = Answered(r) >= groups[g].goal && lost == 0;
    char goal[32] = "";
    if (held) std::snprintf(goal, sizeof goal, ", goal %g %%", groups[g].goal);
    std::printf("  %d players%s, round trip %d ms: %d of %d answered (%.2f %%%s), latency p50 %.0f ms, "
                "p99 %.0f ms, max %.0f ms; %d best scores missing%s\n",
                players, groups[g].who.c_str(), groups[g].roundTripMs, r.requests - r.failures, r.requests,
                Answered(r), goal, r.PercentileMs(50), r.PercentileMs(99), r.PercentileMs(100), lost,
                met || !held ? "" : "  <- FAILED");
    for (const auto& [why, count] : r.failedWhy) {
      std::printf("    %d failed: %s\n", count, why.empty() ? "the reply refused" : why.c_str());
    }
    ok = ok && (met || !held);
  }
  if (pausing) {
    const double goal = kind.playerLike.neighboursGoal;
    const double answered = pausingAsked > 0 ? 100.0 * pausingAnswered / pausingAsked : 0;
    std::printf("  %d players in the crowd's network pausing %.1f s after their handshakes, round trip %d ms: %d of "
                "%d answered (%.2f %%, goal %g %%)%s\n",
                players, PausingPlayers::kPauseMs / 1000.0, PausingPlayers::kRoundTripMs, pausingAnswered,
                pausingAsked, answered, goal, answered >= goal ? "" : "  <- FAILED");
    ok = ok && answered >= goal;
  }
  std::fflush(stdout);
  return ok;
}

// The crowd phases; the server program on the first core this process may use, the clients on the others. Only
// the crowds `chosen`.
using CrowdChoice = bool (*)(const CrowdKind&);
bool RunCrowds(int crowd, int players, double seconds, CrowdChoice chosen) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  cpu_set_t serverCores;
  CPU_ZERO(&serverCores);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
  CPU_SET(first, &serverCores);
  if (CPU_COUNT(&allowed) > 1) CPU_CLR(first, &allowed);
  sched_setaffinity(0, sizeof allowed, &allowed);
  TempDir dir;
  const SelfSignedCert cert = MakeSelfSignedCert({"127.0.0.1"});
  dir.Write("cert.pem", cert.certPem);
  dir.Write("key.pem", cert.keyPem);
  const std::vector<std::string> songs = {"QM01", "QM02", "QM03", "QM04"};
  RankStore store((dir.path() / "rank.db").string());
  for (const std::string& song : songs) store.AddSong(song, "曲 " + song);
  std::printf("crowds: the server program on core %d, the clients on %d cores; %d connections, %d players a "
              "group, %.0f s each\n",
              first, CPU_COUNT(&allowed), crowd, players, seconds);
  std::fflush(stdout);
  using enum CrowdSends;
  static const CrowdKind kKinds[] = {
      {"40 addresses, 40 networks", kHeads, 40, 40, 50},
      {"40 addresses, 40 networks", kHeads, 40, 40, 200},
      {"40 addresses, 40 networks", kHeads, 40, 40, 500},
      {"1,000 addresses, 1,000 networks", kHeads, 1000, 1000, 50},
      {"1,000 addresses, 1,000 networks", kHeads, 1000, 1000, 200},
      {"1,000 addresses, 1,000 networks", kHeads, 1000, 1000, 500},
      {"40 addresses, one network", kHeads, 40, 1, 200},
      {"1,000 addresses, 4 networks", kHeads, 1000, 4, 200},
      {"10,000 addresses, 200 networks", kHellos, 10'000, 200, 30, 250},
      {"10,000 addresses, 200 networks", kHellos, 10'000, 200, 30, 0},
      {"10,000 addresses, 200 networks", kBodies, 10'000, 200, 500, 2800},
      {"10,000 addresses, 200 networks", kBodies, 10'000, 200, 500, 2800, true},
      {"1,000 addresses, 1,000 networks", kHeads, 1000, 1000, 200, 0, false, Shared::kGiveUps},
      {"1,000 addresses, 1,000 networks", kHeads, 1000, 1000, 200, 0, false, Shared::kHeldHellos},
      {"140 addresses in the players' network", kPlayerLike, 140, 1, 0, 0, false, Shared::kNothing,
       {900, 300, 800, false, 99, 300}},
      {"140 addresses in the players' network", kPlayerLike, 140, 1, 0, 0, false, Shared::kNothing,
       {900, 300, 800, true, 95, 300}},
  };
  bool ok = true;
  for (const CrowdKind& kind : kKinds) {
    if (!chosen(kind)) continue;
    for (const ServerBuild& program : ServerBuilds()) {
      ok = ReportBesideCrowd(kind, crowd, players, seconds, dir.path(), program, serverCores, store, songs) && ok;
    }
  }
  const std::vector<std::string> logged = ReadLines(dir.path() / "crowd.log");
  std::size_t playersCut = 0;  // lines of cut connections that name a player's network
  for (const std::string& line : logged) {
    if (line.find(" rankserver: cut ") != std::string::npos &&
        (line.find(" 127.60.") != std::string::npos || line.find(" 127.61.") != std::string::npos)) {
      ++playersCut;
    }
  }
  std::printf("the crowds' log: %zu lines; %zu cut lines name an address of the players held to the goal\n",
              logged.size(), playersCut);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  static const std::map<std::string_view, CrowdChoice> kCrowdModes = {
      {"crowd", [](const CrowdKind&) { return true; }},
      {"hellos", [](const CrowdKind& kind) { return kind.sends == CrowdSends::kHellos; }},
      {"bodies", [](const CrowdKind& kind) { return kind.sends == CrowdSends::kBodies; }},
      {"shared", [](const CrowdKind& kind) { return kind.shared != Shared::kNothing; }},
      {"players", [](const CrowdKind& kind) { return kind.sends == CrowdSends::kPlayerLike; }}};
  if (argc > 1 && kCrowdModes.contains(argv[1])) {
    RankHttpsServer::RaiseDescriptorLimit();
    const int crowd = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int players = argc > 3 ? std::atoi(argv[3]) : 32;
    return RunCrowds(crowd, players, argc > 4 ? std::atof(argv[4]) : 20.0, kCrowdModes.at(argv[1])) ? 0 : 1;
  }
  const int clients = argc > 1 ? std::atoi(argv[1]) : 8;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  const int idleCount = argc > 3 ? std::atoi(argv[3]) : 200;
  const int slowCount = argc > 4 ? std::atoi(argv[4]) : 50;
  const int floodCount = argc > 5 ? std::atoi(argv[5]) : 5000;
  const int addresses = argc > 6 ? std::clamp(std::atoi(argv[6]), 1, 60'000) : 100;
  const int crowd = argc > 7 ? std::atoi(argv[7]) : 1000;
  const int players = argc > 8 ? std::atoi(argv[8]) : 32;
  const long descriptors = RankHttpsServer::RaiseDescriptorLimit();
  if (descriptors < floodCount + 2000) {
    std::fprintf(stderr, "rankserver_load: %ld descriptors are too few for a flood of %d\n", descriptors, floodCount);
    return 1;
  }
  TempDir dir;
  const SelfSignedCert cert = MakeSelfSignedCert({"127.0.0.1"});
  RankHttpsServer::Options options;
  options.store = (dir.path() / "rank.db").string();
  options.certFile = dir.Write("cert.pem", cert.certPem);
  options.keyFile = dir.Write("key.pem", cert.keyPem);
  options.listen = "127.0.0.1:0";
  options.attemptsPerMinute = 0;  // the honest clients all come from one address
  const std::vector<std::string> songs = {"QM01", "QM02", "QM03", "QM04"};
  RankStore store(options.store);
  for (const std::string& song : songs) store.AddSong(song, "曲 " + song);
  TRankingConnection connection;
  connection.ssl.caFile = options.certFile;
  bool ok = true;
  {
    // The idle and slow clients keep their slots for the whole run: the worst the deadline allows, for longer.
    RankHttpsServer::Options patient = options;
    patient.requestTimeoutMs = 3'600'000;
    patient.ioTimeoutMs = 3'600'000;
    RankHttpsServer server(patient);
    connection.host = ("127.0.0.1:" + std::to_string(server.Port())).c_str();
    ok = Report("quiet:", connection, store, songs, clients, seconds) && ok;

    const Sockets idle =
        ConnectFromEach(idleCount, 10, server.Port(), [](int n) { return LoopbackNetworkAddress(30, n); });
    Knock(idle);
    const Sockets slow = ConnectMany(slowCount, "127.0.2.", 10, server.Port());
    const Drip drip(slow);
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    Wait(seconds);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = CpuSeconds() - cpuBefore;
    std::printf("only %d idle and %d slow connected (%d open): process CPU %.3f s in %.1f s = %.2f %% of a core\n",
                idleCount, slowCount, server.OpenConnections(), cpu, wall, 100 * cpu / wall);
    const std::string beside = "beside " + std::to_string(idleCount) + " idle, " + std::to_string(slowCount) +
                               " slow:";
    ok = Report(beside, connection, store, songs, clients, seconds) && ok;
    server.Stop();
  }
  if (floodCount > 0) {
    RankLog log((dir.path() / "flood.log").string());
    options.log = &log;
    RankHttpsServer server(options);  // the default timeouts
    connection.host = ("127.0.0.1:" + std::to_string(server.Port())).c_str();
    std::printf("idle flood: %d connections from %d addresses, %d slots, %d at once from one address\n", floodCount,
                addresses, server.ConnectionLimit(), options.maxPerAddress);
    const std::string from = "from " + std::to_string(addresses) + " addresses";
    ok = ReportBesideFlood("silent " + from, false, 20, server, connection, store, songs, clients, seconds,
                           floodCount, addresses, 9) &&
         ok;
    ok = ReportBesideFlood("knocking " + from, true, 2, server, connection, store, songs, clients, seconds,
                           floodCount, addresses, 9) &&
         ok;
    server.Stop();
    const std::vector<std::string> logged = ReadLines(dir.path() / "flood.log");
    std::size_t bytes = 0;
    std::size_t requests = 0;
    std::size_t honestCut = 0;  // lines of cut connections that name the honest clients' address
    for (const std::string& line : logged) {
      bytes += line.size() + 1;
      if (line.find(" rankserver: ") == std::string::npos && line.find(" libmicrohttpd: ") == std::string::npos) {
        ++requests;
      } else if (line.find(" rankserver: cut ") != std::string::npos &&
                 (line.find(" 127.0.0.1,") != std::string::npos || line.find(" 127.0.0.1 ") != std::string::npos ||
                  line.ends_with(" 127.0.0.1"))) {
        ++honestCut;
      }
    }
    std::printf("the floods' log: %zu lines (%zu of them requests), %zu bytes; %zu cut lines name the honest "
                "clients' address\n",
                logged.size(), requests, bytes, honestCut);
  }
  if (crowd > 0) ok = RunCrowds(crowd, players, 2 * seconds, kCrowdModes.at("crowd")) && ok;
  return ok ? 0 : 1;
}
