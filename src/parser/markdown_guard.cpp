// Piece cutting and nesting/table defusing for the markdown flattening (see markdown_guard.h for why).
#include "parser/markdown_guard.h"

#include <algorithm>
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

// Raw HTML that cmark, when it does not close, looks for the end of up to the end of the paragraph: a CDATA
// section, a processing instruction or a declaration ("<!" and a letter). Comments and autolinks need no count:
// their scan stops at the next one's "--" or "<".
bool opens_long_scan(std::string_view at) {
  if (at.substr(0, 2) == "<?") return true;
  if (at.size() < 3 || at.substr(0, 2) != "<!") return false;
  const char c = at[2];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || at.substr(0, 9) == "<![CDATA[";
}

// The inline work of the paragraph being read, as a product of what its parse would pair up. Straight quotes
// also add their square: smart punctuation pairs them without the shortcuts emphasis has, so quotes alone cost
// the square of their number or more (60,000 in one paragraph took 35 s).
struct InlineCost {
  std::uint64_t delimiters = 0;
  std::uint64_t closers = 0;
  std::uint64_t quotes = 0;
  std::uint64_t long_scans = 0;
  std::uint64_t bytes = 0;

  // Counts text[i]; true when the paragraph is now too expensive.
  bool add(std::string_view text, std::size_t i) {
    ++bytes;
    switch (text[i]) {
      case '*':
      case '_':
      case '~': ++delimiters; break;
      case '"':
      case '\'':
        ++delimiters;
        ++quotes;
        break;
      case ']': ++closers; break;
      case '<':
        if (opens_long_scan(text.substr(i, 9))) ++long_scans;
        break;
      default: break;
    }
    return delimiters * closers + quotes * quotes + long_scans * bytes > kMaxInlineCost;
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
  // Line ends are looked for only as far as this piece could reach: a huge line cut into many small pieces would
  // otherwise be searched to its end once per piece. A line cut off there is over the limit and never blank.
  const std::string_view reach = text.substr(0, pos + kPieceBytes + 1);
  std::size_t at = pos;
  while (at < text.size()) {
    const std::size_t nl = reach.find('\n', at);
    const std::size_t content_end = nl == std::string_view::npos ? reach.size() : nl;
    const std::size_t line_end = nl == std::string_view::npos ? reach.size() : nl + 1;
    const bool cut_off = nl == std::string_view::npos && reach.size() < text.size();
    const std::string_view line = text.substr(at, content_end - at);
    const bool overflows = cut_off || line_end - pos > kPieceBytes;
    if (is_fence_line(line)) {
      in_fence = !in_fence;
      run = {};
      run_has_lines = false;
    } else if (is_blank(line) && !cut_off) {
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

namespace {

// A line cmark could take for a table's delimiter row once its container markers are gone: hyphens, colons, pipes
// and spaces only, with a hyphen. A one-column row needs no pipe (":-:"), and the library counts vertical tabs and
// form feeds as spaces there.
bool is_delimiter_row(std::string_view line) {
  while (!line.empty() && (line.front() == '>' || line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line.find('-') != std::string_view::npos && line.find_first_not_of("|-: \t\v\f\r") == std::string_view::npos;
}

std::size_t hyphen_runs(std::string_view line) {
  std::size_t runs = 0;
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == '-' && (i == 0 || line[i - 1] != '-')) ++runs;
  return runs;
}

}  // namespace

bool TableBudget::admit(std::string_view piece) {
  const std::size_t limit = std::min(kMaxTableCells, left_);
  std::size_t cells = 0;         // the tables' rows padded to their delimiter row's columns
  std::size_t columns = 0;       // of the table being read; 0 outside one
  std::size_t widest_above = 0;  // cells of the widest line since the last blank one: the header candidates
  LineReader reader(piece);
  for (std::string_view line; reader.next(line);) {
    if (is_blank(line)) {
      columns = 0;
      widest_above = 0;
      continue;
    }
    // Escaped pipes count too: an upper bound on the cells the row parse splits the line into.
    const std::size_t row_cells = 1 + static_cast<std::size_t>(std::count(line.begin(), line.end(), '|'));
    if (columns == 0 && is_delimiter_row(line)) {
      columns = hyphen_runs(line);
      if (widest_above > kMaxTableRowCells) return false;
    }
    if (columns > 0) {
      cells += columns;
      if (cells > limit || row_cells > kMaxTableRowCells) return false;
    }
    widest_above = std::max(widest_above, row_cells);
  }
  left_ -= cells;
  return true;
}

}  // namespace vesk::parser::roadmap
