// Test helper: a real web server on 127.0.0.1 at a free port (threads of the test program,
// on every system), serving a temporary folder and a few misbehaving addresses; a publisher key
// pair made for the test; a stand-in executable to update.
#pragma once

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/updater/self_update.h"
#include "testing/temp_dir.h"

namespace update_testing {

// HTTP/1.1, one request per connection. Besides the folder's files (200 with their length, 404
// for anything else) it answers:
//   /loop...          302 to itself, forever
//   /moved/X          302 to /X
//   /truncated...     promises 100000 bytes, sends 1000, hangs up
//   /endless...       no length; sends until the client hangs up, at most 64 MiB
//   /trickle...       promises 100000 bytes, sends 1024, then a byte every 20 ms
//   /declared-huge... promises 2^40 bytes, sends none, hangs up
// Throws when it cannot listen. The destructor stops it at once: open connections are shut
// down and every thread joined.
class LocalServer {
 public:
  LocalServer();
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int port() const;
  std::string Url(const std::string& path) const;
  // Puts a file into the served folder ('/' between its folders).
  void Serve(const std::string& name, const std::string& bytes) const;

 private:
  struct Impl;
  testing_support::TempDir folder_;
  std::unique_ptr<Impl> impl_;
};

// A loopback port that nobody listens on.
int ClosedPort();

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

// The program's file as each system names it: on Windows the updater swaps "Zelvo-BIN.exe"
// (".new" and ".old" take the place of ".exe"), and only such a name is executable there.
#ifdef _WIN32
inline constexpr char kProgramName[] = "Zelvo-BIN.exe";
#else
inline constexpr char kProgramName[] = "Zelvo-BIN";
#endif

// A folder with a stand-in executable kProgramName (never the test program itself; the updater
// only renames it, and the window's restart goes to the shell double) and the settings that
// point the updater at the local server.
struct Installation {
  explicit Installation(const LocalServer& server) {
    executable = folder.Write(kProgramName, kOldRelease);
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
