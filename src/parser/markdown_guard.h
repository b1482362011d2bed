// Keeps cmark-gfm to linear time and bounded memory on hostile markdown. The library we link has inputs on
// which it goes quadratic (emphasis or quote delimiters before many links, runs of smart quotes, raw HTML openers
// it looks for the end of up to the paragraph's end, table rows of many cells), pads every table row to the header's
// width, and walks every open container per line; so a document is cut into pieces, each parsed alone, and lines that
// would open runaway nesting are defused. Real planning files never meet these limits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::parser::roadmap {

// Bytes of markdown one piece may hold: the most one cmark tree is built for.
inline constexpr std::size_t kPieceBytes = 256 * 1024;
// Container markers (">", "- ", "1. " …) one line may open before the rest is escaped into text.
inline constexpr std::size_t kMaxLineContainers = 32;
// Table cells one piece may make cmark create before it is read without the table extension, and all pieces of
// one document together (the library spends about a microsecond on each cell).
inline constexpr std::size_t kMaxTableCells = 100'000;
inline constexpr std::size_t kMaxDocumentTableCells = 250'000;
// Cells one line of a table may hold before its piece is read without the table extension: the library's work
// on a row grows with the square of its cells.
inline constexpr std::size_t kMaxTableRowCells = 1'000;
// Inline work one paragraph may cost: delimiter characters × closing brackets, plus straight quotes squared, plus
// bytes × the openers the library looks for the end of up to the paragraph's end when they never close
// ("<![CDATA[", "<?", "<!" before a letter).
inline constexpr std::size_t kMaxInlineCost = 250'000;

// The end of the piece that starts at `pos`: the end of the text when the rest is small and cheap, else the
// last blank line outside a fence before kPieceBytes, else the last line end; a paragraph whose inline cost
// exceeds kMaxInlineCost is cut at a line end (or, for one huge line, at a character boundary).
std::size_t next_piece_end(std::string_view text, std::size_t pos);

// `piece`, or a copy in `storage` in which container markers past kMaxLineContainers on a line are escaped.
std::string_view defuse_nesting(std::string_view piece, std::string& storage);

// What one document may spend on tables. A piece is read with the table extension only when the cells a
// table-aware parse could create (for each delimiter row, its columns times the lines up to the next blank line)
// fit kMaxTableCells and what is left of kMaxDocumentTableCells, and no line that could be parsed as a table row
// (from the first line of the paragraph above a delimiter row to the next blank line) has more than
// kMaxTableRowCells cells.
class TableBudget {
 public:
  // True (and the piece's cells spent) when `piece` may be read with the table extension.
  bool admit(std::string_view piece);

 private:
  std::size_t left_ = kMaxDocumentTableCells;
};

}  // namespace vesk::parser::roadmap
