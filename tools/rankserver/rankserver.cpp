// rankserver: a small HTTPS server of the game's internet ranking, with its songs, users and scores in SQLite.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ranking/pnetrankmenu.h"
#include "tools/rankserver/rankhttps.h"
#include "tools/rankserver/ranklog.h"
#include "tools/rankserver/rankstore.h"
#include "tools/rankserver/selfcert.h"

namespace {

constexpr char kUsage[] = R"(usage: rankserver [--db FILE] COMMAND ...

A ranking server for the game: the song list, the ranking of a song and level, and the upload of a best score,
over HTTPS. Songs, users and each user's best score per song and level are kept in FILE (SQLite; default
rankserver.db).

commands:
  serve --cert FILE --key FILE [--listen ADDRESS:PORT] [--workers N] [--register] [--log FILE]
        [--connections N] [--per-address N] [--deadline SECONDS] [--idle SECONDS] [--attempts N]
        [--registrations N] [--registrations-in-all N] [--id-failures N]
        serve until SIGTERM or SIGINT (default 0.0.0.0:8443, 8 workers); --register lets a new user ID register
        with the password of its first upload. A line per request (time, address, method, path, status,
        duration) goes to standard error, or is appended to FILE (a regular file), opened again on SIGHUP.
        Limits: connections at once in all (default 1000, kept below the descriptors the process may open);
        when they run short, an address keeps 32 (--per-address; an IPv6 client counts by its /64) and its
        connections past that are cut first, as are a network's past an eighth; a connection is cut DEADLINE seconds
        after it was accepted, handshake included (default 20), or after IDLE seconds of silence (default 10);
        password checks from one address (default 10 at once, then 10 a minute), new user IDs from one address
        (default 5 at once, then 5 an hour) and from all addresses together (default 60 at once, then 60 an
        hour; past it a registration is answered 429), failed password checks of one user ID from all
        addresses together (default 10; each further one holds the ID's checks off, 1 s and doubling up to an
        hour, but from addresses that gave its password before), 0 for no limit
  makecert --cert FILE --key FILE NAME...
        write a new key and a self-signed certificate for the host names or addresses given
  song add ID TITLE      add a song to the list (or retitle it); TITLE in UTF-8
  song remove ID         remove a song and its scores
  song list
  user add ID            add a user, or change the password; the password is read from standard input
  user remove ID         remove a user and the user's scores
  ranking ID LEVEL       print a ranking (LEVEL normal, hard or easy)

Every file the server writes (the database and its -wal and -shm files, the log) is its owner's alone (0600).

To play against your own server, set in the game's QORM.ini, section [Game Debug]:
  RankingServer=HOST:PORT      (a name or address the certificate carries)
  RankingCA=/path/to/cert.pem  (the certificate written by makecert)
)";

struct Usage : std::runtime_error {
  Usage() : std::runtime_error("") {}
};

std::string Take(std::vector<std::string>& args) {
  if (args.empty()) throw Usage();
  std::string value = args.front();
  args.erase(args.begin());
  return value;
}

int AtLeast(std::vector<std::string>& args, int least) {
  const std::string text = Take(args);
  int value = 0;
  if (!RankParseInt(text, value) || value < least) throw Usage();
  return value;
}

int Positive(std::vector<std::string>& args) { return AtLeast(args, 1); }

