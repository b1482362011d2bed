// Fuzz target: ROADMAP.md parsing (markdown flattening, phase and plan-count rules) on arbitrary bytes. An input
// that starts with "*" and a count byte stands for the rest repeated (count × 1024 times, at most 256 KiB, what
// one piece of the flattening holds): the shapes that cost the markdown library quadratic time or memory are
// repetitions far longer than the inputs the fuzzer makes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "parser/roadmap.h"

namespace {

std::string expand(std::string_view input) {
  if (input.size() < 3 || input[0] != '*') return std::string(input);
  const std::string_view unit = input.substr(2);
  const std::size_t times =
      std::min(static_cast<unsigned char>(input[1]) * std::size_t{1024}, (std::size_t{256} << 10) / unit.size());
  std::string out;
  out.reserve(times * unit.size());
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = expand(std::string_view(reinterpret_cast<const char*>(data), size));
  auto roadmap = vesk::parser::roadmap::parse_roadmap(bytes);
  if (roadmap) {
    // Invariants every caller relies on.
    if (roadmap->milestones.empty()) __builtin_trap();
    if (roadmap->progress.percent > 100 || roadmap->progress.completed_phases > roadmap->progress.total_phases)
      __builtin_trap();
  }
  return 0;
}
