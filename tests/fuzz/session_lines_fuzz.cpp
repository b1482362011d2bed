// Fuzzes the session-log line readers: any bytes, split into lines, folded as Claude Code and as Codex lines.
// Nothing may crash, and a line that is not JSON must leave the session as it was. The oracle is a full
// validator of its own (nlohmann's): a line it refuses must be refused by the readers too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sessions/line_readers.h"
#include "sessions/timestamps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk::sessions;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)parse_rfc3339_ms(input);
  (void)parse_json_integer(input);
  using vesk::store::SessionSource;
  for (SessionSource source : {SessionSource::Claude, SessionSource::Codex}) {
    LineFolder folder(source);
    SessionAccumulator acc;
    std::size_t start = 0;
    while (start <= input.size()) {
      std::size_t end = input.find('\n', start);
      if (end == std::string_view::npos) end = input.size();
      const SessionRecord before = acc.record;
      const std::string_view line = input.substr(start, end - start);
      const bool refused = folder.fold_copy(line, acc).has_value();
      if (refused && !(acc.record == before)) std::abort();
      if (!refused && !nlohmann::json::accept(line)) std::abort();
      start = end + 1;
    }
  }
  return 0;
}
