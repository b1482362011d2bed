// Keeps cmark-gfm to linear time and bounded memory on hostile markdown. The library we link has inputs on
// which it goes quadratic (emphasis or quote delimiters before many links, "<![CDATA[" runs), pads every table row
// to the header's width, and walks every open container per line; so a document is cut into pieces, each parsed
// alone, and lines that would open runaway nesting are defused. Real planning files never meet these limits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::parser::roadmap {

// Bytes of markdown one piece may hold: the most one cmark tree is built for.
inline constexpr std::size_t kPieceBytes = 256 * 1024;
// Container markers (">", "- ", "1. " …) one line may open before the rest is escaped into text.
inline constexpr std::size_t kMaxLineContainers = 32;
// Table cells one piece may make cmark create before it is read without the table extension.
inline constexpr std::size_t kMaxTableCells = 100'000;
// Inline work one paragraph may cost: delimiter characters × closing brackets, plus CDATA openers × bytes.
inline constexpr std::size_t kMaxInlineCost = 250'000;

// The end of the piece that starts at `pos`: the end of the text when the rest is small and cheap, else the
// last blank line outside a fence before kPieceBytes, else the last line end; a paragraph whose inline cost
// exceeds kMaxInlineCost is cut at a line end (or, for one huge line, at a character boundary).
std::size_t next_piece_end(std::string_view text, std::size_t pos);

// `piece`, or a copy in `storage` in which container markers past kMaxLineContainers on a line are escaped.
std::string_view defuse_nesting(std::string_view piece, std::string& storage);

// Cells a table-aware parse of `piece` could create: for each delimiter row, its columns times the lines up to
// the next blank line.
std::size_t table_cell_estimate(std::string_view piece);

}  // namespace vesk::parser::roadmap
