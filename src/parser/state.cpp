// STATE.md labels ("**Phase:**" or "Phase:", exact case, at the start of a trimmed body line) and the
// "## Next Command" section. Each field is its own pass over the body, so the order of the labels in the file
// does not matter; the body's labels win over the front matter's values.
#include "parser/state.h"

#include "parser/text.h"

namespace vesk::parser::state {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The trimmed remainder of the first line that carries `label` (bold or plain) with something after it.
std::optional<std::string_view> find_label(std::string_view body, std::string_view label) {
  const std::string bold = "**" + std::string(label) + ":**";
  const std::string plain = std::string(label) + ":";
  LineReader reader(body);
  for (std::string_view raw; reader.next(raw);) {
    const std::string_view line = trim(raw);
    std::string_view rest;
    if (starts_with(line, bold)) {
      rest = line.substr(bold.size());
    } else if (starts_with(line, plain)) {
      rest = line.substr(plain.size());
    } else {
      continue;
    }
    rest = trim(rest);
    if (!rest.empty()) return rest;
  }
  return std::nullopt;
}

std::optional<PhaseIdentity> phase_from(std::string_view remainder) {
  // The first word: the remainder is already trimmed, so it runs up to the first white space.
  std::string_view word = remainder;
  for (std::size_t pos = 0; pos < remainder.size();) {
    std::size_t next = pos;
    if (is_unicode_space(decode_at(remainder, next))) {
      word = remainder.substr(0, pos);
      break;
    }
    pos = next;
  }
  const std::string_view number = trim_phase_token(word);
  // A word without a digit is prose ("Phase: Next milestone planning"), not a phase to execute.
  if (number.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  PhaseIdentity phase{std::string(number), {}};
  if (const std::size_t open = remainder.find('('); open != std::string_view::npos) {
    if (const std::size_t close = remainder.find(')', open + 1); close != std::string_view::npos)
      phase.name = std::string(trim(remainder.substr(open + 1, close - open - 1)));
  }
  return phase;
}

// The section's first command line; `refused` is set when that line is not a plain slash command.
std::optional<std::string> next_command(std::string_view body, bool& refused) {
  bool in_section = false;
  LineReader reader(body);
  for (std::string_view raw; reader.next(raw);) {
    const std::string_view line = trim(raw);
    if (starts_with(line, "## Next Command")) {
      in_section = true;
      continue;
    }
    if (!in_section) continue;
    if (starts_with(line, "## ")) return std::nullopt;
    if (starts_with(line, "```")) continue;
    if (starts_with(line, "/")) {
      if (is_plain_slash_command(line)) return std::string(line);
      refused = true;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool is_heading_line(std::string_view line, std::string_view& title) {
  line = trim_start(line);
  std::string_view rest;
  if (starts_with(line, "# ")) {
    rest = line.substr(2);
  } else if (starts_with(line, "## ")) {
    rest = line.substr(3);
  } else {
    return false;
  }
  title = trim(rest);
  return !title.empty();
}

}  // namespace

bool is_plain_slash_command(std::string_view line) {
  if (line.size() < 2 || line.front() != '/') return false;
  auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == ':';
  };
  std::size_t i = 1;
  while (i < line.size() && name_char(line[i])) ++i;
  if (i == 1) return false;
  if (i == line.size()) return true;
  if (line[i] != ' ') return false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c < 0x20 || c > 0x7E) return false;
    if (std::string_view(";|&$`<>'\"").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string_view trim_phase_token(std::string_view word) {
  auto keep = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  };
  while (!word.empty() && !keep(word.front())) word.remove_prefix(1);
  while (!word.empty() && !keep(word.back())) word.remove_suffix(1);
  return word;
}

ParseResult<ParsedState> parse_state(std::string_view bytes) {
  auto text = validate_utf8(bytes);
  if (!text) return parse_fail(text.error());
  ParsedState state;
  StateFrontmatter fm;
  std::string body;
  if (auto doc = parse_frontmatter<StateFrontmatter>(*text)) {
    fm = doc->data.value_or(StateFrontmatter{});
    body = std::move(doc->body);
  } else {
    state.frontmatter_error = std::move(doc.error());
    body = frontmatter_body(*text);
  }

  state.progress = fm.progress;
  if (auto name = find_label(body, "Milestone")) {
    state.milestone = MilestoneIdentity{1, std::string(*name)};
  } else if (fm.milestone_name) {
    state.milestone = MilestoneIdentity{1, *fm.milestone_name};
  } else if (fm.milestone) {
    state.milestone = MilestoneIdentity{1, *fm.milestone};
  }
  if (auto remainder = find_label(body, "Phase")) state.phase = phase_from(*remainder);
  if (auto status = find_label(body, "Status")) {
    state.status = std::string(*status);
  } else {
    state.status = fm.status;
  }
  if (auto command = next_command(body, state.refused_next_command)) {
    state.next_command = std::move(*command);
  } else if (state.phase) {
    state.next_command = "/vesk-execute-phase " + state.phase->number;
  } else {
    state.next_command = "/vesk-next";
  }
  // The phase number is the file's text too ("Phase: 3;curl…" keeps its middle): its default must pass the rule.
  if (!is_plain_slash_command(state.next_command)) {
    state.next_command = "/vesk-next";
    state.refused_next_command = true;
  }
  return state;
}

std::string current_position_excerpt(std::string_view text, std::size_t max_lines, std::size_t max_bytes) {
  // The section: from after the "Current Position" heading to the next heading line; else the whole text.
  std::size_t begin = 0;
  std::size_t end = text.size();
  std::string_view title;
  LineReader finder(text);
  for (std::string_view line; finder.next(line);) {
    if (!is_heading_line(line, title) || title != "Current Position") continue;
    begin = finder.offset();
    end = begin;
    LineReader section(text.substr(begin));
    for (std::string_view inner; section.next(inner) && !is_heading_line(inner, title);) end = begin + section.offset();
    break;
  }
  std::string joined;
  std::size_t kept = 0;
  bool in_fence = false;
  LineReader reader(text.substr(begin, end - begin));
  for (std::string_view line; kept < max_lines && reader.next(line);) {
    if (starts_with(trim_start(line), "```")) {
      in_fence = !in_fence;
      continue;
    }
    if (in_fence) continue;
    if (kept++ > 0) joined.push_back('\n');
    joined.append(line);
  }
  std::string excerpt(trim(joined));
  if (excerpt.size() > max_bytes) {
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(excerpt[cut]) & 0xC0) == 0x80) --cut;
    excerpt = std::string(trim_end(std::string_view(excerpt).substr(0, cut)));
  }
  return excerpt;
}

}  // namespace vesk::parser::state
