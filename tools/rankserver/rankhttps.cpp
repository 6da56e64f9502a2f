#include "tools/rankserver/rankhttps.h"

#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "ranking/pnetrankmenu.h"
#include "tools/rankserver/ranklog.h"
#include "tools/rankserver/rankservice.h"
#include "tools/rankserver/rankstore.h"

namespace {

// Descriptors kept back from the connections: each worker's store (file, journal, shared memory) and event loop
// (epoll and wake-up descriptors), the listening socket, the log, and room for what the libraries open.
constexpr long kReservedDescriptors = 32;
constexpr long kReservedPerWorker = 6;

[[noreturn]] void ThrowSsl(const std::string& what) {
  char text[256] = "";
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  throw std::runtime_error(what + ": " + text);
}

// "address:port", "[v6 address]:port"; the port may be 0.
void SplitListen(const std::string& listen, std::string& address, std::string& port) {
  const std::size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon + 1 == listen.size()) {
    throw std::runtime_error("listen on address:port, not " + listen);
  }
  address = listen.substr(0, colon);
  port = listen.substr(colon + 1);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
}

// deferSeconds: a connection is handed over once it has sent something, or after about that long.
int Listen(const std::string& listen, int deferSeconds, int& port) {
  std::string address;
  std::string service;
  SplitListen(listen, address, service);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    throw std::runtime_error("cannot listen on " + listen + ": " + gai_strerror(rc));
  }
  int fd = -1;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) throw std::runtime_error("cannot listen on " + listen);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  char text[NI_MAXSERV] = "0";
  getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, nullptr, 0, text, sizeof text, NI_NUMERICSERV);
  port = std::stoi(text);
  return fd;
}

// The certificate and key checked with OpenSSL (the same library the game's client uses) before they are served.
void CheckCertificate(const std::string& certFile, const std::string& keyFile) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) ThrowSsl("cannot make the TLS context");
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    SSL_CTX_free(ctx);
    ThrowSsl("cannot use the certificate " + certFile + " with the key " + keyFile);
  }
  SSL_CTX_free(ctx);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read " + path);
  return text.str();
}

// An IPv4 client of a dual-stack socket (an IPv4-mapped IPv6 address) is written as its IPv4 address.
std::string AddressText(const sockaddr* address) {
  char text[NI_MAXHOST] = "?";
  if (address == nullptr) return text;
  sockaddr_in v4{};
  socklen_t length = sizeof(sockaddr_in);
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      v4.sin_family = AF_INET;
      std::memcpy(&v4.sin_addr, &v6->sin6_addr.s6_addr[12], sizeof v4.sin_addr);
      address = reinterpret_cast<const sockaddr*>(&v4);
    } else {
      length = sizeof(sockaddr_in6);
    }
  }
  getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  return text;
}

std::string AddressOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  return AddressText(info != nullptr ? info->client_addr : nullptr);
}

const char* EndOf(MHD_RequestTerminationCode reason) {
  static constexpr const char* kEnds[] = {"", "ended by an error", "timed out", "cut at shutdown", "read failed",
                                          "client gave up"};
  const auto at = static_cast<std::size_t>(reason);
  return at < std::size(kEnds) ? kEnds[at] : "ended";
}

// Runs work in a callback of the library, which no exception may cross; what fails is left undone.
template <class Work>
void Guarded(const Work& work) noexcept {
  try {
    work();
  } catch (...) {
  }
}

// The log's words for the reasons a connection is cut.
constexpr std::string_view kCrowdedWhy =
    "rankserver: cut connections that had sent no whole request, the slots being nearly full";
constexpr std::string_view kOverShareWhy =
    "rankserver: cut connections over their address's or network's share, the slots being nearly full";
constexpr std::string_view kDeadlineWhy = "rankserver: cut connections at the deadline";
constexpr std::string_view kStoppingWhy = "rankserver: cut connections that had sent no request, stopping";

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

struct RankHttpsServer::Request {
  std::chrono::steady_clock::time_point start;  // of the connection
  RankHttpRequest http;
  bool tooLarge = false;
  int status = 0;
  std::string note;
  bool mustTell = false;
};

