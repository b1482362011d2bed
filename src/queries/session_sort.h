// Shared pieces of the two session lists: the sort direction word, the page normalisation and the offset.
// Kept apart so both lists clamp and overflow the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace vesk::queries {

// Absent or exactly "desc" → "DESC"; exactly "asc" → "ASC"; else Store "invalid session sort direction".
Result<std::string_view> resolve_sort_direction(const std::optional<std::string>& direction);

// Absent or below 1 → 1.
std::int64_t normalize_page(std::optional<std::int64_t> page);
// Absent → `fallback`; otherwise clamped to 1..200.
std::int64_t normalize_page_size(std::optional<std::int64_t> page_size, std::int64_t fallback);
// (page − 1) × page size; the largest signed 64-bit value when that overflows (an empty page).
std::int64_t page_offset(std::int64_t page, std::int64_t page_size);

// Looks `key` up in a table of {key, SQL text} pairs, byte for byte.
template <std::size_t N>
std::optional<std::string_view> lookup_sort(const std::string_view (&table)[N][2], std::string_view key) {
  for (const auto& row : table)
    if (row[0] == key) return row[1];
  return std::nullopt;
}

}  // namespace vesk::queries
