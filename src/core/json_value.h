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

#include "core/json_fields.h"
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

// A value by its C++ type, as json::read does for the strict reader: strings, booleans, u8, i64, lists, records
// through their table (json_table), and enums through `json_read(Of<E>, value)` found beside the enum.
template <class T>
Read<T> read(const nlohmann::json& v);

// One record through the given table: read_record's rules, each field read by its member's type.
template <class T, class Tab>
Read<T> read_object(const nlohmann::json& v, const Tab& table) {
  T out{};
  auto ok = read_record(v, table.spec(), [&](std::size_t index, const nlohmann::json& field) {
    return read_field_at<Read<void>>(table, index, out,
                                     [&](auto type) { return value::read<typename decltype(type)::type>(field); });
  });
  if (!ok) return tl::unexpected(std::move(ok.error()));
  return out;
}

template <class T>
Read<T> read(const nlohmann::json& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(v);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return read_u8(v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_i64(v);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return read_string_list(v);
  } else if constexpr (std::is_enum_v<T>) {
    return json_read(Of<T>{}, v);
  } else if constexpr (is_optional<T>) {
    return read_optional<typename T::value_type>(
        v, [](const nlohmann::json& inner) { return value::read<typename T::value_type>(inner); });
  } else {
    return read_object<T>(v, table_of<T>());
  }
}

}  // namespace vesk::json::value