// libmicrohttpd's callbacks, with its exact types, handed on to the server.
struct RankHttpsCallbacks {
  static MHD_Result Handle(void* self, MHD_Connection* connection, const char* url, const char* method,
                           const char* /*version*/, const char* upload, std::size_t* uploadSize, void** context) {
    try {
      return Serve(*static_cast<RankHttpsServer*>(self), connection, url, method, upload, uploadSize, context);
    } catch (...) {
      return MHD_NO;  // nothing may fly through the library; the connection is closed
    }
  }

  static MHD_Result Serve(RankHttpsServer& server, MHD_Connection* connection, const char* url, const char* method,
                          const char* upload, std::size_t* uploadSize, void** context) {
    auto* request = static_cast<RankHttpsServer::Request*>(*context);
    if (request == nullptr) {
      request = new RankHttpsServer::Request;
      *context = request;
      request->http.method = method;
      request->http.path = url;
      request->http.address = AddressOf(connection);
      request->start = server.Started(connection);
      const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
      int bytes = 0;
      request->tooLarge = length != nullptr && (!RankParseInt(length, bytes) || bytes < 0 ||
                                                static_cast<std::size_t>(bytes) > kRankMaxBody);
      if (!request->tooLarge) return MHD_YES;  // the body, if any, comes in the next calls
    } else if (*uploadSize != 0) {
      request->tooLarge = request->tooLarge || request->http.body.size() + *uploadSize > kRankMaxBody;
      if (!request->tooLarge) request->http.body.append(upload, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    return server.Answer(connection, *request) ? MHD_YES : MHD_NO;
  }

  static void Completed(void* self, MHD_Connection*, void** context, MHD_RequestTerminationCode reason) {
    auto& server = *static_cast<RankHttpsServer*>(self);
    const std::unique_ptr<RankHttpsServer::Request> request(static_cast<RankHttpsServer::Request*>(*context));
    *context = nullptr;
    if (request == nullptr) return;
    if (server.options_.log != nullptr) {
      Guarded([&] {
        RankLogRequest line{std::chrono::system_clock::now(), request->http.address, request->http.method,
                            request->http.path, request->status, MillisecondsSince(request->start), request->note,
                            request->mustTell};
        if (reason != MHD_REQUEST_TERMINATED_COMPLETED_OK) {
          line.note += (line.note.empty() ? "" : "; ") + std::string(EndOf(reason));
        }
        server.folded_->Request(line);
      });
    }
    std::lock_guard lock(server.mutex_);
    --server.answering_;
    server.changed_.notify_all();
  }

  static void Notified(void* self, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode what) {
    auto& server = *static_cast<RankHttpsServer*>(self);
    if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
      server.Closed(connection);
      return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    // Without a place in the table (no memory) the connection is still served, only not cut at the deadline.
    if (info == nullptr) return;
    // The reply leaves as several TLS records: without this the last waits for the client's delayed ACK.
    const int on = 1;
    setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Guarded([&] { server.Opened(connection, info->connect_fd); });
  }

  // The library's complaints come in floods too (a client's broken handshakes): folded like the cuts, by
  // their format, since they may quote a request's URL as the library decoded it (escaped and cut as a field).
  static void Complain(void* self, const char* format, va_list args) {
    Guarded([&] {
      static_cast<RankHttpsServer*>(self)->folded_->TellMessage(std::string("libmicrohttpd: ") + format,
                                                                "libmicrohttpd: " + RankLogFormat(format, args));
    });
  }
};

RankHttpsServer::RankHttpsServer(const Options& options)
    : options_(options),
      folded_(std::make_unique<RankLogFolder>(options.log)),
      attempts_(options.attemptsPerMinute, std::chrono::minutes(1), options.limitClock),
      registrations_(options.registrationsPerHour, std::chrono::hours(1), options.limitClock),
      registrationsInAll_(options.registrationsPerHourInAll, std::chrono::hours(1), options.limitClock),
      guesses_(RankGuessLimit::Settings{.free = options.failuresPerId}, options.limitClock) {
  if (options_.workers < 1) throw std::runtime_error("at least one worker");
  if (options_.maxConnections < 1 || options_.maxPerAddress < 1) throw std::runtime_error("at least one connection");
  if (options_.ioTimeoutMs < 1 || options_.requestTimeoutMs < 1 || options_.stallMs < 1 || options_.drainMs < 0) {
    throw std::runtime_error("timeouts must be positive");
  }
  if (options_.attemptsPerMinute < 0 || options_.registrationsPerHour < 0 || options_.registrationsPerHourInAll < 0 ||
      options_.failuresPerId < 0) {
    throw std::runtime_error("limits cannot be negative");
  }
  for (int i = 0; i < options_.workers; ++i) stores_.push_back(std::make_unique<RankStore>(options_.store));
  CheckCertificate(options_.certFile, options_.keyFile);
  certPem_ = ReadFile(options_.certFile);
  keyPem_ = ReadFile(options_.keyFile);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const long spare = static_cast<long>(limit.rlim_cur) - kReservedDescriptors - kReservedPerWorker * options_.workers;
  connectionLimit_ = static_cast<int>(std::min<long>(options_.maxConnections, spare));
  if (connectionLimit_ < options_.workers) {
    throw std::runtime_error("too few descriptors (" + std::to_string(limit.rlim_cur) + ") for " +
                             std::to_string(options_.workers) + " workers");
  }
  networkShare_ = NetworkShare(connectionLimit_, options_.maxPerAddress);
  const unsigned idleSeconds = static_cast<unsigned>((options_.ioTimeoutMs + 999) / 1000);
  listenFd_ = Listen(options_.listen, static_cast<int>(idleSeconds), port_);
  // poll, not epoll: this libmicrohttpd's epoll loop spins at a full core on a connection whose TLS handshake has
  // come in part (a client sending it slowly), which poll waits for quietly.
  daemon_ = MHD_start_daemon(
      MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_TLS | MHD_USE_ITC | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
      &RankHttpsCallbacks::Handle, this, MHD_OPTION_EXTERNAL_LOGGER, &RankHttpsCallbacks::Complain, this,
      MHD_OPTION_LISTEN_SOCKET, listenFd_, MHD_OPTION_THREAD_POOL_SIZE,
      static_cast<unsigned>(options_.workers), MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(connectionLimit_),
      MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<std::size_t>(kRankMaxHead + kRankMaxBody + 4096), MHD_OPTION_HTTPS_MEM_CERT, certPem_.c_str(),
      MHD_OPTION_HTTPS_MEM_KEY, keyPem_.c_str(), MHD_OPTION_HTTPS_PRIORITIES,
      "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2", MHD_OPTION_NOTIFY_COMPLETED, &RankHttpsCallbacks::Completed,
      this, MHD_OPTION_NOTIFY_CONNECTION, &RankHttpsCallbacks::Notified, this, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    close(listenFd_);
    throw std::runtime_error("cannot serve on " + options_.listen);
  }
  reaper_ = std::thread([this] { Reap(); });
}

RankHttpsServer::~RankHttpsServer() {
  Stop();
  close(listenFd_);
}

void RankHttpsServer::Stop() {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  stopping_ = true;
  lock.unlock();
  MHD_quiesce_daemon(daemon_);
  // The descriptor stays open until the threads are gone (one may still be looking at it); shutting it down ends
  // the listening, so that new clients are refused at once instead of waiting in the kernel's queue.
  shutdown(listenFd_, SHUT_RDWR);
  // The connections without a request close while the requests are answered, not after: with a crowd of them
  // the closing takes long enough to delay the exit.
  lock.lock();
  for (auto& [connection, c] : connections_) {
    if (!c.cut && !c.asked) Cut(c, kStoppingWhy);
  }
  const int answering = answering_;
  lock.unlock();
  if (options_.log != nullptr) {
    options_.log->Write(RankLogTime(std::chrono::system_clock::now()) + " rankserver: stopping; " +
                        std::to_string(answering) + " requests being answered");
  }
  lock.lock();
  const int drainMs = std::min(options_.drainMs, options_.requestTimeoutMs);
  changed_.wait_for(lock, std::chrono::milliseconds(drainMs), [this] { return answering_ == 0; });
  lock.unlock();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  lock.lock();
  reaped_ = true;
  changed_.notify_all();
  lock.unlock();
  reaper_.join();
  folded_->Flush(true);
  if (options_.log != nullptr) options_.log->Flush();
}

int RankHttpsServer::OpenConnections() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(connections_.size());
}

int RankHttpsServer::RequestsBeingAnswered() {
  std::lock_guard lock(mutex_);
  return answering_;
}

std::chrono::steady_clock::time_point RankHttpsServer::Started(MHD_Connection* connection) {
  std::lock_guard lock(mutex_);
  ++answering_;
  const auto now = std::chrono::steady_clock::now();
  const auto it = connections_.find(connection);
  if (it == connections_.end()) return now;
  it->second.asked = now;
  return it->second.start;
}

bool RankHttpsServer::Answer(MHD_Connection* connection, Request& request) {
  {
    std::lock_guard lock(mutex_);
    const auto it = connections_.find(connection);
    if (it != connections_.end()) it->second.whole = true;
  }
  const RankRules rules{options_.registerUnknown, &attempts_, &registrations_, &registrationsInAll_, &guesses_};
  RankReply reply{400, ""};
  if (!request.tooLarge) {
    std::unique_ptr<RankStore> store;
    std::unique_lock lock(storesMutex_);
    if (!stores_.empty()) {  // never empty: a worker answers one request at a time
      store = std::move(stores_.back());
      stores_.pop_back();
    }
    lock.unlock();
    reply = store != nullptr ? AnswerRank(*store, request.http, rules, &request.note)
                             : RankReply{503, ""};
    lock.lock();
    if (store != nullptr) stores_.push_back(std::move(store));
  }
  request.status = reply.status;
  request.mustTell = reply.mustTell;
  if (request.note.empty() && reply.body.starts_with("ERROR:")) {  // the refusal's code, for the log
    request.note = reply.body.substr(0, reply.body.find('\r'));
  }
  MHD_Response* response = MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return false;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kRankContentType);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
  MHD_destroy_response(response);
  return queued == MHD_YES;
}

