// Markdown flattening with cmark-gfm: the document tree is walked in order and each node's start and end append
// the marks the line rules expect ("# ", "- ", "[x] ", line feeds) while text, code and raw HTML append as
// delivered. A leading "---"/"+++" metadata block is recognised here (cmark has none) and kept as plain lines.
// The text is parsed in pieces with the guards of markdown_guard.h, so no input costs more than linear time
// and one piece's tree of memory; planning files are one piece, read exactly.
#include "parser/markdown_lines.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>

#include "parser/frontmatter.h"
#include "parser/markdown_guard.h"
#include "parser/text.h"

namespace vesk::parser::roadmap {

namespace {

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

// Collects rendered text and hands each finished line, trimmed and non-empty, to the sink.
class LineSink {
 public:
  explicit LineSink(const std::function<void(std::string_view)>& sink) : sink_(sink) {}

  std::string& buffer() { return buffer_; }

  // Emits every complete line and keeps the unfinished tail, so the buffer stays the size of one piece.
  void flush_complete() {
    const std::size_t last = buffer_.rfind('\n');
    if (last == std::string::npos) return;
    emit(std::string_view(buffer_).substr(0, last + 1));
    buffer_.erase(0, last + 1);
  }
  void finish() {
    emit(buffer_);
    buffer_.clear();
  }

 private:
  void emit(std::string_view text) {
    LineReader reader(text);
    for (std::string_view piece; reader.next(piece);) {
      const std::string_view line = trim(piece);
      if (!line.empty()) sink_(line);
    }
  }

  const std::function<void(std::string_view)>& sink_;
  std::string buffer_;
};

// A metadata block at the very start: "---" (closed by "---" or "...") or "+++" (closed by "+++"), whose
// second line is not blank. Gives the block's inner lines (each ended by "\n") and the rest of the document.
bool split_metadata_block(std::string_view text, std::string& inner, std::string_view& rest) {
  LineReader reader(text);
  std::string_view line;
  if (!reader.next(line)) return false;
  const std::string_view open = trim_end(line);
  if (open != "---" && open != "+++") return false;
  std::string collected;
  bool first = true;
  while (reader.next(line)) {
    const std::string_view bare = trim_end(line);
    if (first && trim(line).empty()) return false;
    const bool closes = open == "+++" ? bare == "+++" : (bare == "---" || bare == "...");
    if (closes && !first) {
      inner = std::move(collected);
      rest = text.substr(reader.offset());
      return true;
    }
    first = false;
    collected.append(line);
    collected.push_back('\n');
  }
  return false;
}

void line_feed_unless_fresh(std::string& buffer) {
  if (!buffer.empty() && buffer.back() != '\n') buffer.push_back('\n');
}

// "# Title {#id .class}": the attribute block is not part of the heading's text.
void strip_heading_attributes(std::string& buffer, std::size_t heading_start) {
  std::string_view heading(buffer);
  heading.remove_prefix(heading_start);
  const std::size_t end = heading.find_last_not_of(" \t");
  if (end == std::string_view::npos || heading[end] != '}') return;
  const std::size_t open = heading.rfind('{', end);
  if (open == std::string_view::npos || heading.substr(open + 1, end - open - 1).find('}') != std::string_view::npos)
    return;
  std::size_t cut = open;
  while (cut > 0 && (heading[cut - 1] == ' ' || heading[cut - 1] == '\t')) --cut;
  buffer.resize(heading_start + cut);
}

void attach(cmark_parser* parser, const char* name) {
  if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
    cmark_parser_attach_syntax_extension(parser, ext);
}

void render(std::string_view markdown, bool tables, std::string& buffer) {
  // The library registers its extensions in a global list without a lock; a static's initialisation runs once
  // even when the scanner and the watcher parse on two threads at the same time.
  static const bool registered = (cmark_gfm_core_extensions_ensure_registered(), true);
  (void)registered;
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_SMART | CMARK_OPT_FOOTNOTES));
  if (!parser) return;
  attach(parser.get(), "strikethrough");
  attach(parser.get(), "tasklist");
  if (tables) attach(parser.get(), "table");
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeDeleter> root(cmark_parser_finish(parser.get()));
  if (!root) return;
  std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(root.get()));
  std::vector<std::size_t> heading_starts;
  for (cmark_event_type ev; (ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    const bool enter = ev == CMARK_EVENT_ENTER;
    const char* literal = nullptr;
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HEADING:
        if (enter) {
          line_feed_unless_fresh(buffer);
          buffer += "# ";
          heading_starts.push_back(buffer.size());
        } else {
          if (!heading_starts.empty()) {
            strip_heading_attributes(buffer, heading_starts.back());
            heading_starts.pop_back();
          }
          buffer.push_back('\n');
        }
        break;
      case CMARK_NODE_ITEM:
        if (enter) {
          line_feed_unless_fresh(buffer);
          buffer += "- ";
          if (std::strcmp(cmark_node_get_type_string(node), "tasklist") == 0)
            buffer += cmark_gfm_extensions_get_tasklist_item_checked(node) ? "[x] " : "[ ] ";
        } else {
          buffer.push_back('\n');
        }
        break;
      case CMARK_NODE_PARAGRAPH:
        if (!enter) buffer.push_back('\n');
        break;
      case CMARK_NODE_HTML_BLOCK:
        literal = cmark_node_get_literal(node);
        if (literal) buffer += literal;
        buffer.push_back('\n');
        break;
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_INLINE:
        literal = cmark_node_get_literal(node);
        if (literal) buffer += literal;
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK: buffer.push_back('\n'); break;
      default: break;
    }
  }
}

}  // namespace

std::vector<std::string> collect_lines(std::string_view rendered) {
  std::vector<std::string> lines;
  LineReader reader(rendered);
  for (std::string_view piece; reader.next(piece);) {
    const std::string_view trimmed = trim(piece);
    if (!trimmed.empty()) lines.emplace_back(trimmed);
  }
  return lines;
}

void for_each_markdown_line(std::string_view text, const std::function<void(std::string_view)>& sink) {
  std::string body;
  std::string_view markdown = text;
  if (auto doc = parse_frontmatter<YamlValue>(text)) {
    body = std::move(doc->body);
    markdown = body;
  }
  LineSink lines(sink);
  std::string metadata;
  std::string_view rest;
  if (split_metadata_block(markdown, metadata, rest)) {
    lines.buffer() = std::move(metadata);
    markdown = rest;
  }
  std::string defused;
  for (std::size_t pos = 0; pos < markdown.size();) {
    const std::size_t end = next_piece_end(markdown, pos);
    defused.clear();
    const std::string_view piece = defuse_nesting(markdown.substr(pos, end - pos), defused);
    render(piece, table_cell_estimate(piece) <= kMaxTableCells, lines.buffer());
    lines.flush_complete();
    pos = end;
  }
  lines.finish();
}

std::vector<std::string> markdown_lines(std::string_view text) {
  std::vector<std::string> lines;
  for_each_markdown_line(text, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

}  // namespace vesk::parser::roadmap
