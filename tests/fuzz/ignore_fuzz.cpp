// Fuzz target: ignore files and git's wildmatch on arbitrary bytes. The first line is matched as one pattern
// against the rest; the whole input is also read as an ignore file and asked about a few paths. Neither may crash,
// nest without bound or run away, whatever the patterns.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan/ignore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = bytes.find('\n');
  const std::string_view pattern = bytes.substr(0, newline);
  const std::string_view text = newline == std::string_view::npos ? std::string_view() : bytes.substr(newline + 1);
  (void)vesk::scan::ignore::wildmatch(pattern, text);
  const auto list = vesk::scan::ignore::PatternList::parse(bytes);
  for (std::string_view path : {"a", "a/b", "node_modules", "x/y/z/.planning", "deep/a/a/a/a/a/a/a/a/b"}) {
    (void)list.matched(path, true);
    (void)list.matched(path, false);
  }
  return 0;
}
