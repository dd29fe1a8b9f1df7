// Settings of the self-update: where the descriptor and the information page are, the
// publisher's public key that every release must be signed with, and the transport limits.
#pragma once

#include <cstdint>
#include <string>

#include "editor/shell/addresses.h"

// Set by CMake: ZELVO_UPDATE_PUBLIC_KEY (64 hex digits; empty refuses every release).
#ifndef ZELVO_UPDATE_PUBLIC_KEY
#define ZELVO_UPDATE_PUBLIC_KEY ""
#endif

namespace updater {

// Whether this program carries the self-update: Zelvo-BIN as CMake's ZELVO_UPDATER says, the
// editor of the Linux package never (its package manager updates it). updater_build.cpp is
// compiled once for each, so the two programs share every other object.
bool UpdaterEnabled();
inline constexpr char kPublisherPublicKey[] = ZELVO_UPDATE_PUBLIC_KEY;
inline constexpr char kInfoPage[] = "https://zelvo-bin.example.org/index.php?do=static&page=free";

struct TransferLimits {
  long connect_timeout_seconds = 20;
  long total_timeout_seconds = 600;
  long max_redirects = 5;
  uint64_t max_descriptor_bytes = 64 * 1024;
  uint64_t max_release_bytes = 128ull * 1024 * 1024;
  uint64_t max_signature_bytes = 4096;
  // A transfer that brings fewer than `floor_bytes_per_second` on average over any
  // `floor_seconds` is given up: a server that trickles never holds the update for long.
  uint64_t floor_bytes_per_second = 1024;
  long floor_seconds = 30;
  // Plain http:// only to a loopback address, and only when this is set (the tests' local
  // server). Everything else must be https://.
  bool allow_plain_http_to_loopback = false;
};

struct UpdaterSettings {
  std::string descriptor_url = addresses::kUpdateDescriptor;
  std::string info_page_url = kInfoPage;
  // The publisher's Ed25519 public key as 64 hex digits.
  std::string publisher_public_key = kPublisherPublicKey;
  // The executable that is swapped and restarted; "" = the running program.
  std::string executable_path;
  TransferLimits limits;
};

}  // namespace updater
