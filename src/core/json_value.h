// Reading records out of an already parsed JSON document (nlohmann::json): the command arguments arrive as one
// JSON object, parsed once by the dispatcher. Messages match the strict reader's but carry no position (a tree
// has none), and an object's keys are visited in ascending byte order: nlohmann::json keeps them sorted, and the
// page relies on the first fault in that order being the one reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "core/json_reader.h"

namespace vesk::json::value {

// A reading failure: the message the page sees after "invalid args `k` for command `c`: ".
template <class T>
using Read = tl::expected<T, std::string>;

// The found part of an invalid-type message for `v` ("integer `1`", "null", "map", ...).
std::string describe(const nlohmann::json& v);
// "invalid type: <describe(v)>, expected <expecting>".
std::string invalid_type(const nlohmann::json& v, std::string_view expecting);

Read<std::string> read_string(const nlohmann::json& v);  // "a string"
Read<bool> read_bool(const nlohmann::json& v);           // "a boolean"
Read<std::int64_t> read_i64(const nlohmann::json& v);    // "i64"; fractions and larger integers refused
Read<std::uint8_t> read_u8(const nlohmann::json& v);     // "u8"
Read<std::vector<std::string>> read_string_list(const nlohmann::json& v);  // "a sequence" of strings

// Optional: null is none, anything else read by `read`.
template <class T>
Read<std::optional<T>> read_optional(const nlohmann::json& v,
                                     const std::function<Read<T>(const nlohmann::json&)>& read) {
  if (v.is_null()) return std::optional<T>();
  auto inner = read(v);
  if (!inner) return tl::unexpected(std::move(inner.error()));
  return std::optional<T>(std::move(*inner));
}

// A record from an object (known keys in ascending byte order, unknown keys ignored, then the first missing
// Required field in declaration order: "missing field `x`") or from an array of exactly spec.fields.size()
// values ("invalid length N, expected <expecting> with M elements"; longer: "invalid length N, expected fewer
// elements in array"). Anything else: invalid type with spec.expecting. Optional and Defaulted fields that are
// missing from an object keep the caller's value.
Read<void> read_record(const nlohmann::json& v, const RecordSpec& spec,
                       const std::function<Read<void>(std::size_t index, const nlohmann::json& field)>& read_field);

}  // namespace vesk::json::value
