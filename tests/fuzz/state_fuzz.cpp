// Fuzz target: STATE.md parsing and the current-position excerpt on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/state.h"
#include "parser/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto state = vesk::parser::state::parse_state(bytes);
  if (state && state->next_command.empty()) __builtin_trap();
  // Whatever the file says, the command offered for copying is a plain slash command.
  if (state && !vesk::parser::state::is_plain_slash_command(state->next_command)) __builtin_trap();
  // Only a front-matter failure travels beside a result; bad bytes fail the whole parse.
  if (state && state->frontmatter_error &&
      state->frontmatter_error->kind() != vesk::parser::ParserError::Kind::Frontmatter)
    __builtin_trap();
  if (vesk::parser::validate_utf8(bytes)) {
    const std::size_t max_bytes = size % 64;
    const std::string excerpt = vesk::parser::state::current_position_excerpt(bytes, size % 7, max_bytes);
    if (excerpt.size() > max_bytes || !vesk::parser::validate_utf8(excerpt)) __builtin_trap();
  }
  return 0;
}
