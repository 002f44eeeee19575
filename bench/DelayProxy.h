/*
 * Accepts connections on one thread, opens a matching connection to the server for each, and joins
 * the two sockets by a Link with two Pumps, one per direction. In each Pump a reader thread stamps
 * what it reads with a due time and queues it, and a writer thread sends it once that time has
 * come. Only the client-to-server Pump parses the stream, adding to counters shared by every Link.
 * Callers check Port() before use, then compare Requests() snapshots taken before and after a
 * stretch of work.
 */
#pragma once
// A TCP proxy on 127.0.0.1 in front of a server on the loopback, for the share
// benchmark: it holds every piece of data it passes for half a round trip in
// each direction (a network of that round trip, with the loopback's
// bandwidth), and counts the SMB2 requests clients send, command by command,
// compounded ones included.
//
// Bounded: it stops by itself when its lifetime ends (then every connection is
// closed), and at the latest when it is destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace namoru::bench {

// The SMB2 commands by number, as the protocol numbers them.
inline const char* Smb2CommandName(std::size_t command) {
  static const char* const names[] = {"NEGOTIATE", "SESSION_SETUP", "LOGOFF",     "TREE_CONNECT", "TREE_DISCONNECT",
                                      "CREATE",    "CLOSE",         "FLUSH",      "READ",         "WRITE",
                                      "LOCK",      "IOCTL",         "CANCEL",     "ECHO",         "QUERY_DIRECTORY",
                                      "CHANGE_NOTIFY", "QUERY_INFO", "SET_INFO",  "OPLOCK_BREAK"};
  // The table has 19 names, so index 19, the last counter, gives "OTHER".
  return command < std::size(names) ? names[command] : "OTHER";
}

class DelayProxy {
 public:
  static constexpr std::size_t kCommands = 20;  // 0..18 and "other"
  using Counts = std::array<std::uint64_t, kCommands>;

