#include "testing/local_update_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/io/checked_io.h"

namespace update_testing {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
constexpr int kShutSend = SD_SEND;
constexpr int kShutBoth = SD_BOTH;
constexpr int kSendFlags = 0;
void CloseSocket(Socket s) { closesocket(s); }
bool MakeNonBlocking(Socket s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}
bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
bool Interrupted() { return WSAGetLastError() == WSAEINTR; }
// True when `s` can be read (or written) within `ms`, or has failed; false on a timeout.
bool Wait(Socket s, bool write, int ms) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval timeout{0, ms * 1000};
  return select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &timeout) != 0;
}
// Winsock must be started once per process before any socket call.
void NetworkUp() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
constexpr int kShutSend = SHUT_WR;
constexpr int kShutBoth = SHUT_RDWR;
// A client that hung up must not end the test program with SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
void CloseSocket(Socket s) { close(s); }
bool MakeNonBlocking(Socket s) {
  const int flags = fcntl(s, F_GETFL);
  return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
bool Interrupted() { return errno == EINTR; }
bool Wait(Socket s, bool write, int ms) {
  pollfd p{s, static_cast<short>(write ? POLLOUT : POLLIN), 0};
  return poll(&p, 1, ms) != 0;
}
void NetworkUp() {}
#endif

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<unsigned short>(port));
  return addr;
}

std::string Head(const char* status, const std::string& headers) {
  return std::string("HTTP/1.1 ") + status + "\r\n" + headers + "Connection: close\r\n\r\n";
}

std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

struct LocalServer::Impl {
  std::filesystem::path root;
  Socket listener = kNoSocket;
  int port = 0;
  std::mutex mutex;
  std::condition_variable stop_signal;
  bool stopping = false;
  std::set<Socket> open;  // connections being served, shut down when the server stops
  std::vector<std::thread> workers;
  std::thread acceptor;

