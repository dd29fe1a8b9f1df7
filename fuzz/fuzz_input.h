// The byte layout every fuzzer reads its input in, and the writer the seed generator builds
// inputs with, so that seeds and fuzzers always agree. Numbers are little-endian; a part is a
// 16-bit length and that many bytes. Reading past the end gives zeros and empty parts, so every
// input, however short, is a valid one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size)
      : data_(reinterpret_cast<const char*>(data), size) {}

  uint8_t U8() { return static_cast<uint8_t>(Number(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Number(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Number(4)); }
  bool Bool() { return (U8() & 1) != 0; }

  std::string Part() {
    const size_t length = std::min<size_t>(U16(), data_.size());
    std::string out(data_.substr(0, length));
    data_.remove_prefix(length);
    return out;
  }
  std::string Rest() {
    std::string out(data_);
    data_ = {};
    return out;
  }
  bool empty() const { return data_.empty(); }

 private:
  uint64_t Number(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes && !data_.empty(); ++i) {
      value |= uint64_t{static_cast<uint8_t>(data_.front())} << (8 * i);
      data_.remove_prefix(1);
    }
    return value;
  }

  std::string_view data_;
};

class InputWriter {
 public:
  InputWriter& U8(uint8_t v) { return Number(v, 1); }
  InputWriter& U16(uint16_t v) { return Number(v, 2); }
  InputWriter& U32(uint32_t v) { return Number(v, 4); }
  InputWriter& Part(std::string_view bytes) {
    const size_t length = std::min<size_t>(bytes.size(), 0xFFFF);
    U16(static_cast<uint16_t>(length));
    bytes_.append(bytes.substr(0, length));
    return *this;
  }
  InputWriter& Rest(std::string_view bytes) {
    bytes_.append(bytes);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  InputWriter& Number(uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) bytes_.push_back(static_cast<char>(value >> (8 * i)));
    return *this;
  }

  std::string bytes_;
};

}  // namespace fuzz