int RankHttpsServer::NetworkShare(int connectionLimit, int maxPerAddress) {
  return std::min(connectionLimit, std::max(connectionLimit / 8, maxPerAddress));
}

// The library has read nothing of the connection yet: the length of its hello is learnt while it waits whole.
void RankHttpsServer::Opened(MHD_Connection* connection, int fd) {
  const std::string text = AddressOf(connection);
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t helloBytes = RankHelloBytes(fd);
  std::lock_guard lock(mutex_);
  Connection& opened = connections_[connection] = {};
  opened.fd = fd;
  opened.start = now;
  opened.address = RankAddressKey(text);
  opened.network = RankNetworkKey(text);
  opened.helloBytes = helloBytes;
  ++live_;
  strikes_.Opened(opened.address, opened.network, now);
  MakeRoom(connection);
}

// A connection its client gave up before its request was whole weighs on its address by what it cost the server, as
// a cut does: a whole cut once it held its slot for a stall or had its hello answered (a crowd that closes its own
// connections before they are cut is still a crowd), less for less. A crowd behind the players' own address (a NAT,
// a proxy) that gives up at once costs next to nothing, and is weighed so. One the server ended itself (its idle
// timeout, a handshake that failed) is no give-up: a player on a lossy link is no crowd. Its socket is still open.
void RankHttpsServer::Closed(MHD_Connection* connection) {
  std::lock_guard lock(mutex_);
  const auto it = connections_.find(connection);
  if (it == connections_.end()) return;
  const Connection& c = it->second;
  if (!c.cut) --live_;
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::milliseconds idle(options_.ioTimeoutMs);
  const std::chrono::milliseconds full(options_.stallMs);
  const double weight = c.cut || c.whole ? 0 : RankGiveUpWeight(RankProbeGiveUp(c.fd, c.start, now, idle), full);
  if (weight > 0) strikes_.Cut(c.address, c.network, now, weight);
  connections_.erase(it);
}

