// Fuzz target: ROADMAP.md parsing (markdown flattening, phase and plan-count rules) on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/roadmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto roadmap = vesk::parser::roadmap::parse_roadmap(bytes);
  if (roadmap) {
    // Invariants every caller relies on.
    if (roadmap->milestones.empty()) __builtin_trap();
    if (roadmap->progress.percent > 100 || roadmap->progress.completed_phases > roadmap->progress.total_phases)
      __builtin_trap();
  }
  return 0;
}
