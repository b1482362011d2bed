// A transparent hash for maps keyed by std::string, so a lookup by std::string_view (a text read in place from a
// statement row) needs no copy. Use with std::equal_to<>.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace vesk::queries {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace vesk::queries