  void Accept() {
    for (int failures = 0; failures < 100;) {
      const Socket client = accept(listener, nullptr, nullptr);
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) {
        if (client != kNoSocket) CloseSocket(client);
        return;
      }
      if (client == kNoSocket) {
        ++failures;
        continue;
      }
      failures = 0;
      if (!MakeNonBlocking(client)) {
        CloseSocket(client);
        continue;
      }
      open.insert(client);
      workers.emplace_back([this, client] { Serve(client); });
    }
  }

  // One request per connection; the answer ends with the connection, as HTTP/1.0 servers do.
  void Serve(Socket client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 64 * 1024) {
      const auto n = recv(client, buffer, sizeof buffer, 0);
      if (n > 0) {
        request.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || !(WouldBlock() || Interrupted()) || !Await(client, false)) {
        break;
      }
    }
    if (request.find("\r\n\r\n") != std::string::npos) Answer(client, request);
    // Hangs up: what was sent still arrives, then the end of the stream.
    shutdown(client, kShutSend);
    std::lock_guard<std::mutex> lock(mutex);
    open.erase(client);
    CloseSocket(client);
  }

  // Waits `pause` unless the server stops first; false when it stops.
  bool Pause(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(mutex);
    return !stop_signal.wait_for(lock, pause, [this] { return stopping; });
  }
  bool Stopping() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
  }
  // The sockets of the connections do not block: a send or a receive waits here in short
  // steps, so that the server's stop ends it even where shutting the socket down does not wake
  // a blocked call (wine).
  bool Await(Socket s, bool write) {
    while (!Stopping()) {
      if (Wait(s, write, 20)) return true;
    }
    return false;
  }
  bool Send(Socket s, std::string_view bytes) {
    while (!bytes.empty()) {
      const int chunk = static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20));
      const auto sent = send(s, bytes.data(), chunk, kSendFlags);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<size_t>(sent));
      } else if (!(WouldBlock() || Interrupted()) || !Await(s, true)) {
        return false;
      }
    }
    return true;
  }

  void Answer(Socket client, const std::string& request) {
    const size_t method_end = request.find(' ');
    const size_t target_end = request.find(' ', method_end + 1);
    if (method_end == std::string::npos || target_end == std::string::npos ||
        request.compare(0, method_end, "GET") != 0) {
      Send(client, Head("501 Not Implemented", "Content-Length: 0\r\n"));
      return;
    }
    std::string path = request.substr(method_end + 1, target_end - method_end - 1);
    path = path.substr(0, path.find('?'));
    auto starts = [&path](std::string_view prefix) { return path.rfind(prefix, 0) == 0; };
    auto redirect = [this, client](const std::string& where) {
      Send(client, Head("302 Found", "Location: " + where + "\r\nContent-Length: 0\r\n"));
    };
    if (starts("/loop")) {
      redirect(path);  // forever to itself
    } else if (starts("/moved/")) {
      redirect(path.substr(std::string_view("/moved").size()));
    } else if (starts("/truncated")) {
      // Promises more than it sends, then hangs up.
      Send(client, Head("200 OK", "Content-Length: 100000\r\n") + std::string(1000, 'x'));
    } else if (starts("/endless")) {
      // No length: the body ends when the server hangs up, which it does only at 64 MiB (or
      // when the client hangs up first).
      if (!Send(client, Head("200 OK", ""))) return;
      const std::string mebibyte(1 << 20, 'y');
      for (int i = 0; i < 64 && !Stopping(); ++i) {
        if (!Send(client, mebibyte)) return;
      }
    } else if (starts("/trickle")) {
      // Keeps the line open with a byte now and then: alive, but far below any sensible
      // speed. It stops when the client hangs up (or after 20 s).
      if (!Send(client, Head("200 OK", "Content-Length: 100000\r\n") + std::string(1024, 't')))
        return;
      for (int i = 0; i < 1000; ++i) {
        if (!Send(client, "t") || !Pause(std::chrono::milliseconds(20))) return;
      }
    } else if (starts("/declared-huge")) {
      Send(client, Head("200 OK", "Content-Length: " + std::to_string(1ull << 40) + "\r\n"));
    } else {
      ServeFile(client, PercentDecoded(path));
    }
  }

  // A file of the folder: 200 with its length, 404 for anything else (a folder, "..").
  void ServeFile(Socket client, const std::string& path) {
    std::filesystem::path file = root;
    bool inside = true;
    size_t at = 0;
    while (at <= path.size()) {
      const size_t end = std::min(path.find('/', at), path.size());
      const std::string part = path.substr(at, end - at);
      if (part == "..") inside = false;
      if (!part.empty() && part != ".") file /= zelvo::io::NativePath(part);
      at = end + 1;
    }
    std::error_code ec;
    std::ifstream in;
    if (inside && std::filesystem::is_regular_file(file, ec)) in.open(file, std::ios::binary);
    if (!in.is_open()) {
      static constexpr char kBody[] = "404 Not Found\n";
      Send(client, Head("404 Not Found", "Content-Type: text/plain\r\nContent-Length: " +
                                             std::to_string(sizeof kBody - 1) + "\r\n") +
                       kBody);
      return;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Send(client, Head("200 OK", "Content-Type: application/octet-stream\r\nContent-Length: " +
                                    std::to_string(bytes.size()) + "\r\n") +
                     bytes);
  }
};

LocalServer::LocalServer() : impl_(std::make_unique<Impl>()) {
  NetworkUp();
  impl_->root = folder_.path();
  impl_->listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (impl_->listener == kNoSocket) throw std::runtime_error("test server: no socket");
  sockaddr_in addr = Loopback(0);
  socklen_t length = sizeof addr;
  if (bind(impl_->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(impl_->listener, SOMAXCONN) != 0 ||
      getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    CloseSocket(impl_->listener);
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  impl_->port = ntohs(addr.sin_port);
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->Accept(); });
}

LocalServer::~LocalServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
    // Wakes workers blocked in recv or send; each closes its own socket.
    for (Socket s : impl_->open) shutdown(s, kShutBoth);
  }
  impl_->stop_signal.notify_all();
  // accept() wakes for a connection on every system (closing the socket under it does not
  // wake it everywhere).
  const Socket wake = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const sockaddr_in addr = Loopback(impl_->port);
  const bool woken = wake != kNoSocket &&
                     connect(wake, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (!woken) shutdown(impl_->listener, kShutBoth);
  impl_->acceptor.join();
  if (wake != kNoSocket) CloseSocket(wake);
  CloseSocket(impl_->listener);
  // The acceptor has ended, so no worker is added any more.
  for (std::thread& worker : impl_->workers) worker.join();
}

int LocalServer::port() const { return impl_->port; }

std::string LocalServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void LocalServer::Serve(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories((folder_.path() / name).parent_path());
  testing_support::WriteFileBytes(folder_.File(name), bytes);
}

int ClosedPort() {
  NetworkUp();
  const Socket s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == kNoSocket) throw std::runtime_error("no socket");
  sockaddr_in addr = Loopback(0);
  socklen_t length = sizeof addr;
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
  CloseSocket(s);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(addr.sin_port);
}

}  // namespace update_testing
