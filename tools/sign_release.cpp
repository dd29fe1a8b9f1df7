// Signs editor releases for the self-update.
//   sign_release keygen [NAME]   writes NAME.key (secret, mode 0600) and NAME.pub, prints the
//                                public key (NAME defaults to "zelvo-release")
//   sign_release sign FILE KEY   writes FILE.sig, the detached Ed25519 signature of FILE
//   sign_release verify FILE PUB checks FILE.sig against the public key (hex or NAME.pub)
#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

namespace {

// Returns nullopt when the file cannot be opened; Verify relies on this to treat its argument as
// hex text instead.
std::optional<std::string> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Write(const std::string& path, const std::string& bytes, mode_t mode) {
  // With "x", fopen fails if the path already exists; the callers then print a hint asking whether
  // it does.
  std::FILE* f = std::fopen(path.c_str(), "wbx");  // never overwrite a key or a signature
  if (!f) return false;
  // The mode is set after creation, so the secret key ends at 0600 whatever the umask gave.
  chmod(path.c_str(), mode);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // A short write or a failed close both count as failure, since buffered bytes may only reach the
  // file at fclose.
  return std::fclose(f) == 0 && ok;
}

std::string Hex(const unsigned char* bytes, size_t n) {
  // sodium_bin2hex writes 2n digits plus a terminating NUL, and pop_back drops the NUL; 32 key
  // bytes become 64 characters.
  std::string hex(2 * n + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, n);
  hex.pop_back();
  return hex;
}

// Hex text (blanks and line ends around it allowed) to exactly `n` bytes.
bool FromHex(std::string text, unsigned char* out, size_t n) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  // Only trailing bytes up to space are trimmed. The rest must be exactly 2n hex digits with no
  // separators, and every one of the n bytes must be filled, so a 64-byte secret key needs 128
  // digits.
  size_t len = 0;
  return text.size() == 2 * n &&
         sodium_hex2bin(out, n, text.data(), text.size(), nullptr, &len, nullptr) == 0 && len == n;
}

int Keygen(const std::string& name) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Ed25519 makes a 32-byte public key and a 64-byte secret key. The secret is hex-encoded first,
  // then wiped from the stack.
  crypto_sign_keypair(pk, sk);
  const std::string secret = Hex(sk, sizeof sk) + "\n";
  sodium_memzero(sk, sizeof sk);
  // The secret key is written before the public key, and only the secret file gets mode 0600.
  if (!Write(name + ".key", secret, 0600) ||
      !Write(name + ".pub", Hex(pk, sizeof pk) + "\n", 0644)) {
    std::cerr << "cannot create " << name << ".key / " << name << ".pub (do they exist?)\n";
    return 1;
  }
  std::cout << Hex(pk, sizeof pk) << "\n";
  return 0;
}

int Sign(const std::string& file, const std::string& key_path) {
  const auto body = Read(file);
  const auto key = Read(key_path);
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // A key that is not 128 hex digits is rejected like an unreadable file. The message then names
  // the key path.
  if (!body || !key || !FromHex(*key, sk, sizeof sk)) {
    std::cerr << "cannot read " << (!body ? file : key_path) << " as a release and a secret key\n";
    return 1;
  }
  unsigned char sig[crypto_sign_BYTES];
  // The whole release is signed in memory. The 64-byte signature is written as raw binary, not
  // hex.
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(body->data()),
                       body->size(), sk);
  sodium_memzero(sk, sizeof sk);
  if (!Write(file + ".sig", std::string(reinterpret_cast<char*>(sig), sizeof sig), 0644)) {
    std::cerr << "cannot create " << file << ".sig (does it exist?)\n";
    return 1;
  }
  return 0;
}

int Verify(const std::string& file, const std::string& pub) {
  const auto body = Read(file);
  const auto sig = Read(file + ".sig");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  // An unreadable PUB is taken as the hex key itself, so both a .pub file and a pasted key work.
  const std::string pub_text = Read(pub).value_or(pub);
  // The .sig file must be exactly crypto_sign_BYTES raw bytes, as Sign writes it.
  if (!body || !sig || sig->size() != crypto_sign_BYTES || !FromHex(pub_text, pk, sizeof pk)) {
    std::cerr << "cannot read the release, its .sig or the public key\n";
    return 1;
  }
  const bool ok = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig->data()),
                                              reinterpret_cast<const unsigned char*>(body->data()),
                                              body->size(), pk) == 0;
  std::cout << (ok ? "good signature\n" : "BAD signature\n");
  // The exit code is 0 only for a good signature and 1 for a bad one; unreadable input also gives
  // 1.
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // libsodium must be initialised before any key or signature call.
  if (sodium_init() < 0) return 1;
  const std::string verb = argc > 1 ? argv[1] : "";
  // keygen takes an optional NAME, so argc may be 2 or 3; sign and verify need exactly two
  // operands.
  if (verb == "keygen" && argc <= 3) return Keygen(argc == 3 ? argv[2] : "zelvo-release");
  if (verb == "sign" && argc == 4) return Sign(argv[2], argv[3]);
  if (verb == "verify" && argc == 4) return Verify(argv[2], argv[3]);
  std::cerr << "usage: sign_release keygen [NAME] | sign FILE KEY | verify FILE PUBLIC_KEY\n";
  return 2;
}