  // A round trip of 2 ms makes oneWay_ 1000 us. The lifetime runs from construction, not from the
  // first connection.
  DelayProxy(int serverPort, std::chrono::microseconds roundTrip, std::chrono::seconds lifetime)
      : serverPort_(serverPort), oneWay_(roundTrip / 2), deadline_(std::chrono::steady_clock::now() + lifetime) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back. On failure
    // port_ stays 0 and no thread is started.
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  // The acceptor is joined before the links are stopped, so no link can be added after the list is
  // cleared.
  ~DelayProxy() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    if (listener_ >= 0) ::close(listener_);
    std::lock_guard lock(linksMutex_);
    for (auto& link : links_) link->Stop();
    links_.clear();
  }
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  // 0 when it could not listen.
  int Port() const { return port_; }

  // The requests counted since the start (a snapshot).
  Counts Requests() const {
    Counts c{};
    // Each counter is loaded on its own, so a snapshot taken while requests flow may mix slightly
    // different moments.
    for (std::size_t i = 0; i < kCommands; ++i) c[i] = counts_[i].load();
    return c;
  }
  // The most connections that were open at once.
  int MostConnections() const { return mostConnections_.load(); }
  // Starts again from the connections still counted as open, not from 0.
  void ResetMostConnections() { mostConnections_ = openConnections_.load(); }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
  }

  // One direction of one connection: read, hold, write.
  class Pump {
   public:
    Pump(int from, int to, std::chrono::microseconds delay, std::array<std::atomic<std::uint64_t>, kCommands>* counts,
         std::atomic<bool>* stop)
        : from_(from), to_(to), delay_(delay), counts_(counts), stop_(stop) {
      // Started in the body, when every member the threads use is already initialised.
      reader_ = std::thread([this] { Read(); });
      writer_ = std::thread([this] { Write(); });
    }
    // Joins the reader first, so nothing more is queued while the writer finishes. The reader ends
    // only on end of stream, an error or the stop flag, so one of these must come or the join
    // waits.
    ~Pump() {
      if (reader_.joinable()) reader_.join();
      {
        std::lock_guard lock(mutex_);
        ended_ = true;
      }
      ready_.notify_all();
      if (writer_.joinable()) writer_.join();
    }

   private:
    struct Piece {
      std::chrono::steady_clock::time_point due;
      std::string bytes;
    };
    void Read() {
      char buf[65536];
      for (;;) {
        pollfd p{from_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        // Tested before the poll result, so the wake-up from a shutdown ends the loop at once; an
        // idle socket notices the flag within about 100 ms.
        if (*stop_) break;
        if (ready <= 0) continue;
        const ssize_t n = ::read(from_, buf, sizeof buf);
        if (n <= 0) break;
        if (counts_) Count(buf, static_cast<std::size_t>(n));
        {
          std::lock_guard lock(mutex_);
          // The due time counts from the moment of reading, so delays do not add up: with 1 ms,
          // pieces read at 0 and 0.2 ms are due at 1 and 1.2 ms.
          queue_.push_back(Piece{std::chrono::steady_clock::now() + delay_, std::string(buf, static_cast<std::size_t>(n))});
        }
        ready_.notify_one();
      }
      {
        std::lock_guard lock(mutex_);
        ended_ = true;
      }
      ready_.notify_all();
    }
    void Write() {
      for (;;) {
        Piece piece;
        {
          std::unique_lock lock(mutex_);
          // An ended reader does not stop the writer while pieces remain, so data read before the
          // end of the stream is still sent before the write side is shut.
          ready_.wait(lock, [&] { return ended_ || !queue_.empty(); });
          if (queue_.empty()) break;
          piece = std::move(queue_.front());
          queue_.pop_front();
        }
        // Sleeps without the lock, so the reader can go on queueing meanwhile.
        std::this_thread::sleep_until(piece.due);
        std::size_t done = 0;
        while (done < piece.bytes.size()) {
          // send may take only part of a piece, hence the loop. MSG_NOSIGNAL turns a closed peer
          // into an error instead of a SIGPIPE that would end the process.
          const ssize_t n = ::send(to_, piece.bytes.data() + done, piece.bytes.size() - done, MSG_NOSIGNAL);
          if (n <= 0) {
            ::shutdown(from_, SHUT_RDWR);
            return;
          }
          done += static_cast<std::size_t>(n);
        }
      }
      ::shutdown(to_, SHUT_WR);
    }
    // The stream of NetBIOS session messages, each one SMB2 request or a
    // compound of several.
    void Count(const char* data, std::size_t n) {
      // A read can end in the middle of a message, so the unfinished rest stays in stream_ for the
      // next call.
      stream_.append(data, n);
      std::size_t at = 0;
      while (stream_.size() - at >= 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(stream_.data() + at);
        // The length is 24 bits, big-endian, without the 4-byte prefix: 00 00 01 2C gives 300, so
        // the next message starts 304 bytes on.
        const std::size_t length = (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
        if (stream_.size() - at < 4 + length) break;
        const unsigned char* m = b + 4;
        std::size_t offset = 0;
        // Needs a whole 64-byte SMB2 header within the message; one with another signature, such
        // as an encrypted one, passes uncounted.
        while (offset + 64 <= length && m[offset] == 0xFE && std::memcmp(m + offset + 1, "SMB", 3) == 0) {
          const std::size_t command = m[offset + 12] | (std::size_t{m[offset + 13]} << 8);
          (*counts_)[std::min(command, kCommands - 1)]++;
          // Offset to the next request of a compound, counted from this header; 0 marks the last
          // one.
          const std::uint32_t next = m[offset + 20] | (std::uint32_t{m[offset + 21]} << 8) |
                                     (std::uint32_t{m[offset + 22]} << 16) | (std::uint32_t{m[offset + 23]} << 24);
          if (next == 0) break;
          offset += next;
        }
        at += 4 + length;
      }
      stream_.erase(0, at);
    }

    int from_, to_;
    std::chrono::microseconds delay_;
    // Null for the server-to-client direction, which is not counted.
    std::array<std::atomic<std::uint64_t>, kCommands>* counts_;
    std::atomic<bool>* stop_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Piece> queue_;
    bool ended_ = false;
    std::string stream_;
    std::thread reader_, writer_;
  };

  struct Link {
    int client = -1, server = -1;
    std::unique_ptr<Pump> up, down;
    std::atomic<bool> stop{false};
    // The shutdowns wake threads blocked on the sockets, and the resets join them. Only then are
    // the descriptors closed, since a closed number could be reused while a thread still used it.
    void Stop() {
      stop = true;
      ::shutdown(client, SHUT_RDWR);
      ::shutdown(server, SHUT_RDWR);
      up.reset();
      down.reset();
      ::close(client);
      ::close(server);
    }
  };

  void Accept() {
    while (!stop_ && std::chrono::steady_clock::now() < deadline_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = Loopback(serverPort_);
      if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(client);
        if (server >= 0) ::close(server);
        continue;
      }
      const int one = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // On the heap, so the address of stop given to the Pumps stays valid when links_ grows.
      auto link = std::make_unique<Link>();
      link->client = client;
      link->server = server;
      link->up = std::make_unique<Pump>(client, server, oneWay_, &counts_, &link->stop);
      link->down = std::make_unique<Pump>(server, client, oneWay_, nullptr, &link->stop);
      const int open = ++openConnections_;
      int most = mostConnections_.load();
      // A failed exchange reloads most, so the loop ends once the peak is at least open, even if
      // another thread resets it meanwhile.
      while (open > most && !mostConnections_.compare_exchange_weak(most, open)) {
      }
      std::lock_guard lock(linksMutex_);
      links_.push_back(std::move(link));
      // Links whose client has gone are ended as new ones come.
      Reap();
    }
    // The lifetime is over: every connection ends.
    std::lock_guard lock(linksMutex_);
    for (auto& link : links_) link->Stop();
    links_.clear();
  }
  // Closed connections: a read of 0 on a peeked client socket.
  void Reap() {
    // The caller must hold linksMutex_.
    for (auto it = links_.begin(); it != links_.end();) {
      char c;
      // Peeking leaves waiting data for the Pump's reader; an open but idle connection gives -1,
      // not 0.
      const ssize_t n = ::recv((*it)->client, &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0) {
        (*it)->Stop();
        --openConnections_;
        it = links_.erase(it);
      } else {
        ++it;
      }
    }
  }

  int serverPort_;
  std::chrono::microseconds oneWay_;
  std::chrono::steady_clock::time_point deadline_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex linksMutex_;
  std::vector<std::unique_ptr<Link>> links_;
  std::array<std::atomic<std::uint64_t>, kCommands> counts_{};
  std::atomic<int> openConnections_{0};
  std::atomic<int> mostConnections_{0};
};

}  // namespace namoru::bench
