// Fuzz target: ignore files and git's wildmatch on arbitrary bytes. The first line is matched as one pattern
// against the rest; the whole input is also read as an ignore file and asked about a few paths. Neither may crash,
// nest without bound or run away, whatever the patterns. The file is read once more within a budget taken from
// its first bytes: it is refused exactly when it holds more than that budget, and a list it gives never does. Matches
// within a limit on their work decide as without one unless they say they ran out, and the classified list decides
// as the same lines tried one by one with wildmatch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scan/ignore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vesk::scan::ignore::Budget;
  using vesk::scan::ignore::PatternList;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = bytes.find('\n');
  const std::string_view pattern = bytes.substr(0, newline);
  const std::string_view text = newline == std::string_view::npos ? std::string_view() : bytes.substr(newline + 1);
  const bool unlimited = vesk::scan::ignore::wildmatch(pattern, text);
  // Within a small shared limit a match either runs out (and counts as none) or decides as it would without one.
  vesk::scan::ignore::MatchWork work{size > 2 ? std::size_t{data[2]} * 16 : 0};
  const bool limited = vesk::scan::ignore::wildmatch(pattern, text, work);
  if (work.ran_out ? limited : limited != unlimited) std::abort();
  const auto list = PatternList::parse(bytes);
  if (!list) return 0;  // more than a whole path may hold
  // The classified lookups decide as trying every line with wildmatch does, for folders and for files.
  const auto plain = PatternList::parse_unclassified(bytes);
  if (!plain || plain->size() != list->size()) std::abort();
  for (std::string_view path : {"a", "a/b", "node_modules", "x/y/z/.planning", "deep/a/a/a/a/a/a/a/a/b", "a.b.c",
                                "x/.a.b", "ab/ba", "*", "a*b/[x]"}) {
    const auto as_dir = list->matched(path, true);
    if (as_dir != plain->matched(path, true) || list->matched(path, false) != plain->matched(path, false)) std::abort();
    vesk::scan::ignore::MatchWork some{size > 3 ? std::size_t{data[3]} * 64 : 0};
    if (list->matched(path, true, some) != as_dir && !some.ran_out) std::abort();
  }
  const Budget small{size > 0 ? data[0] % 16u : 0u, size > 1 ? data[1] % 64u : 0u};
  const auto bounded = PatternList::parse(bytes, small);
  const bool fits = list->size() <= small.patterns && list->text_bytes() <= small.bytes;
  if (bounded.has_value() != fits) std::abort();
  if (bounded && (bounded->size() != list->size() || bounded->text_bytes() != list->text_bytes())) std::abort();
  return 0;
}
