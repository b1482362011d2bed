// GlobalSessionFilters: the `filters` argument of the two global session commands, and its reading from JSON.
// The record holds the values as the page sent them; `source` is checked later by the query (so a bad source is
// a command error, "invalid session source", while a value of the wrong JSON kind is an argument error).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_fields.h"
#include "core/json_value.h"

namespace vesk::queries {

struct GlobalSessionFilters {
  std::optional<std::string> source{};
  std::optional<std::string> project_id{};
  std::optional<std::int64_t> started_after{};    // inclusive, epoch ms
  std::optional<std::int64_t> started_before{};   // exclusive, epoch ms
  std::optional<std::int64_t> duration_min_ms{};  // inclusive
  std::optional<std::int64_t> duration_max_ms{};  // inclusive
  std::optional<std::int64_t> tokens_min{};       // inclusive, on the token total
  std::optional<std::int64_t> tokens_max{};       // inclusive, on the token total
  std::optional<bool> unmatched_only{};           // false is the same as absent

  friend bool operator==(const GlobalSessionFilters&, const GlobalSessionFilters&) = default;
};

// The keys in declaration order: the order of the array form. Every field may be missing or null.
constexpr auto json_table(json::Of<GlobalSessionFilters>) {
  using F = GlobalSessionFilters;
  constexpr auto optional = json::Presence::Optional;
  return json::record<F>(
      "GlobalSessionFilters", json::field("source", &F::source, optional),
      json::field("projectId", &F::project_id, optional), json::field("startedAfter", &F::started_after, optional),
      json::field("startedBefore", &F::started_before, optional),
      json::field("durationMinMs", &F::duration_min_ms, optional),
      json::field("durationMaxMs", &F::duration_max_ms, optional), json::field("tokensMin", &F::tokens_min, optional),
      json::field("tokensMax", &F::tokens_max, optional), json::field("unmatchedOnly", &F::unmatched_only, optional));
}

// Reads the parsed `filters` argument: an object (the nine keys matched exactly, others ignored, null the same as
// missing) or an array of exactly nine values (each null or of its field's kind). The failure is the JSON reader's
// message, e.g. "invalid type: floating point `1.5`, expected i64" or "invalid length 8, expected struct
// GlobalSessionFilters with 9 elements"; the dispatcher puts the argument and command names before it.
json::value::Read<GlobalSessionFilters> read_global_session_filters(const nlohmann::json& value);

}  // namespace vesk::queries
