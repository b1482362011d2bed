// Fuzz target: milestone lists of MILESTONES.md on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/milestones.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto milestones = vesk::parser::roadmap::parse_milestone_list(bytes);
  // Refusing the input is a valid outcome; only a list that was returned has rules to keep.
  if (milestones) {
    if (milestones->empty()) __builtin_trap();
    // Indexes count from 1 without gaps: the third entry, at i = 2, must carry 3.
    for (std::size_t i = 0; i < milestones->size(); ++i)
      if ((*milestones)[i].index != i + 1 || (*milestones)[i].name.empty()) __builtin_trap();
  }
  return 0;
}
