// Load on the ranking server over the loopback: clients (default 8) uploading and reading at once for a fixed time
// (default 10 s) through the game's own client, each request a new TLS connection, first on a quiet server, then
// beside IDLE idle connections (default 200) and SLOW clients dripping a TLS handshake a byte a second (default
// 50). Between the two, the CPU the process uses while only the idle and slow clients are connected. Prints the
// rates and latencies with the cores and the load, and fails when a request failed or a best score is missing.
//   rankserver_load [CLIENTS [SECONDS [IDLE [SLOW]]]]
#include <sched.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "ranking/rankload.h"
#include "ranking/slowclients.h"
#include "support/tempdir.h"
#include "tools/rankserver/rankhttps.h"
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

// Runs the load and reports it; false when a request failed or a best score is missing from the store.
bool Report(const char* beside, const TRankingConnection& connection, RankStore& store,
            const std::vector<std::string>& songs, int clients, double seconds) {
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
  std::printf("%-28s %d clients, %.1f s, %d of %u cores, load %s: %d requests, %.0f per second; latency p50 %.1f ms, "
              "p99 %.1f ms, max %.1f ms; %d failed, %d best scores missing\n",
              beside, clients, result.seconds, Cores(), std::thread::hardware_concurrency(), LoadAverage().c_str(),
              result.requests, result.PerSecond(), result.PercentileMs(50), result.PercentileMs(99),
              result.PercentileMs(100), result.failures, lost);
  std::fflush(stdout);
  return result.failures == 0 && lost == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 8;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  const int idleCount = argc > 3 ? std::atoi(argv[3]) : 200;
  const int slowCount = argc > 4 ? std::atoi(argv[4]) : 50;
  TempDir dir;
  const SelfSignedCert cert = MakeSelfSignedCert({"127.0.0.1"});
  RankHttpsServer::Options options;
  options.store = (dir.path() / "rank.db").string();
  options.certFile = dir.Write("cert.pem", cert.certPem);
  options.keyFile = dir.Write("key.pem", cert.keyPem);
  options.listen = "127.0.0.1:0";
  // The idle and slow clients keep their slots for the whole run: the worst the deadline allows, for longer.
  options.requestTimeoutMs = 3'600'000;
  options.ioTimeoutMs = 3'600'000;
  const std::vector<std::string> songs = {"QM01", "QM02", "QM03", "QM04"};
  RankStore store(options.store);
  for (const std::string& song : songs) store.AddSong(song, "曲 " + song);
  RankHttpsServer server(options);
  TRankingConnection connection;
  connection.host = ("127.0.0.1:" + std::to_string(server.Port())).c_str();
  connection.ssl.caFile = options.certFile;

  bool ok = Report("quiet:", connection, store, songs, clients, seconds);

  const Sockets idle = ConnectMany(idleCount, "127.0.1.", 10, server.Port());
  const Sockets slow = ConnectMany(slowCount, "127.0.2.", 10, server.Port());
  const Drip drip(slow);
  const double cpuBefore = CpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const double cpu = CpuSeconds() - cpuBefore;
  std::printf("only %d idle and %d slow connected (%d open): process CPU %.3f s in %.1f s = %.2f %% of a core\n",
              idleCount, slowCount, server.OpenConnections(), cpu, wall, 100 * cpu / wall);
  const std::string beside = "beside " + std::to_string(idleCount) + " idle, " + std::to_string(slowCount) + " slow:";
  ok = Report(beside.c_str(), connection, store, songs, clients, seconds) && ok;
  server.Stop();
  return ok ? 0 : 1;
}
