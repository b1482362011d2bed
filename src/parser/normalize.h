// Keys for matching things people write in slightly different ways: the phase-number key (‹Phase 01›, ‹Phase 1›
// and ‹Phase PH-1› are one phase), the loose milestone-name comparison the scanner and the dashboard queries use,
// and the digit runs a plan-count phrase is read from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::parser {

// ASCII letters lower-cased, ASCII digits kept, every other character (non-ASCII included) a separator; the
// pieces joined by single spaces. ‹RELEASE-1-0 mvp!› → ‹release 1 0 mvp›.
std::string normalize_text(std::string_view text);
// normalize_text(a) == normalize_text(b).
bool text_eq_normalized(std::string_view a, std::string_view b);

}  // namespace vesk::parser

namespace vesk::parser::roadmap {

// The comparison key of a phase number: a letters-only prefix ending in '-' before a digit is dropped, then
// leading '0's, then surrounding white space; empty becomes "0"; ASCII letters are lower-cased.
// ‹PH-3› → ‹3›, ‹02.1› → ‹2.1›, ‹3A› → ‹3a›, ‹ 05› → ‹05›.
std::string normalize_phase_number(std::string_view number);

// The phase a plan names: a value that begins with a phase number (ASCII digits, optionally ".digits" groups)
// followed by "-" and more text is that number (‹08-keyboard-admin-bar› → ‹08›, ‹2.1-hotfix› → ‹2.1›); any
// other value stays as it is (‹8›, ‹08-›, ‹-08›, ‹8.›, ‹٣-x›). The planning workflow names a plan's phase by
// its folder while the roadmap and STATE.md write the bare number.
std::string plan_phase_key(std::string_view value);

// The phase number at the start of a phase folder's name: the leading phase number when the name ends there or
// goes on with a character other than an ASCII letter, digit or '.' (‹08-keyboard› → ‹08›, ‹08› → ‹08›).
std::optional<std::string> folder_phase_number(std::string_view folder_name);

// The key under which plans, roadmap phases and the current phase are compared: normalize_phase_number of
// plan_phase_key. ‹08›, ‹8› and ‹08-keyboard-admin-bar› are one phase.
std::string phase_match_key(std::string_view number);

// The values of the runs of ASCII digits that fit 64 bits, in text order (‹Plans: 2 of 10, 03 done› → 2, 10, 3).
std::vector<std::uint64_t> digit_runs(std::string_view text);

}  // namespace vesk::parser::roadmap
