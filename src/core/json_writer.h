// Compact JSON writer: keys in the order the caller writes them, no white space, the escapes of RFC 8259 with
// lower-case \u00XX for other control characters, non-ASCII and "/" unescaped. Every record's JSON form is
// written through it, so the byte form of stored and sent JSON is decided here only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::json {

// Appends `text` as a JSON string literal (with its quotation marks).
void append_string(std::string& out, std::string_view text);
// Appends `text` quoted as error messages and debug texts show values: \" \\ \n \r \t \0 escaped, other
// control characters as \u{…}, everything else unchanged.
void append_debug_string(std::string& out, std::string_view text);
// Appends the shortest round-trip form, always with a decimal point or exponent (100.0); null when not finite.
void append_double(std::string& out, double value);

class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& string(std::string_view text);
  Writer& boolean(bool value);
  Writer& integer(std::int64_t value);
  Writer& unsigned_integer(std::uint64_t value);
  Writer& number(double value);
  Writer& null();
  // Inserts an already written JSON value (such as a nested record's text) as the next value.
  Writer& raw(std::string_view json);

  // Optional values: null when empty.
  Writer& string_or_null(const std::optional<std::string>& v) { return v ? string(*v) : null(); }
  Writer& integer_or_null(const std::optional<std::int64_t>& v) { return v ? integer(*v) : null(); }
  Writer& unsigned_or_null(const std::optional<std::uint64_t>& v) { return v ? unsigned_integer(*v) : null(); }
  Writer& number_or_null(const std::optional<double>& v) { return v ? number(*v) : null(); }
  Writer& boolean_or_null(const std::optional<bool>& v) { return v ? boolean(*v) : null(); }

  const std::string& text() const& { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  void separate();

  std::string out_;
  bool need_comma_ = false;
};

}  // namespace vesk::json
