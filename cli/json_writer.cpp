/*
 * Builds JSON text in out_ as calls arrive. Every call that begins a value first asks BeforeValue
 * for a comma, using a stack with one flag per open object or array. The End calls close without a
 * comma and pop their flag.
 */
#include "cli/json_writer.h"

#include <cstdio>

#include "common/text/json_quote.h"

namespace cli {

std::string JsonQuote(std::string_view value) { return text::JsonQuote(value); }

void JsonWriter::BeforeValue() {
  // The value right after a key takes no comma, because Key already placed one. For {"a":1,"b":2},
  // Key("b") writes the comma and Int(2) writes none.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // At top level the stack is empty, so successive values are written back to back with no comma.
  if (!has_value_.empty()) {
    if (has_value_.back()) out_ += ',';
    has_value_.back() = true;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  has_value_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_ += '}';
  has_value_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  has_value_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_ += ']';
  has_value_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  out_ += JsonQuote(key);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  out_ += JsonQuote(value);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Member(std::string_view key, const std::vector<std::string>& values) {
  Key(key).BeginArray();
  for (const std::string& v : values) String(v);
  return EndArray();
}

}  // namespace cli
