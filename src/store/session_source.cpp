// SessionSource texts.
#include "store/session_source.h"

#include <string>

namespace vesk::store {

// Every value but Claude gives "codex", so a new enumerator needs its own branch.
std::string_view source_text(SessionSource source) {
  return source == SessionSource::Claude ? "claude" : "codex";
}

// Inverse of source_text; "Claude" with a capital fails with InvalidArgument.
Result<SessionSource> parse_session_source(std::string_view text) {
  if (text == "claude") return SessionSource::Claude;
  if (text == "codex") return SessionSource::Codex;
  return fail(AppError::store("unknown session source: " + std::string(text), AppError::Code::InvalidArgument));
}

}  // namespace vesk::store
