// Clients that take a ranking server's connection slots without asking anything: idle connections, and
// connections that drip the start of a TLS handshake. Used by the server's tests and its load benchmark.
//
// The server's kernel hands a connection over only once it has sent something: an idle client that means to take a
// slot sends the first byte of a handshake (Knock) and then nothing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The start of a TLS ClientHello: a record header announcing 512 bytes, and the start of the hello.
inline constexpr unsigned char kHelloStart[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xFC, 0x03, 0x03};

// A TCP connection to the server from a loopback address of its own (the per-address cap counts addresses).
inline int ConnectFrom(const std::string& source, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (inet_pton(AF_INET, source.c_str(), &addr.sin_addr) != 1) return close(fd), -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return close(fd), -1;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return close(fd), -1;
  return fd;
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

// `count` connections to the port from loopback addresses `prefix`1, `prefix`2, ... `perAddress` from each.
inline Sockets ConnectMany(int count, const std::string& prefix, int perAddress, int port) {
  Sockets fds;
  for (int i = 0; i < count; ++i) fds.push_back(ConnectFrom(prefix + std::to_string(1 + i / perAddress), port));
  return fds;
}

// The n-th (from 0) of the loopback addresses under a two-part prefix such as "127.9.": 127.9.0.1 to 127.9.0.250,
// then 127.9.1.1, and so on (64,000 of them).
inline std::string LoopbackAddress(const std::string& prefix, int n) {
  return prefix + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
}

// An idle crowd that stays: `count` connections from `addresses` loopback addresses (LoopbackAddress of `prefix`),
// each one the server closes connected again from its address (and knocked, when `knock`), until the flood ends.
class Flood {
public:
  Flood(int count, const std::string& prefix, int addresses, int port, bool knock)
      : port_(port), knock_(knock) {
    for (int i = 0; i < count; ++i) {
      sources_.push_back(LoopbackAddress(prefix, i % addresses));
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
