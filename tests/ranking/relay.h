// A relay on the loopback that stands in for the way between players far away and a server: every connection a
// client makes to it is carried on to the server from the next of its source addresses, and every byte is held
// half the round trip in each direction. One thread, every socket non-blocking.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "slowclients.h"

class Relay {
public:
  using Clock = std::chrono::steady_clock;

  Relay(int serverPort, std::vector<std::string> sources, std::chrono::milliseconds roundTrip)
      : serverPort_(serverPort), sources_(std::move(sources)), half_(roundTrip / 2) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, SOMAXCONN);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
    for (Pair& p : pairs_) p.Close();
    close(listener_);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  int Port() const { return port_; }

private:
  struct Chunk {
    Clock::time_point due;
    std::string bytes;  // empty: the end of what that side sends
  };
  // One direction: what was read from one socket, waiting to be written to the other.
  struct Way {
    int from = -1;
    int to = -1;
    std::deque<Chunk> held;
    bool ended = false;  // its end was read
    bool done = false;   // its end was passed on
  };
  struct Pair {
    Way ways[2];
    bool broken = false;
    void Close() {
      close(ways[0].from);
      close(ways[0].to);
    }
    bool Over() const { return broken || (ways[0].done && ways[1].done); }
  };

  void Accept() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) return;
      const int server = ConnectFrom(sources_[next_++ % sources_.size()], serverPort_, false);
      if (server < 0) {
        close(client);
        continue;
      }
      const int on = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      Pair& p = pairs_.emplace_back();
      p.ways[0].from = p.ways[1].to = client;
      p.ways[0].to = p.ways[1].from = server;
    }
  }
  void Read(Way& way, Clock::time_point now) {
    char buffer[16384];
    const ssize_t n = recv(way.from, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      way.held.push_back({now + half_, std::string(buffer, static_cast<std::size_t>(n))});
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) {
      // A reset (a server that closes with bytes unread) reaches the far side after what came before it.
      way.ended = true;
      way.held.push_back({now + half_, ""});
    }
  }
  void Write(Way& way, Pair& pair, Clock::time_point now) {
    while (!way.held.empty() && way.held.front().due <= now) {
      Chunk& chunk = way.held.front();
      if (chunk.bytes.empty()) {
        shutdown(way.to, SHUT_WR);
        way.done = true;
        way.held.pop_front();
        continue;
      }
      const ssize_t n = send(way.to, chunk.bytes.data(), chunk.bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) pair.broken = true;
        return;
      }
      chunk.bytes.erase(0, static_cast<std::size_t>(n));
      if (!chunk.bytes.empty()) return;
      way.held.pop_front();
    }
  }
  void Run() {
    std::vector<pollfd> polled;
    std::vector<Way*> whose;
    while (!stop_) {
      auto now = Clock::now();
      auto next = now + std::chrono::milliseconds(50);
      polled.assign(1, {listener_, POLLIN, 0});
      whose.assign(1, nullptr);
      for (Pair& p : pairs_) {
        for (Way& w : p.ways) {
          if (!w.held.empty()) next = std::min(next, w.held.front().due);
          if (w.ended) continue;
          polled.push_back({w.from, POLLIN, 0});
          whose.push_back(&w);
        }
      }
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero()));
      if (poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0) continue;
      now = Clock::now();
      if (polled[0].revents != 0) Accept();
      for (std::size_t i = 1; i < polled.size(); ++i) {
        if (polled[i].revents != 0) Read(*whose[i], now);
      }
      for (auto p = pairs_.begin(); p != pairs_.end();) {
        for (Way& w : p->ways) Write(w, *p, now);
        if (!p->Over()) {
          ++p;
          continue;
        }
        p->Close();
        p = pairs_.erase(p);
      }
    }
  }

  const int serverPort_;
  const std::vector<std::string> sources_;
  const std::chrono::milliseconds half_;
  int listener_ = -1;
  int port_ = 0;
  std::size_t next_ = 0;
  std::list<Pair> pairs_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};
