// SessionSource: which coding agent wrote a session log. The two texts "claude" and "codex" are stored in the
// `source` columns, sent in progress messages and prefixed to session ids, so they are fixed here only, beside
// the tables, for the indexer that writes them and the queries that read them.
#pragma once

#include <string_view>

#include "core/app_error.h"

namespace vesk::store {

enum class SessionSource { Claude, Codex };

// "claude" or "codex".
std::string_view source_text(SessionSource source);

// Exactly "claude" or "codex" (byte for byte). Any other text fails with Store
// "unknown session source: <text>", the message a row reader reports for a bad `source` column.
Result<SessionSource> parse_session_source(std::string_view text);

}  // namespace vesk::store
