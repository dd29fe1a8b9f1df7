// A small JSON value and reader for the trace lines: objects, arrays, strings, integers,
// booleans and null. Enough for traces of our own and for hand-written ones; any other input is
// refused with the position where it went wrong.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::trace {

class Json {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  Json() = default;
  static Json Bool(bool b);
  static Json Number(int64_t n);
  static Json String(std::string s);
  static Json Object();
  static Json Array();

  Type type() const { return type_; }
  bool is_object() const { return type_ == Type::kObject; }
  // The member `key` of an object, or null when absent or not an object.
  const Json* Find(std::string_view key) const;
  Json* Find(std::string_view key);
  std::optional<std::string> GetString(std::string_view key) const;
  std::optional<int64_t> GetNumber(std::string_view key) const;
  std::optional<bool> GetBool(std::string_view key) const;

  bool bool_value() const { return bool_; }
  int64_t number() const { return number_; }
  const std::string& string() const { return string_; }
  const std::vector<Json>& items() const { return items_; }
  // Members in the order they were written.
  const std::vector<std::pair<std::string, Json>>& members() const { return members_; }

  Json& Set(std::string key, Json value);
  Json& Push(Json value);

  // One line, no spaces, members in their order.
  std::string Dump() const;

 private:
  Type type_ = Type::kNull;
  bool bool_ = false;
  int64_t number_ = 0;
  std::string string_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

// Parses one JSON text; nullopt with `error` ("at 17: expected ':'") when it is not one.
std::optional<Json> ParseJson(std::string_view text, std::string* error);
// `text` as a JSON string literal, quotes included.
std::string QuoteJson(std::string_view text);

}  // namespace ostrel::trace
