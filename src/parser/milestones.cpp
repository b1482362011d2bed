// Milestone entries: bullet lines (status emoji and bold markers dropped, cut at an em dash) and
// "Milestone:" labels. Only U+2014 cuts a name: the flattening's smart punctuation already turned "---" into it.
// A roadmap's bullets count only in a milestone section, or its every phase line and criterion became one.
#include "parser/milestones.h"

#include "parser/roadmap.h"
#include "parser/text.h"

namespace vesk::parser::roadmap {

namespace {

constexpr std::string_view kEmDash = "\xE2\x80\x94";

// Gives the whole text when the marker is absent. The result is a view into the caller's storage,
// so it must not outlive it.
std::string_view cut_before(std::string_view text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

std::string_view strip_char(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view strip_status_emoji(std::string_view text) {
  // Passes repeat until one removes nothing, because a single pass tests the marks in a fixed
  // order. With U+274C followed by U+2705, the first pass takes only U+274C and the second takes
  // U+2705.
  for (;;) {
    bool stripped = false;
    for (std::string_view emoji : {"\xE2\x9C\x85", "\xE2\x9B\x94", "\xE2\x9D\x8C", "\xF0\x9F\x9A\xAB"}) {
      if (text.substr(0, emoji.size()) == emoji) {
        text.remove_prefix(emoji.size());
        stripped = true;
      }
    }
    if (!stripped) return text;
  }
}

std::optional<std::string> parse_milestone_line(std::string_view line) {
  line = trim(line);
  // Trimming turns an empty bullet "- " into "-", which ends here.
  if (line.size() < 2) return std::nullopt;
  std::string_view name;
  if (line.substr(0, 2) == "- ") {
    name = trim(strip_status_emoji(line.substr(2)));
    // The opening "**" has to go before the cut below, which would otherwise stop at it and leave
    // an empty name. "- **v1.0 Alpha** — done" becomes "v1.0 Alpha".
    if (name.size() >= 2 && name.substr(0, 2) == "**") name.remove_prefix(2);
    name = cut_before(name, "**");
    name = trim(cut_before(name, kEmDash));
  } else {
    std::string_view rest;
    if (line.size() >= 14 && line.substr(0, 14) == "**Milestone:**") {
      rest = line.substr(14);
    } else if (line.size() >= 10 && line.substr(0, 10) == "Milestone:") {
      rest = line.substr(10);
    } else {
      return std::nullopt;
    }
    // The dash tail is cut and the spaces trimmed first, so that the stars are at the ends when
    // they are stripped: " **v2** — next" becomes "**v2**", then "v2".
    name = strip_char(trim(cut_before(trim(rest), kEmDash)), '*');
  }
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::vector<MilestoneIdentity> collect_milestones(const std::vector<std::string>& lines) {
  std::vector<MilestoneIdentity> milestones;
  // The index comes from the list's size, so lines that give no name leave no gap in the
  // numbering.
  for (const std::string& line : lines)
    if (auto name = parse_milestone_line(line)) milestones.push_back({milestones.size() + 1, std::move(*name)});
  return milestones;
}

// The caller keeps the flag from line to line and starts it at false. Flattening gives headings of
// every level the same "# " mark, so a subheading without the word also closes the section.
std::optional<std::string> parse_roadmap_milestone_line(std::string_view line, bool& in_milestone_section) {
  if (line.substr(0, 2) == "# ") {
    std::string heading(line.substr(2));
    // Only ASCII letters are lowered, which leaves multi-byte UTF-8 characters intact.
    for (char& c : heading)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    in_milestone_section = heading.find("milestone") != std::string::npos;
    return std::nullopt;
  }
  // Trimmed here because parse_milestone_line trims too: an indented bullet outside a section
  // would otherwise pass as a milestone.
  if (!in_milestone_section && trim(line).substr(0, 2) == "- ") return std::nullopt;
  return parse_milestone_line(line);
}

std::vector<MilestoneIdentity> collect_roadmap_milestones(const std::vector<std::string>& lines) {
  std::vector<MilestoneIdentity> milestones;
  bool in_section = false;
  for (const std::string& line : lines)
    if (auto name = parse_roadmap_milestone_line(line, in_section))
      milestones.push_back({milestones.size() + 1, std::move(*name)});
  return milestones;
}

ParseResult<std::vector<MilestoneIdentity>> parse_milestone_list(std::string_view bytes) {
  // Validation comes first because the flattening requires valid UTF-8.
  auto text = validate_utf8(bytes);
  if (!text) return parse_fail(text.error());
  std::vector<MilestoneIdentity> milestones;
  for_each_markdown_line(*text, [&milestones](std::string_view line) {
    if (auto name = parse_milestone_line(line)) milestones.push_back({milestones.size() + 1, std::move(*name)});
  });
  // Only this function adds the fallback; the collect functions may return an empty list.
  if (milestones.empty()) milestones.push_back({1, "Milestone"});
  return milestones;
}

}  // namespace vesk::parser::roadmap
