// A small remote-protocol client of the tests: it connects to the agent on
// 127.0.0.1 and exchanges framed packets. Every read waits at most a few
// seconds (a poll with a time-out), so a test that goes wrong fails
// instead of hanging.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace gdb_test {

class Client {
 public:
  // Connects, trying for up to five seconds while the listener is not there.
  explicit Client(int port) {
    for (int attempt = 0; attempt < 500 && fd_ < 0; attempt++) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(port));
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fd_ = fd;
        break;
      }
      close(fd);
      poll(nullptr, 0, 10);
    }
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool ok() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void Raw(const std::string& bytes) {
    if (fd_ >= 0 && !bytes.empty()) (void)!write(fd_, bytes.data(), bytes.size());
  }

  // One byte, or -1 after the time-out or at the end of the stream.
  int Byte(int timeout_ms = 5000) {
    if (fd_ < 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return -1;
    unsigned char c = 0;
    return read(fd_, &c, 1) == 1 ? c : -1;
  }

  static std::string Frame(const std::string& body) {
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    return "$" + body + tail;
  }

  // The next packet's body (acknowledged with '+'); "<none>" when nothing
  // comes in time.
  std::string Packet(int timeout_ms = 5000) {
    int c;
    do {
      c = Byte(timeout_ms);
      if (c < 0) return "<none>";
    } while (c != '$');
    std::string body;
    while ((c = Byte(timeout_ms)) >= 0 && c != '#') body += static_cast<char>(c);
    if (c < 0 || Byte(timeout_ms) < 0 || Byte(timeout_ms) < 0) return "<none>";
    Raw("+");
    return body;
  }

  // Sends the packet, expects its '+' and answers with the reply's body;
  // "<no ack>" when the acknowledgement was something else.
  std::string Ask(const std::string& body) {
    Raw(Frame(body));
    const int ack = Byte();
    if (ack != '+') return "<no ack>";
    return Packet();
  }

 private:
  int fd_ = -1;
};

// A TCP port that nothing listens on right now (the kernel's choice).
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace gdb_test
