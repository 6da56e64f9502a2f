// Clients that take a ranking server's connection slots without asking anything: idle connections, connections
// that drip the start of a TLS handshake (a few, or a crowd that keeps coming), and TLS connections that trickle the
// head of a request. Used by the
// server's tests and its load benchmark.
//
// The server's kernel hands a connection over only once it has sent something: an idle client that means to take a
// slot sends the first byte of a handshake (Knock) and then nothing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The start of a TLS ClientHello: a record header announcing 512 bytes, and the start of the hello.
inline constexpr unsigned char kHelloStart[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xFC, 0x03, 0x03};

// A TCP connection to the server from a loopback address of its own (the per-address cap counts addresses).
// Unless `wait`, the socket is non-blocking and may still be connecting.
inline int ConnectFrom(const std::string& source, int port, bool wait = true) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (inet_pton(AF_INET, source.c_str(), &addr.sin_addr) != 1) return close(fd), -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return close(fd), -1;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && (wait || errno != EINPROGRESS)) {
    return close(fd), -1;
  }
  return fd;
}

// A connection made with ConnectFrom(..., false) is connected once it is writable: false when it failed.
inline bool ConnectedWell(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// The client's TLS session on a connected socket, to be driven by SSL_do_handshake.
inline SSL* ClientSession(SSL_CTX* ctx, int fd) {
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  SSL_set_connect_state(ssl);
  return ssl;
}

// In the calling thread, a write to a connection the server closed fails instead of ending the process.
inline void BlockPipeSignal() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// The server has closed this connection (it sends nothing before the client's hello).
inline bool ClosedByServer(int fd) {
  char byte;
  const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

inline std::size_t CountClosed(const std::vector<int>& fds) {
  return static_cast<std::size_t>(std::count_if(fds.begin(), fds.end(), ClosedByServer));
}

// Sends the first byte of a handshake on each connection.
inline void Knock(const std::vector<int>& fds) {
  for (const int fd : fds) send(fd, kHelloStart, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Sockets closed with it.
struct Sockets : std::vector<int> {
  Sockets() = default;
  Sockets(Sockets&&) = default;
  Sockets(const Sockets&) = delete;
  Sockets& operator=(const Sockets&) = delete;
  ~Sockets() {
    for (const int fd : *this) close(fd);
  }
};

// Clients that send the start of a TLS ClientHello one byte a second and never finish it.
class Drip {
public:
  explicit Drip(const std::vector<int>& fds) : fds_(fds), thread_([this] { Run(); }) {}
  // The rounds sent so far, a byte to each connection a round.
  int Rounds() const { return rounds_; }
  ~Drip() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (std::size_t at = 0; !wake_.wait_for(lock, std::chrono::seconds(at == 0 ? 0 : 1), [this] { return stop_; });
         ++at) {
      for (const int fd : fds_) send(fd, &kHelloStart[at % sizeof kHelloStart], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ++rounds_;
    }
  }
  const std::vector<int>& fds_;
  std::atomic<int> rounds_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// `count` connections to the port, `perAddress` from each loopback address address(0), address(1), ...
template <class Address>
Sockets ConnectFromEach(int count, int perAddress, int port, const Address& address) {
  Sockets fds;
  for (int i = 0; i < count; ++i) fds.push_back(ConnectFrom(address(i / perAddress), port));
  return fds;
}

// `count` connections to the port from loopback addresses `prefix`1, `prefix`2, ... `perAddress` from each.
inline Sockets ConnectMany(int count, const std::string& prefix, int perAddress, int port) {
  return ConnectFromEach(count, perAddress, port, [&](int n) { return prefix + std::to_string(1 + n); });
}

// The n-th (from 0) of the loopback addresses under a two-part prefix such as "127.9.": 127.9.0.1 to 127.9.0.250,
// then 127.9.1.1, and so on (64,000 of them).
inline std::string LoopbackAddress(const std::string& prefix, int n) {
  return prefix + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
}

// The n-th (from 0) of loopback addresses each in a network (/24) of its own, from 127.`first`.0.1 on:
// 127.`first`.0.1, 127.`first`.1.1, ... 127.`first + 1`.0.1, and so on.
inline std::string LoopbackNetworkAddress(int first, int n) {
  return "127." + std::to_string(first + n / 256) + "." + std::to_string(n % 256) + ".1";
}

// An idle crowd that stays: `count` connections from `addresses` loopback addresses, each in a network of its own
// (LoopbackNetworkAddress from `firstNetwork`), each one the server closes connected again from its address (and
// knocked, when `knock`), until the flood ends.
class Flood {
public:
  Flood(int count, int firstNetwork, int addresses, int port, bool knock) : port_(port), knock_(knock) {
    for (int i = 0; i < count; ++i) {
      sources_.push_back(LoopbackNetworkAddress(firstNetwork, i % addresses));
      fds_.push_back(Connect(sources_.back()));
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
    for (const int fd : fds_) close(fd);
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  int Reconnected() const { return reconnected_; }  // connections the server closed, each opened again
  int Failed() const { return failed_; }            // connects that failed (tried again next turn)

private:
  int Connect(const std::string& source) {
    const int fd = ConnectFrom(source, port_);
    if (fd >= 0 && knock_) Knock({fd});
    return fd;
  }
  void Run() {
    std::vector<pollfd> polled(fds_.size());
    while (!stop_) {
      for (std::size_t i = 0; i < fds_.size(); ++i) polled[i] = {fds_[i], POLLIN | POLLRDHUP, 0};
      if (poll(polled.data(), polled.size(), 100) < 0) continue;
      for (std::size_t i = 0; i < fds_.size() && !stop_; ++i) {
        if (polled[i].fd >= 0 && polled[i].revents == 0) continue;
        if (fds_[i] >= 0) {
          close(fds_[i]);
          ++reconnected_;
        }
        fds_[i] = Connect(sources_[i]);  // the server sends nothing first: anything seen is its end
        if (fds_[i] < 0) ++failed_;
      }
    }
  }
  const int port_;
  const bool knock_;
  std::vector<std::string> sources_;
  std::vector<int> fds_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> reconnected_ = 0;
  std::atomic<int> failed_ = 0;
  std::thread thread_;
};

// A crowd of TLS connections from `sources` in turn, each sending the head of a request a byte every `interval` and
// never ending it: lively bytes, no whole request. With `reconnect`, each one the server closes is connected again
// at once, with a new handshake, as a crowd that means to stay does. One thread, every socket non-blocking.
//
// Or, with `bodies`, each sends the whole head of an upload of a 4 KiB body at once after its handshake, then the
// body a byte every `interval`; with a `life`, each closes itself that long after its connect, before its body ends,
// and is connected again at once from the next of `sources`.
struct TrickleBodies {
  bool on = false;
  std::chrono::milliseconds life{0};  // 0: held on until the server closes it
};

class Trickle {
public:
  using Clock = std::chrono::steady_clock;
  using Bodies = TrickleBodies;

  Trickle(const std::vector<std::string>& sources, int count, int port, std::chrono::milliseconds interval,
          bool reconnect, Bodies bodies = {})
      : sources_(sources),
        port_(port),
        interval_(interval),
        reconnect_(reconnect),
        bodies_(bodies),
        ctx_(SSL_CTX_new(TLS_client_method())) {
    members_.resize(static_cast<std::size_t>(count));
    for (Member& m : members_) Open(m);
    thread_ = std::thread([this] { Run(); });
  }
  ~Trickle() {
    stop_ = true;
    thread_.join();
    for (Member& m : members_) Drop(m);
    SSL_CTX_free(ctx_);
  }
  Trickle(const Trickle&) = delete;
  Trickle& operator=(const Trickle&) = delete;

  int Trickling() const { return trickling_; }  // connections past their handshake, sending their heads
  int Closed() const { return closed_; }        // connections the server closed (or that failed)
  int Opened() const { return opened_; }        // connections made
  // Every connection past its handshake has sent a byte of its head after `since`, and there is at least one.
  bool AllSentSince(Clock::time_point since) {
    std::lock_guard lock(mutex_);
    bool any = false;
    for (const Member& m : members_) {
      if (m.state != kTrickling) continue;
      if (m.lastSent <= since) return false;
      any = true;
    }
    return any;
  }

private:
  enum State { kGone, kConnecting, kHandshaking, kTrickling };
  struct Member {
    State state = kGone;
    int fd = -1;
    SSL* ssl = nullptr;
    bool wantsWrite = false;  // its handshake waits to write, not to read
    std::size_t sent = 0;     // bytes of its head
    Clock::time_point due{};  // of its next byte
    Clock::time_point lastSent{};
    Clock::time_point end = Clock::time_point::max();  // when it closes itself
  };
  static constexpr std::string_view kHead = "GET /ranking?mid=QM01&level=0 HTTP/1.1\r\nHost: rank\r\nX-Pad: ";
  static constexpr std::string_view kUploadHead =
      "POST /cgi-bin/marovine/ranking/qorm_putranking.cgi HTTP/1.1\r\nHost: rank\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 4096\r\n\r\n";

  // The next member's source: each in turn; a crowd whose connections close themselves moves on with each.
  void Open(Member& m) {
    const std::size_t at = &m - members_.data();
    const std::string& source = sources_[(bodies_.life.count() > 0 ? next_++ : at) % sources_.size()];
    m = Member{};
    m.fd = ConnectFrom(source, port_, false);
    if (m.fd < 0) return;
    m.state = kConnecting;
    ++opened_;
    if (bodies_.life.count() > 0) m.end = Clock::now() + bodies_.life;
  }
  // byServer: the server closed it (or it failed), not its own end.
  void Drop(Member& m, bool byServer = true) {
    if (m.state == kTrickling) --trickling_;
    if (m.ssl != nullptr) SSL_free(m.ssl);
    if (m.fd >= 0) close(m.fd);
    m.ssl = nullptr;
    m.fd = -1;
    m.state = kGone;
    if (byServer) ++closed_;
  }
  void Handshake(Member& m, Clock::time_point now) {
    const int rc = SSL_do_handshake(m.ssl);
    if (rc == 1) {
      m.state = kTrickling;
      ++trickling_;
      m.due = now + std::chrono::milliseconds(random_() % (interval_.count() + 1));
      if (bodies_.on && SSL_write(m.ssl, kUploadHead.data(), static_cast<int>(kUploadHead.size())) <= 0) Drop(m);
      return;
    }
    const int error = SSL_get_error(m.ssl, rc);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return Drop(m);
    m.wantsWrite = error == SSL_ERROR_WANT_WRITE;
  }
  // Reads what the server sends (its session tickets): an end or an error is its cut.
  void Drain(Member& m) {
    char buffer[4096];
    for (;;) {
      const int n = SSL_read(m.ssl, buffer, sizeof buffer);
      if (n > 0) continue;
      if (SSL_get_error(m.ssl, n) != SSL_ERROR_WANT_READ) Drop(m);
      return;
    }
  }
  void Send(Member& m, Clock::time_point now) {
    const char byte = !bodies_.on && m.sent < kHead.size() ? kHead[m.sent] : 'a';
    const int n = SSL_write(m.ssl, &byte, 1);
    if (n <= 0) {
      if (SSL_get_error(m.ssl, n) != SSL_ERROR_WANT_WRITE) Drop(m);
      return;  // the same byte again next turn
    }
    ++m.sent;
    m.lastSent = now;
    m.due = std::max(m.due + interval_, now);
  }
  void Connected(Member& m, Clock::time_point now) {
    if (!ConnectedWell(m.fd)) return Drop(m);
    m.ssl = ClientSession(ctx_, m.fd);
    m.state = kHandshaking;
    Handshake(m, now);
  }
  void Run() {
    BlockPipeSignal();
    std::vector<pollfd> polled;
    std::vector<Member*> whose;
    while (!stop_) {
      std::unique_lock lock(mutex_);
      auto now = Clock::now();
      auto next = now + std::chrono::milliseconds(50);
      polled.clear();
      whose.clear();
      for (Member& m : members_) {
        if (m.state != kGone && now >= m.end) Drop(m, false);
        if (m.state == kGone && reconnect_) Open(m);
        if (m.state == kGone) continue;
        short events = POLLIN;
        if (m.state == kConnecting || (m.state == kHandshaking && m.wantsWrite)) events = POLLOUT;
        if (m.state == kTrickling) next = std::min(next, m.due);
        next = std::min(next, m.end);
        polled.push_back({m.fd, events, 0});
        whose.push_back(&m);
      }
      lock.unlock();
      // Bytes due within a millisecond go together.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero()));
      if (poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0) continue;
      lock.lock();
      now = Clock::now();
      for (std::size_t i = 0; i < polled.size(); ++i) {
        Member& m = *whose[i];
        if (polled[i].revents == 0) continue;
        if (m.state == kConnecting) Connected(m, now);
        else if (m.state == kHandshaking) Handshake(m, now);
        else if (m.state == kTrickling) Drain(m);
      }
      for (Member& m : members_) {
        if (m.state == kTrickling && m.due <= now + std::chrono::milliseconds(1)) Send(m, now);
      }
    }
  }

  const std::vector<std::string> sources_;
  const int port_;
  const std::chrono::milliseconds interval_;
  const bool reconnect_;
  const Bodies bodies_;
  SSL_CTX* ctx_;
  std::mt19937 random_{7};
  std::mutex mutex_;
  std::vector<Member> members_;
  std::size_t next_ = 0;
  std::atomic<int> trickling_ = 0;
  std::atomic<int> closed_ = 0;
  std::atomic<int> opened_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// A crowd that drips TLS hellos it never finishes: `count` connections, each new one from the next of `sources`,
// sending the start of a ClientHello (then zeros) a byte every `interval`; each closes itself after `life` (zero:
// holds on until the server closes it) and is connected again at once from the next address. No TLS work on either
// side. One thread, every socket non-blocking.
class HelloDrip {
public:
  using Clock = std::chrono::steady_clock;

  HelloDrip(std::vector<std::string> sources, int count, int port, std::chrono::milliseconds interval,
            std::chrono::milliseconds life)
      : sources_(std::move(sources)), port_(port), interval_(interval), life_(life), members_(count) {
    const auto now = Clock::now();
    for (Member& m : members_) Open(m, now);
    thread_ = std::thread([this] { Run(); });
  }
  ~HelloDrip() {
    stop_ = true;
    thread_.join();
    for (const Member& m : members_) close(m.fd);
  }
  HelloDrip(const HelloDrip&) = delete;
  HelloDrip& operator=(const HelloDrip&) = delete;

  int Opened() const { return opened_; }        // connections made
  int CutByServer() const { return cut_; }      // of them, closed by the server
  int ConnectsFailed() const { return failed_; }

private:
  struct Member {
    int fd = -1;
    bool connecting = false;
    std::size_t sent = 0;
    Clock::time_point due{};  // of its next byte
    Clock::time_point end{};  // when it closes itself
  };

  void Open(Member& m, Clock::time_point now) {
    m = Member{};
    m.fd = ConnectFrom(sources_[next_++ % sources_.size()], port_, false);
    if (m.fd < 0) {
      ++failed_;
      return;
    }
    ++opened_;
    m.connecting = true;
    m.due = now;
    m.end = life_.count() > 0 ? now + life_ : Clock::time_point::max();
  }
  void Reopen(Member& m, Clock::time_point now) {
    close(m.fd);
    Open(m, now);
  }
  void Send(Member& m, Clock::time_point now) {
    const unsigned char byte = m.sent < sizeof kHelloStart ? kHelloStart[m.sent] : 0;
    const ssize_t n = send(m.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == 1) ++m.sent;
    m.due = std::max(m.due + interval_, now);
  }
  void Run() {
    std::vector<pollfd> polled;
    while (!stop_) {
      auto now = Clock::now();
      auto next = now + std::chrono::milliseconds(50);
      polled.clear();
      for (Member& m : members_) {
        if (m.fd < 0) Open(m, now);
        if (m.fd >= 0 && !m.connecting) next = std::min({next, m.due, m.end});
        polled.push_back({m.fd, static_cast<short>(m.connecting ? POLLOUT : POLLIN), 0});
      }
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero()));
      if (poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0) continue;
      now = Clock::now();
      for (std::size_t i = 0; i < members_.size(); ++i) {
        Member& m = members_[i];
        if (m.fd < 0) continue;
        if (m.connecting && polled[i].revents != 0) {
          m.connecting = false;
          if (!ConnectedWell(m.fd)) {
            ++failed_;
            Reopen(m, now);
          }
          continue;
        }
        if (!m.connecting && polled[i].revents != 0) {  // the server sends nothing: anything seen is its end
          ++cut_;
          Reopen(m, now);
        } else if (!m.connecting && now >= m.end) {
          Reopen(m, now);
        } else if (!m.connecting && m.due <= now + std::chrono::milliseconds(1)) {
          Send(m, now);
        }
      }
    }
  }

  const std::vector<std::string> sources_;
  const int port_;
  const std::chrono::milliseconds interval_;
  const std::chrono::milliseconds life_;
  std::vector<Member> members_;
  std::size_t next_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<int> opened_ = 0;
  std::atomic<int> cut_ = 0;
  std::atomic<int> failed_ = 0;
  std::thread thread_;
};
