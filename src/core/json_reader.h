// Strict JSON pull reader for stored records (snapshot text, config.json, settings lists). It reads the bytes in
// one pass, tracks no tree, and words its errors like the serde_json reader whose messages the stored formats and
// the page expect ("invalid type: integer `1`, expected a string at line 1 column 2"). Skipping a value never
// recurses, so hostile nesting under an unknown key cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/app_error.h"

namespace vesk::json {

// A JSON number as the reader classifies it: a non-negative integer that fits u64, a negative integer that fits
// i64, or anything else (fractions, exponents, larger integers, "-0") as a double.
struct Number {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
};

// "integer `5`", "floating point `8.5`", "string \"x\"", "boolean `true`", "null", "sequence", "map": the found
// part of an invalid-type message.
std::string describe_number(const Number& n);
std::string describe_string(std::string_view text);
// Shortest round-trip digits of `value`, the way the invalid-type messages show floats (8.0, 1e40, 0.0001).
std::string float_text(double value);

// How a record's field behaves when its key (or array element) is missing.
enum class Presence {
  Required,   // object form: "missing field `x`"; array form: "invalid length N, expected struct X with M elements"
  Optional,   // object form: none; array form: like Required
  Defaulted,  // both forms: the record's default value stays
};

struct FieldSpec {
  std::string_view name;
  Presence presence = Presence::Required;
  std::string_view alias = {};  // a second spelling that names the same field (empty: none)
};

struct RecordSpec {
  std::string_view expecting;  // "struct PhasePlan"
  std::span<const FieldSpec> fields;
  bool array_form = true;  // accept the positional form [v0, v1, ...]
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // ---- positions and errors -------------------------------------------------------------------------------
  // An error at the last consumed byte / at the next byte: AppError::store("<message> at line L column C") with
  // the code InvalidArgument (the text is not what the reader accepts).
  AppError error(std::string_view message) const;
  AppError peek_error(std::string_view message) const;
  std::size_t offset() const { return pos_; }

  // ---- document level --------------------------------------------------------------------------------------
  // Skips white space; the next byte without consuming it, or none at the end.
  std::optional<char> peek();
  // After the top-level value only white space may follow ("trailing characters").
  Result<void> expect_end();

  // ---- typed values (white space before the value is skipped) ----------------------------------------------
  Result<bool> read_bool();                             // "a boolean"
  Result<std::string> read_string();                    // "a string"; unescaped, checked UTF-8
  Result<std::uint8_t> read_u8();                       // "u8"
  Result<std::uint32_t> read_u32();                     // "u32"
  Result<std::uint64_t> read_u64();                     // "u64"
  Result<std::int64_t> read_i64();                      // "i64"
  Result<std::vector<std::string>> read_string_list();  // "a sequence" of "a string"
  // Consumes a null and returns true; returns false (consuming nothing but white space) for any other value.
  Result<bool> read_null();
  // Reads any well-formed value and drops it; strings in it are not checked for UTF-8. Iterative.
  Result<void> skip_value();

  // Reads `null` as none, else `read` as the inner value.
  template <class F>
  auto read_optional(F&& read) -> Result<std::optional<typename std::invoke_result_t<F&>::value_type>> {
    auto is_null = read_null();
    if (!is_null) return tl::unexpected(is_null.error());
    if (*is_null) return std::nullopt;
    auto value = read();
    if (!value) return tl::unexpected(value.error());
    return std::optional<typename std::invoke_result_t<F&>::value_type>(std::move(*value));
  }

  // A list: a JSON array, each element read by `read_element` (null is refused with "a sequence").
  template <class F>
  auto read_list(F&& read_element) -> Result<std::vector<typename std::invoke_result_t<F&>::value_type>>;

  // A record in object form (keys of spec.fields, unknown keys skipped, repeats refused) or, when its shape
  // allows it, array form. `read_field(index)` reads the value of field `index` (the reader stands before it).
  // Missing fields are reported per their Presence; others keep what the caller's record holds already.
  Result<void> read_record(const RecordSpec& spec, const std::function<Result<void>(std::size_t)>& read_field);

  // ---- lower-level pieces used by the above and by the fuzz target ------------------------------------------
  Result<Number> read_number_token();  // the number at the current position (after white space)
  // Builds the invalid-type error for the value at the current position (consuming scalars, as serde does).
  AppError invalid_type(std::string_view expecting);

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  void skip_ws();
  Result<void> parse_ident(std::string_view rest);
  Result<void> parse_string_into(std::string& out, bool validate_utf8);
  Result<void> ignore_string();
  Result<void> ignore_number();
  Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expecting);
  Result<bool> has_next_element(bool& first);
  Result<void> end_array();

  std::string_view text_;
  std::size_t pos_ = 0;
};

// A JSON array of strings (the settings rows' lists). Errors: AppError::store with the reader's message.
Result<std::vector<std::string>> read_string_list(std::string_view text);

// ---- template bodies ----------------------------------------------------------------------------------------

template <class F>
auto Reader::read_list(F&& read_element) -> Result<std::vector<typename std::invoke_result_t<F&>::value_type>> {
  using T = typename std::invoke_result_t<F&>::value_type;
  auto next = peek();
  if (!next || *next != '[')
    return tl::unexpected(next ? invalid_type("a sequence") : peek_error("EOF while parsing a value"));
  ++pos_;
  std::vector<T> out;
  bool first = true;
  for (;;) {
    auto more = has_next_element(first);
    if (!more) return tl::unexpected(more.error());
    if (!*more) break;
    auto element = read_element();
    if (!element) return tl::unexpected(element.error());
    out.push_back(std::move(*element));
  }
  if (auto end = end_array(); !end) return tl::unexpected(end.error());
  return out;
}

}  // namespace vesk::json
