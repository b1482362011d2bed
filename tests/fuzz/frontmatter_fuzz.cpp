// Fuzz target: the front-matter split and YAML reading into all three targets. The input is framed as a block
// so the YAML reader sees most inputs (alias bombs, deep nesting, broken syntax).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "parser/frontmatter.h"
#include "parser/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  if (!vesk::parser::validate_utf8(raw)) return 0;
  const std::string framed = "---\n" + std::string(raw) + "\n---\nbody\n";
  for (const std::string_view text : {raw, std::string_view(framed)}) {
    auto untyped = vesk::parser::parse_frontmatter<vesk::parser::YamlValue>(text);
    auto state = vesk::parser::parse_frontmatter<vesk::parser::StateFrontmatter>(text);
    auto plan = vesk::parser::parse_frontmatter<vesk::parser::PlanFrontmatter>(text);
    // The typed forms can only fail where the untyped one read the same block.
    if (!untyped && (state || plan)) __builtin_trap();
    if (untyped && untyped->data) (void)vesk::parser::plan::frontmatter_value_string(*untyped->data);
  }
  return 0;
}
