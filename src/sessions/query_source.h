// The session-source texts as the dashboard queries check them: exactly "claude" or "codex", byte for byte.
// The queries only need the check (the filters bind the text unchanged), not the indexer's enum.
#pragma once

#include <string_view>

namespace vesk::sessions {

constexpr bool is_session_source(std::string_view text) {
  return text == "claude" || text == "codex";
}

}  // namespace vesk::sessions
