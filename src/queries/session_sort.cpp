// Sort direction and paging shared by the project and the global session lists.
#include "queries/session_sort.h"

#include <algorithm>
#include <limits>

namespace vesk::queries {

Result<std::string_view> resolve_sort_direction(const std::optional<std::string>& direction) {
  // The match is case-sensitive, so "DESC" and an empty string end in the error below. The views
  // returned point at literals and stay valid.
  if (!direction || *direction == "desc") return std::string_view("DESC");
  if (*direction == "asc") return std::string_view("ASC");
  return fail(AppError::store("invalid session sort direction", AppError::Code::InvalidArgument));
}

std::int64_t normalize_page(std::optional<std::int64_t> page) {
  return page && *page >= 1 ? *page : 1;
}

std::int64_t normalize_page_size(std::optional<std::int64_t> page_size, std::int64_t fallback) {
  if (!page_size) return fallback;
  // A given size is clamped: 0 becomes 1, 500 becomes 200. The fallback above is returned as
  // passed.
  return std::clamp<std::int64_t>(*page_size, 1, 200);
}

std::int64_t page_offset(std::int64_t page, std::int64_t page_size) {
  std::int64_t offset = 0;
  // Page 3 of size 50 starts at 100. With a page of at least 1, as normalize_page returns, page -
  // 1 itself cannot overflow.
  if (__builtin_mul_overflow(page - 1, page_size, &offset)) return std::numeric_limits<std::int64_t>::max();
  return offset;
}

}  // namespace vesk::queries
