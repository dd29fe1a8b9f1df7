/*
 * Builds, inspects, writes and reads the JSON values that make up trace lines. A Json is a tagged
 * value: type_ says which field holds the content, the factories set the tag, and Set and Push
 * retag the value as an object or array before adding to it. Dump writes compact text by recursing
 * through items and members, quoting strings with QuoteJson. ParseJson runs a recursive-descent
 * Parser that keeps one position in a borrowed string_view and, on failure, writes "at N: what"
 * with a 1-based position. Object members keep their written order, and a repeated key replaces
 * the earlier value in place.
 */
#include "flasher/trace/trace_json.h"

#include <cstdio>

#include "common/text/json_quote.h"
#include "common/text/utf8.h"

namespace ostrel::trace {

Json Json::Bool(bool b) {
  Json j;
  j.type_ = Type::kBool;
  j.bool_ = b;
  return j;
}
Json Json::Number(int64_t n) {
  Json j;
  j.type_ = Type::kNumber;
  j.number_ = n;
  return j;
}
Json Json::String(std::string s) {
  Json j;
  j.type_ = Type::kString;
  j.string_ = std::move(s);
  return j;
}
Json Json::Object() {
  Json j;
  j.type_ = Type::kObject;
  return j;
}
Json Json::Array() {
  Json j;
  j.type_ = Type::kArray;
  return j;
}

// A linear search from the front; because Set replaces rather than appends a repeated key, at most
// one member can match.
const Json* Json::Find(std::string_view key) const {
  if (type_ != Type::kObject) return nullptr;
  for (const auto& [k, v] : members_) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Reuses the const search; casting the result back is sound because this overload is only reached
// through a non-const object.
Json* Json::Find(std::string_view key) {
  return const_cast<Json*>(static_cast<const Json*>(this)->Find(key));
}

// Absent and wrong-typed members both give nullopt, so a caller cannot tell them apart; a string
// found is returned as a copy.
std::optional<std::string> Json::GetString(std::string_view key) const {
  const Json* j = Find(key);
  if (!j || j->type_ != Type::kString) return std::nullopt;
  return j->string_;
}

std::optional<int64_t> Json::GetNumber(std::string_view key) const {
  const Json* j = Find(key);
  if (!j || j->type_ != Type::kNumber) return std::nullopt;
  return j->number_;
}

std::optional<bool> Json::GetBool(std::string_view key) const {
  const Json* j = Find(key);
  if (!j || j->type_ != Type::kBool) return std::nullopt;
  return j->bool_;
}

// Retags to object whatever the value was, leaving other fields untouched. A repeated key keeps
// its first position with the new value, so Set("a",1), Set("b",2), Set("a",3) dumps as
// {"a":3,"b":2}. Each call scans all members.
Json& Json::Set(std::string key, Json value) {
  type_ = Type::kObject;
  for (auto& [k, v] : members_) {
    if (k == key) {
      v = std::move(value);
      return *this;
    }
  }
  members_.emplace_back(std::move(key), std::move(value));
  return *this;
}

// Retags to array, as Set does for objects; items stay in push order.
Json& Json::Push(Json value) {
  type_ = Type::kArray;
  items_.push_back(std::move(value));
  return *this;
}

std::string QuoteJson(std::string_view value) { return text::JsonQuote(value); }

// Recursive, no spaces: an object with "a" set to an array of 1 and true dumps as {"a":[1,true]}.
std::string Json::Dump() const {
  switch (type_) {
    case Type::kNull:
      return "null";
    case Type::kBool:
      return bool_ ? "true" : "false";
    case Type::kNumber:
      return std::to_string(number_);
    case Type::kString:
      return QuoteJson(string_);
    case Type::kArray: {
      std::string out = "[";
      for (size_t i = 0; i < items_.size(); ++i) out += (i ? "," : "") + items_[i].Dump();
      return out + "]";
    }
    case Type::kObject: {
      std::string out = "{";
      for (size_t i = 0; i < members_.size(); ++i) {
        out += (i ? "," : "") + QuoteJson(members_[i].first) + ":" + members_[i].second.Dump();
      }
      return out + "}";
    }
  }
  // Reached only for a type_ outside the enum, since every listed case returns.
  return "null";
}

namespace {

class Parser {
 public:
  // The text is only viewed, so it must outlive the parser; a null error pointer simply drops the
  // message.
  Parser(std::string_view text, std::string* error) : text_(text), error_(error) {}

  // One value and then only blanks: "1 2" fails with "at 3: text after the value".
  std::optional<Json> Document() {
    auto value = Value(0);
    if (!value) return std::nullopt;
    Blank();
    if (pos_ != text_.size()) return Fail("text after the value");
    return value;
  }

 private:
  // std::nullopt_t converts to every optional return type here, so each reader can return
  // Fail(...) directly; pos_ + 1 makes the position 1-based.
  std::nullopt_t Fail(const char* what) {
    if (error_) *error_ = "at " + std::to_string(pos_ + 1) + ": " + what;
    return std::nullopt;
  }
  void Blank() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n')) {
      ++pos_;
    }
  }
  // Skips blanks before looking, so separators may have spaces around them.
  bool Take(char c) {
    Blank();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Skips no blanks and checks no boundary: in "truex" it takes "true", and Document then fails
  // "at 5: text after the value".
  bool Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // depth counts enclosing containers from 0, so values nested 33 deep are refused. Anything not
  // starting an object, array, string or literal falls to NumberValue, which reports "expected a
  // value" for it.
  std::optional<Json> Value(int depth) {
    if (depth > 32) return Fail("nested too deep");
    Blank();
    if (pos_ >= text_.size()) return Fail("expected a value");
    const char c = text_[pos_];
    if (c == '{') return ObjectValue(depth);
    if (c == '[') return ArrayValue(depth);
    if (c == '"') {
      auto s = StringValue();
      if (!s) return std::nullopt;
      return Json::String(std::move(*s));
    }
    if (Word("true")) return Json::Bool(true);
    if (Word("false")) return Json::Bool(false);
    if (Word("null")) return Json();
    return NumberValue();
  }

  // Leading zeros are taken ("007" is 7) and a lone '-' fails with "expected a value". The guard
  // keeps n no larger than INT64_MAX after the next digit, so the cast and the negation below stay
  // defined; "-12" gives n = 12, then -12.
  std::optional<Json> NumberValue() {
    bool negative = false;
    if (pos_ < text_.size() && text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    uint64_t n = 0;
    size_t digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (n > (UINT64_MAX / 2 - 9) / 10) return Fail("number too large");
      n = n * 10 + static_cast<uint64_t>(text_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    if (digits == 0) return Fail("expected a value");
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
      return Fail("only whole numbers are used");
    }
    const auto value = static_cast<int64_t>(n);
    return Json::Number(negative ? -value : value);
  }

  // Expects pos_ on the opening quote. Bytes from 0x20 up, non-ASCII included, are copied
  // unchecked; a backslash as the last byte leaves the loop and ends in "unterminated string".
  std::optional<std::string> StringValue() {
    ++pos_;  // the opening quote
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) break;
      const char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (pos_ + 4 > text_.size()) return Fail("short \\u escape");
          // Each hex digit shifts in four bits: "00cf" gives 0x0, 0x0, 0xC, then 0xCF, which is
          // then appended through text::AppendUtf8.
          uint32_t cp = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            cp <<= 4;
            if (h >= '0' && h <= '9')
              cp |= static_cast<uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
              cp |= static_cast<uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
              cp |= static_cast<uint32_t>(h - 'A' + 10);
            else
              return Fail("bad \\u escape");
          }
          // Surrogates stand for themselves: trace texts are ASCII.
          text::AppendUtf8(out, cp);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
    return Fail("unterminated string");
  }

  // Expects pos_ on '{'. A trailing comma fails at the missing name: with {"n":1, the text ends at
  // position 7, so the error reads "at 8: expected a member name". Repeated keys go through Set
  // and keep the last value.
  std::optional<Json> ObjectValue(int depth) {
    ++pos_;
    Json object = Json::Object();
    if (Take('}')) return object;
    for (;;) {
      Blank();
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a member name");
      auto key = StringValue();
      if (!key) return std::nullopt;
      if (!Take(':')) return Fail("expected ':'");
      auto value = Value(depth + 1);
      if (!value) return std::nullopt;
      object.Set(std::move(*key), std::move(*value));
      if (Take('}')) return object;
      if (!Take(',')) return Fail("expected ',' or '}'");
    }
  }

  // A trailing comma as in [1,] reaches NumberValue on ']' and fails with "expected a value".
  std::optional<Json> ArrayValue(int depth) {
    ++pos_;
    Json array = Json::Array();
    if (Take(']')) return array;
    for (;;) {
      auto value = Value(depth + 1);
      if (!value) return std::nullopt;
      array.Push(std::move(*value));
      if (Take(']')) return array;
      if (!Take(',')) return Fail("expected ',' or ']'");
    }
  }

  std::string_view text_;
  std::string* error_;
  // Index of the next unread byte; no reader moves it past text_.size().
  size_t pos_ = 0;
};

}  // namespace

// A fresh parser per call, so nothing carries over between texts.
std::optional<Json> ParseJson(std::string_view text, std::string* error) {
  return Parser(text, error).Document();
}

}  // namespace ostrel::trace
