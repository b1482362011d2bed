// Piece cutting and nesting/table defusing for the markdown flattening (see markdown_guard.h for why).
#include "parser/markdown_guard.h"

#include <cstdint>

#include "parser/text.h"

namespace vesk::parser::roadmap {

namespace {

bool is_fence_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 4 && line[i] == ' ') ++i;
  if (i > 3) return false;
  line.remove_prefix(i);
  return line.substr(0, 3) == "```" || line.substr(0, 3) == "~~~";
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The inline work of the paragraph being read, as a product of what its parse would pair up.
struct InlineCost {
  std::uint64_t delimiters = 0;
  std::uint64_t closers = 0;
  std::uint64_t cdata = 0;
  std::uint64_t bytes = 0;

  // Counts text[i]; true when the paragraph is now too expensive.
  bool add(std::string_view text, std::size_t i) {
    ++bytes;
    switch (text[i]) {
      case '*':
      case '_':
      case '~':
      case '"':
      case '\'': ++delimiters; break;
      case ']': ++closers; break;
      case '<':
        if (text.substr(i, 9) == "<![CDATA[") ++cdata;
        break;
      default: break;
    }
    return delimiters * closers + cdata * bytes > kMaxInlineCost;
  }
};

std::size_t char_boundary_at_or_before(std::string_view text, std::size_t at, std::size_t floor) {
  while (at > floor && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::size_t next_piece_end(std::string_view text, std::size_t pos) {
  std::size_t blank_cut = 0;
  std::size_t line_cut = 0;
  bool in_fence = false;
  InlineCost run;
  bool run_has_lines = false;  // the paragraph began on an earlier line of this piece
  std::size_t at = pos;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t content_end = nl == std::string_view::npos ? text.size() : nl;
    const std::size_t line_end = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view line = text.substr(at, content_end - at);
    const bool overflows = line_end - pos > kPieceBytes;
    if (is_fence_line(line)) {
      in_fence = !in_fence;
      run = {};
      run_has_lines = false;
    } else if (is_blank(line)) {
      run = {};
      run_has_lines = false;
      if (!in_fence) blank_cut = line_end;
    } else if (!in_fence) {
      // Only as far as this piece could reach: a longer line is cut at the piece limit anyway.
      const std::size_t scan_end = overflows ? pos + kPieceBytes : content_end;
      for (std::size_t i = at; i < scan_end; ++i) {
        if (!run.add(text, i)) continue;
        if (run_has_lines) return at;
        const std::size_t cut = char_boundary_at_or_before(text, i, at);
        return cut > pos ? cut : content_end;
      }
      run_has_lines = true;
    }
    if (overflows) break;
    line_cut = line_end;
    at = line_end;
  }
  if (at >= text.size()) return text.size();
  if (blank_cut > pos) return blank_cut;
  if (line_cut > pos) return line_cut;
  const std::size_t cut = char_boundary_at_or_before(text, pos + kPieceBytes, pos);
  return cut > pos ? cut : pos + kPieceBytes;
}

namespace {

// The offset of the container marker past kMaxLineContainers at the start of `line`, or npos.
std::size_t runaway_container_offset(std::string_view line) {
  std::size_t count = 0;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return std::string_view::npos;
    const std::size_t marker = i;
    if (line[i] == '>') {
      ++i;
    } else if ((line[i] == '-' || line[i] == '+' || line[i] == '*') && i + 1 < line.size() &&
               (line[i + 1] == ' ' || line[i + 1] == '\t')) {
      i += 2;
    } else {
      std::size_t d = i;
      while (d < line.size() && d - i < 9 && line[d] >= '0' && line[d] <= '9') ++d;
      if (d == i || d + 1 >= line.size() || (line[d] != '.' && line[d] != ')') ||
          (line[d + 1] != ' ' && line[d + 1] != '\t'))
        return std::string_view::npos;
      i = d + 2;
    }
    if (++count > kMaxLineContainers) return marker;
  }
}

}  // namespace

std::string_view defuse_nesting(std::string_view piece, std::string& storage) {
  LineReader reader(piece);
  std::size_t line_start = 0;
  std::size_t copied = 0;
  for (std::string_view line; reader.next(line); line_start = reader.offset()) {
    const std::size_t at = runaway_container_offset(line);
    if (at == std::string_view::npos) continue;
    storage.append(piece.substr(copied, line_start + at - copied));
    storage.push_back('\\');
    copied = line_start + at;
  }
  if (copied == 0) return piece;
  storage.append(piece.substr(copied));
  return storage;
}

std::size_t table_cell_estimate(std::string_view piece) {
  std::size_t cells = 0;
  std::size_t columns = 0;  // of the table being counted; 0 outside one
  LineReader reader(piece);
  for (std::string_view line; reader.next(line);) {
    if (is_blank(line)) {
      columns = 0;
      continue;
    }
    if (columns > 0) {
      cells += columns;
      if (cells > kMaxTableCells) return cells;
      continue;
    }
    std::string_view row = line;
    while (!row.empty() && (row.front() == '>' || row.front() == ' ' || row.front() == '\t')) row.remove_prefix(1);
    if (row.find('|') == std::string_view::npos || row.find('-') == std::string_view::npos ||
        row.find_first_not_of("|-: \t\r") != std::string_view::npos)
      continue;
    for (std::size_t i = 0; i < row.size(); ++i)
      if (row[i] == '-' && (i == 0 || row[i - 1] != '-')) ++columns;
    cells += columns;
  }
  return cells;
}

}  // namespace vesk::parser::roadmap