// A number of seconds, a day at most, in milliseconds.
int Milliseconds(std::vector<std::string>& args) {
  const int seconds = Positive(args);
  if (seconds > 86'400) throw Usage();
  return seconds * 1000;
}

int Serve(const std::string& db, std::vector<std::string> args) {
  RankHttpsServer::Options options;
  options.store = db;
  options.listen = "0.0.0.0:8443";
  std::string logFile;
  while (!args.empty()) {
    const std::string flag = Take(args);
    if (flag == "--cert") options.certFile = Take(args);
    else if (flag == "--key") options.keyFile = Take(args);
    else if (flag == "--listen") options.listen = Take(args);
    else if (flag == "--workers") options.workers = Positive(args);
    else if (flag == "--register") options.registerUnknown = true;
    else if (flag == "--log") logFile = Take(args);
    else if (flag == "--connections") options.maxConnections = Positive(args);
    else if (flag == "--per-address") options.maxPerAddress = Positive(args);
    else if (flag == "--deadline") options.requestTimeoutMs = Milliseconds(args);
    else if (flag == "--idle") options.ioTimeoutMs = Milliseconds(args);
    else if (flag == "--attempts") options.attemptsPerMinute = AtLeast(args, 0);
    else if (flag == "--registrations") options.registrationsPerHour = AtLeast(args, 0);
    else if (flag == "--registrations-in-all") options.registrationsPerHourInAll = AtLeast(args, 0);
    else if (flag == "--id-failures") options.failuresPerId = AtLeast(args, 0);
    else throw Usage();
  }
  if (options.certFile.empty() || options.keyFile.empty()) throw Usage();
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the threads start, so that only sigwait takes them
  const long descriptors = RankHttpsServer::RaiseDescriptorLimit();
  // Standard output, often the log's pipe too (2>&1), is written as the log is: a reader that stopped reading
  // costs these lines, never the server its start or its stop.
  RankLog said(STDOUT_FILENO);
  RankLog log(logFile);
  RankLog complaints;  // standard error, for what the host must hear of the log file itself, written unwaited
  options.log = &log;
  RankHttpsServer server(options);
  said.Write("rankserver: serving " + options.store + " on port " + std::to_string(server.Port()) + " (" +
             std::to_string(server.ConnectionLimit()) + " connections at most, " + std::to_string(descriptors) +
             " descriptors)");
  int signal = 0;
  while (sigwait(&signals, &signal) == 0 && signal == SIGHUP) {
    std::string reason;
    if (log.Reopen(&reason)) continue;
    const std::string line = "rankserver: cannot open the log " + logFile + " again (" + reason +
                             "); going on with the old one";
    complaints.Write(line);
    log.Write(RankLogTime(std::chrono::system_clock::now()) + " " + line);
  }
  server.Stop();
  said.Write("rankserver: stopped");
  return 0;
}

int MakeCert(std::vector<std::string> args) {
  std::string cert;
  std::string key;
  std::vector<std::string> names;
  while (!args.empty()) {
    const std::string arg = Take(args);
    if (arg == "--cert") cert = Take(args);
    else if (arg == "--key") key = Take(args);
    else names.push_back(arg);
  }
  if (cert.empty() || key.empty() || names.empty()) throw Usage();
  const SelfSignedCert made = MakeSelfSignedCert(names);
  WriteSelfSignedCert(made, cert, key);
  std::printf("rankserver: wrote %s and %s\n", key.c_str(), cert.c_str());
  return 0;
}

int Level(const std::string& name) {
  for (int level = 0; level < kRankLevelCount; ++level) {
    if (name == kRankLevelNames[level]) return level;
  }
  throw Usage();
}

int Manage(const std::string& db, const std::string& command, std::vector<std::string> args) {
  RankStore store(db);
  const std::string what = command == "ranking" ? "" : Take(args);
  if (command == "song" && what == "add" && args.size() == 2) {
    store.AddSong(args[0], args[1]);
  } else if (command == "song" && what == "remove" && args.size() == 1) {
    if (!store.RemoveSong(args[0])) throw std::runtime_error("no song " + args[0]);
  } else if (command == "song" && what == "list" && args.empty()) {
    for (const RankStore::Song& song : store.Songs()) std::printf("%s,%s\n", song.id.c_str(), song.title.c_str());
  } else if (command == "user" && what == "add" && args.size() == 1) {
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    store.SetUser(args[0], password);
  } else if (command == "user" && what == "remove" && args.size() == 1) {
    if (!store.RemoveUser(args[0])) throw std::runtime_error("no user " + args[0]);
  } else if (command == "ranking" && args.size() == 2) {
    int place = 0;
    for (const RankStore::Place& p : store.Ranking(args[0], Level(args[1]), kRankMaxPlaces)) {
      std::printf("%3d %9d %s\n", ++place, p.score, p.user.c_str());
    }
  } else {
    throw Usage();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // The store holds password hashes and the log the players' addresses: nothing written here is for other users.
  // (The certificate, which is public, is given its mode explicitly.)
  umask(0077);
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    std::string db = "rankserver.db";
    if (!args.empty() && args.front() == "--db") {
      Take(args);
      db = Take(args);
    }
    const std::string command = Take(args);
    if (command == "--help" || command == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (command == "serve") return Serve(db, args);
    if (command == "makecert") return MakeCert(args);
    if (command == "song" || command == "user" || command == "ranking") return Manage(db, command, args);
    throw Usage();
  } catch (const Usage&) {
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rankserver: %s\n", e.what());
    return 1;
  }
}
