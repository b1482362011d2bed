// Fuzz target: plan files (front matter with raw-line fallback, checkbox items, tasks) on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto plan = vesk::parser::plan::parse_plan(bytes);
  if (plan) {
    if (plan->items.size() != plan->checklist.size()) __builtin_trap();
    for (std::size_t i = 0; i < plan->items.size(); ++i)
      if (plan->items[i].ord != i || plan->items[i].line_no == 0 || plan->items[i].text.empty()) __builtin_trap();
  } else if (plan.error().kind() != vesk::parser::ParserError::Kind::InvalidUtf8) {
    __builtin_trap();  // a plan fails on its bytes only, never on its front matter
  }
  return 0;
}
