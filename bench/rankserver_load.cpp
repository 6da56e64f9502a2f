// Load on the ranking server over the loopback: clients (default 8) uploading and reading at once for a fixed time
// (default 10 s) through the game's own client, each request a new TLS connection, first on a quiet server, then
// beside IDLE idle connections (default 200, each having sent a byte of a handshake) and SLOW clients dripping a
// TLS handshake a byte a second (default 50), on a server whose timeouts never end them. Between the two, the CPU
// the process uses while only the idle and slow clients are connected.
//
// Then the idle flood, on a server with the default timeouts: FLOOD connections (default 5,000) from ADDRESSES
// loopback addresses (default 100, so above the cap of each; 127.9.0.1 on, up to 64,000), kept open (each one the server closes is connected
// again at once), first silent (they wait in the kernel, then are handed over; the load starts after 20 s, when
// they are), then each having sent a byte of a handshake (handed over at once). The honest clients must keep all
// their requests and a p99 within 2 s.
//
// Prints the rates, latencies and success with the cores and the load, and fails when a request failed, a best
// score is missing, or a flood's p99 is over its goal. The process's descriptor limit is raised to its hard limit.
//   rankserver_load [CLIENTS [SECONDS [IDLE [SLOW [FLOOD [ADDRESSES]]]]]]
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ranking/linelist.h"
#include "ranking/rankload.h"
#include "ranking/slowclients.h"
#include "support/tempdir.h"
#include "tools/rankserver/rankhttps.h"
#include "tools/rankserver/ranklog.h"
#include "tools/rankserver/rankstore.h"
#include "tools/rankserver/selfcert.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The cores this process may run on (a taskset narrows them).
int Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                      : static_cast<int>(std::thread::hardware_concurrency());
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

// Runs the load and reports it; false when a request failed, a best score is missing from the store, or the p99 is
// above p99GoalMs (0: none).
bool Report(const std::string& beside, const TRankingConnection& connection, RankStore& store,
            const std::vector<std::string>& songs, int clients, double seconds, double p99GoalMs = 0) {
  for (int c = 0; c < clients; ++c) {  // no best score left from an earlier run
    store.RemoveUser(RankLoadUser(c));
    store.SetUser(RankLoadUser(c), kRankLoadPassword);
  }
  RankLoadResult result = RunRankLoad(connection, songs, clients, 0, seconds);
  int lost = 0;
  for (const auto& [key, best] : result.bests) {
    const auto& [user, song, level] = key;
    int stored = -1;
    for (const RankStore::Place& p : store.Ranking(song, level, 1'000'000)) {
      if (p.user == user) stored = p.score;
    }
    if (stored != best) ++lost;
  }
  const double p99 = result.PercentileMs(99);
  const double success = result.requests > 0 ? 100.0 * (result.requests - result.failures) / result.requests : 0;
  std::printf("%-34s %d clients, %.1f s, %d of %u cores, load %s: %d requests, %.0f per second, %.2f %% answered; "
              "latency p50 %.1f ms, p99 %.1f ms%s, max %.1f ms; %d failed, %d best scores missing\n",
              beside.c_str(), clients, result.seconds, Cores(), std::thread::hardware_concurrency(),
              LoadAverage().c_str(), result.requests, result.PerSecond(), success, result.PercentileMs(50), p99,
              p99GoalMs > 0 ? (" (goal " + std::to_string(static_cast<int>(p99GoalMs)) + " ms)").c_str() : "",
              result.PercentileMs(100), result.failures, lost);
  std::fflush(stdout);
  return result.failures == 0 && lost == 0 && (p99GoalMs <= 0 || p99 <= p99GoalMs);
}

void Wait(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The honest load beside a flood kept up for its whole length, with the process's CPU meanwhile.
bool ReportBesideFlood(const std::string& kind, bool knock, double warmUp, RankHttpsServer& server,
                       const TRankingConnection& connection, RankStore& store, const std::vector<std::string>& songs,
                       int clients, double seconds, int floodCount, int addresses, const std::string& prefix) {
  const Flood flood(floodCount, prefix, addresses, server.Port(), knock);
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

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 8;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  const int idleCount = argc > 3 ? std::atoi(argv[3]) : 200;
  const int slowCount = argc > 4 ? std::atoi(argv[4]) : 50;
  const int floodCount = argc > 5 ? std::atoi(argv[5]) : 5000;
  const int addresses = argc > 6 ? std::max(1, std::atoi(argv[6])) : 100;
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

    const Sockets idle = ConnectMany(idleCount, "127.0.1.", 10, server.Port());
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
                           floodCount, addresses, "127.9.") &&
         ok;
    ok = ReportBesideFlood("knocking " + from, true, 2, server, connection, store, songs, clients, seconds,
                           floodCount, addresses, "127.10.") &&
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
  return ok ? 0 : 1;
}
