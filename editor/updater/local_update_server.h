// Test helper: a real web server (python3's http.server) on 127.0.0.1 at a free port, serving a
// temporary folder; a publisher key pair made for the test; a stand-in executable to update.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "editor/updater/self_update.h"
#include "testing/temp_dir.h"

namespace update_testing {

class LocalServer {
 public:
  LocalServer() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string root = folder_.path().string();
      execlp("python3", "python3", ZELVO_TEST_HTTP_SERVER, root.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    if (!in || std::fscanf(in, "%d", &port_) != 1) port_ = 0;
    if (in) std::fclose(in);
  }
  ~LocalServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Puts a file into the served folder.
  void Serve(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories((folder_.path() / name).parent_path());
    testing_support::WriteFileBytes((folder_.path() / name).string(), bytes);
  }

 private:
  testing_support::TempDir folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback port that nobody listens on.
inline int ClosedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

struct KeyPair {
  KeyPair() {
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    crypto_sign_keypair(public_key, secret_key);
  }
  std::string Sign(const std::string& bytes) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), secret_key);
    return std::string(reinterpret_cast<char*>(sig), sizeof sig);
  }
  std::string PublicHex() const {
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, public_key, sizeof public_key);
    return hex;
  }
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
};

inline constexpr char kOldRelease[] = "#!/bin/sh\necho old release\n";
// Releases carry their version stamp, as the editor's program file does.
inline constexpr char kNewRelease[] = "#!/bin/sh\n# ZelvoBinRelease=1.0.7.0\necho new release\n";

// A folder with a stand-in executable "Zelvo-BIN" (never the test program itself) and the
// settings that point the updater at the local server.
struct Installation {
  explicit Installation(const LocalServer& server) {
    executable = folder.Write("Zelvo-BIN", kOldRelease);
    std::filesystem::permissions(executable, std::filesystem::perms(0755));
    settings.descriptor_url = server.Url("/zelvo-bin/updates.ini");
    settings.publisher_public_key = key.PublicHex();
    settings.executable_path = executable;
    settings.limits.allow_plain_http_to_loopback = true;
    settings.limits.connect_timeout_seconds = 5;
    settings.limits.total_timeout_seconds = 30;
    settings.limits.max_release_bytes = 256 * 1024;
  }
  // Every file in the folder, for "nothing left behind" checks.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::TempDir folder;
  KeyPair key;
  std::string executable;
  updater::UpdaterSettings settings;
};

}  // namespace update_testing
