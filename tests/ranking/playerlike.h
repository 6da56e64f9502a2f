// A crowd that does what a player does: `count` TLS connections, each new one from the next of `sources`, each
// making its whole handshake, pausing, then sending a whole request for the song list at once and reading its reply
// to the end; then it closes and the next is connected at once. Nothing in its bytes tells it from a player; only
// its numbers do. One thread, every socket non-blocking. Used by the load benchmark.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "slowclients.h"

class PlayerLikeCrowd {
public:
  using Clock = std::chrono::steady_clock;

  PlayerLikeCrowd(std::vector<std::string> sources, int count, int port, std::chrono::milliseconds pause)
      : sources_(std::move(sources)), port_(port), pause_(pause), ctx_(SSL_CTX_new(TLS_client_method())),
        members_(static_cast<std::size_t>(count)) {
    for (Member& m : members_) Open(m);
    thread_ = std::thread([this] { Run(); });
  }
  ~PlayerLikeCrowd() {
    stop_ = true;
    thread_.join();
    for (Member& m : members_) Close(m);
    SSL_CTX_free(ctx_);
  }
  PlayerLikeCrowd(const PlayerLikeCrowd&) = delete;
  PlayerLikeCrowd& operator=(const PlayerLikeCrowd&) = delete;

  int Opened() const { return opened_; }      // connections made
  int Answered() const { return answered_; }  // of them, read a reply to its end
  int Closed() const { return closed_; }      // of them, ended by the server (or failed) before a reply

private:
  enum State { kConnecting, kHandshaking, kPausing, kReading };
  struct Member {
    State state = kConnecting;
    int fd = -1;
    SSL* ssl = nullptr;
    bool wantsWrite = false;  // its handshake waits to write, not to read
    bool replied = false;     // a byte of the reply came in
    Clock::time_point due{};  // of its request
  };
  static constexpr std::string_view kRequest =
      "GET /cgi-bin/marovine/ranking/qorm_getmlist.cgi HTTP/1.1\r\nHost: rank\r\nConnection: close\r\n\r\n";

  void Open(Member& m) {
    m = Member{};
    m.fd = ConnectFrom(sources_[next_++ % sources_.size()], port_, false);
    if (m.fd >= 0) ++opened_;
  }
  void Close(Member& m) {
    if (m.ssl != nullptr) SSL_free(m.ssl);
    if (m.fd >= 0) close(m.fd);
    m.ssl = nullptr;
    m.fd = -1;
  }
  // Its end: answered when a reply came in, else ended by the server; the next one comes at once.
  void End(Member& m) {
    ++(m.replied ? answered_ : closed_);
    Close(m);
    Open(m);
  }
  void Connected(Member& m) {
    if (!ConnectedWell(m.fd)) return End(m);
    m.ssl = ClientSession(ctx_, m.fd);
    m.state = kHandshaking;
    Handshake(m);
  }
  void Handshake(Member& m) {
    const int rc = SSL_do_handshake(m.ssl);
    if (rc == 1) {
      m.state = kPausing;
      m.due = Clock::now() + pause_;
      return;
    }
    const int error = SSL_get_error(m.ssl, rc);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return End(m);
    m.wantsWrite = error == SSL_ERROR_WANT_WRITE;
  }
  // The request goes whole in one record; a loopback socket takes it at once.
  void Ask(Member& m) {
    if (SSL_write(m.ssl, kRequest.data(), static_cast<int>(kRequest.size())) <= 0) return End(m);
    m.state = kReading;
  }
  // Reads what the server sends; in the pause that is its session tickets, or its end.
  void Read(Member& m) {
    char buffer[4096];
    for (;;) {
      const int n = SSL_read(m.ssl, buffer, sizeof buffer);
      if (n > 0) {
        m.replied = m.replied || m.state == kReading;
        continue;
      }
      if (SSL_get_error(m.ssl, n) != SSL_ERROR_WANT_READ) End(m);
      return;
    }
  }
  void Step(Member& m, short revents) {
    if (m.fd < 0) return Open(m);
    if (revents == 0) return;
    if (m.state == kConnecting) return Connected(m);
    if (m.state == kHandshaking) return Handshake(m);
    Read(m);
  }
  void Run() {
    BlockPipeSignal();
    std::vector<pollfd> polled(members_.size());
    while (!stop_) {
      auto now = Clock::now();
      auto next = now + std::chrono::milliseconds(50);
      for (std::size_t i = 0; i < members_.size(); ++i) {
        const Member& m = members_[i];
        short events = POLLIN;
        if (m.state == kConnecting || (m.state == kHandshaking && m.wantsWrite)) events = POLLOUT;
        if (m.state == kPausing) next = std::min(next, m.due);
        polled[i] = {m.fd, events, 0};
      }
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero()));
      if (poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0) continue;
      now = Clock::now();
      for (std::size_t i = 0; i < members_.size(); ++i) {
        Member& m = members_[i];
        Step(m, polled[i].revents);
        if (m.state == kPausing && m.fd >= 0 && m.due <= now) Ask(m);
      }
    }
  }

  const std::vector<std::string> sources_;
  const int port_;
  const std::chrono::milliseconds pause_;
  SSL_CTX* ctx_;
  std::vector<Member> members_;
  std::size_t next_ = 0;
  std::atomic<int> opened_ = 0;
  std::atomic<int> answered_ = 0;
  std::atomic<int> closed_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};