// Shutting the socket down makes its event loop see the end and close it; the descriptor is only touched while the
// connection is known to be open (it leaves the table before its descriptor is closed).
void RankHttpsServer::Cut(Connection& connection, std::string_view why) {
  shutdown(connection.fd, SHUT_RDWR);
  connection.cut = true;
  --live_;
  folded_->Tell(why, connection.address);
}

namespace {

// The shares of the keys (addresses, or networks) of the connections, each keeping `keeps`.
class Shares {
public:
  explicit Shares(std::vector<RankCutShare>& shares) : shares_(shares) {}
  std::size_t Held(const std::string& key, int keeps) {
    const auto [it, added] = index_.try_emplace(key, shares_.size());
    if (added) shares_.push_back({0, keeps});
    ++shares_[it->second].held;
    return it->second;
  }

private:
  std::vector<RankCutShare>& shares_;
  std::map<std::string_view, std::size_t> index_;
};

}  // namespace

// Nine tenths of the slots taken: connections that have not sent a whole request make room, down to eight tenths,
// those doing least first (see rankcut.h). Each cut weighs on its address a whole one once the hello came in whole,
// else what the connection cost: a crowd behind the players' own address whose hellos are cut young, before it gave
// them up, costs no more than one that gave them up.
void RankHttpsServer::MakeRoom(MHD_Connection* newcomer) {
  const int margin = std::max(1, connectionLimit_ / 10);
  const int high = connectionLimit_ - margin;
  if (live_ <= high) return;
  const auto now = std::chrono::steady_clock::now();
  std::vector<RankCutShare> shares;
  Shares addresses(shares);
  Shares networks(shares);
  std::vector<Connection*> waiting;
  std::vector<RankCutCandidate> candidates;
  for (auto& [connection, c] : connections_) {
    if (c.cut) continue;
    const std::size_t address = addresses.Held(c.address, options_.maxPerAddress);
    const std::size_t network = networks.Held(c.network, networkShare_);
    if (c.whole || connection == newcomer) continue;
    RankCutCandidate candidate;
    if (c.asked) candidate.progress = RankProgress::kRequestBegun;
    candidate.headIn = c.asked;
    // A socket that cannot say counts as silent: cut first.
    RankProbeConnection(c.fd, c.start, now, c.helloBytes, candidate);
    candidate.cutShare = strikes_.ShareCut(c.address, c.network, now);
    candidate.address = address;
    candidate.network = network;
    waiting.push_back(&c);
    candidates.push_back(std::move(candidate));
  }
  const auto excess = static_cast<std::size_t>(live_ - (high - margin));
  // A player's whole request takes a few of its round trips; three stalls is far longer.
  const std::chrono::milliseconds stall(options_.stallMs);
  for (const RankCut& cut : RankChooseCuts(candidates, shares, now, stall, 3 * stall, excess)) {
    Connection& c = *waiting[cut.index];
    strikes_.Cut(c.address, c.network, now, RankCutWeight(c.fd, candidates[cut.index], now, stall));
    Cut(c, cut.overShare ? kOverShareWhy : kCrowdedWhy);
  }
}

// Cuts every connection that outlived the request deadline, whatever it is doing (a handshake sent a byte at a
// time, a request that never ends), and writes the folded lines that are due.
void RankHttpsServer::Reap() {
  const auto deadline = std::chrono::milliseconds(options_.requestTimeoutMs);
  const auto period = std::clamp(deadline / 10, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
  std::unique_lock lock(mutex_);
  while (!changed_.wait_for(lock, period, [this] { return reaped_; })) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [connection, c] : connections_) {
      if (c.cut || now - c.start < deadline) continue;
      Cut(c, kDeadlineWhy);
      strikes_.Cut(c.address, c.network, now);
    }
    lock.unlock();
    folded_->Flush();
    lock.lock();
  }
}

long RankHttpsServer::RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<long>(limit.rlim_cur);
}
