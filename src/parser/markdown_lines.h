// Flattening a markdown document into plain, trimmed, non-empty lines in which headings keep a "# " mark, list
// items a "- " mark and task-list items their "[x] "/"[ ] " box; the ROADMAP.md and MILESTONES.md rules read
// these lines. A real CommonMark parser (cmark-gfm) does the reading, so emphasis, links, entities and escapes
// come out as their text while HTML blocks reach the line rules verbatim.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::parser::roadmap {

// `text` is valid UTF-8. Front matter (when it reads) is dropped; never fails.
std::vector<std::string> markdown_lines(std::string_view text);

// The same lines handed to `sink` one by one as they are rendered, without holding them all.
void for_each_markdown_line(std::string_view text, const std::function<void(std::string_view)>& sink);

// The last step of markdown_lines: splits the rendered buffer at "\n" (a "\r" before it belongs to the line end),
// trims each piece of Unicode white space and drops the empty ones.
std::vector<std::string> collect_lines(std::string_view rendered);

}  // namespace vesk::parser::roadmap
