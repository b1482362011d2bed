// Ignore-file patterns: the line syntax of gitignore(5) and a port of git's wildmatch, so that a project that
// git ignores is the project we do not find. Lines are sorted into lookups by their shape (literal, extension,
// prefix, suffix): heavy lists hold hundreds of them, and every folder of a walk is tested against each list.
#include "scan/ignore.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/ascii.h"

namespace vesk::scan::ignore {

namespace {

enum class Wild { Match, NoMatch, AbortAll, AbortToStarStar };

// run(p, t) depends on the two positions only, so once a match has recursed a lot its results are remembered:
// a pattern like "**/a/**/a/**/a/**/c" against a deep path would otherwise take polynomial time of high degree
// (git's own matcher does), and ignore files come from repositories nobody here wrote. For the same reason the
// nesting and the number of steps are bounded by constants, not by the pattern: a run of "**/" groups is one
// group, and a match that would nest or work past the bounds counts as no match. The work a match does (calls,
// bytes of pattern and text stepped over, remembered cells) is counted against the allowance the caller gives it.
class Wildmatcher {
 public:
  Wildmatcher(std::string_view pattern, std::string_view text, std::size_t allowance)
      : p_(pattern), t_(text), allowance_(allowance) {}
  Wild run(std::size_t p, std::size_t t);
  std::size_t work() const { return work_; }
  bool out_of_work() const { return out_of_work_; }

 private:
  Wild step(std::size_t p, std::size_t t);
  static constexpr std::size_t kCallsBeforeMemo = 512;
  static constexpr std::size_t kMaxMemoCells = std::size_t{1} << 24;
  static constexpr std::size_t kMaxDepth = 1000;
  static constexpr std::size_t kMaxCalls = std::size_t{1} << 20;

  unsigned char pc(std::size_t i) const { return i < p_.size() ? static_cast<unsigned char>(p_[i]) : 0; }
  unsigned char tc(std::size_t i) const { return i < t_.size() ? static_cast<unsigned char>(t_[i]) : 0; }
  bool text_has_slash_from(std::size_t t) { return t < t_.size() && find_slash(t) != std::string_view::npos; }
  std::size_t find_slash(std::size_t t) {
    const std::size_t slash = t_.find('/', t);
    work_ += (slash == std::string_view::npos ? t_.size() : slash) - std::min(t, t_.size());
    return slash;
  }
  bool spent() {
    if (work_ <= allowance_) return false;
    out_of_work_ = true;
    return true;
  }
  static bool class_member(std::string_view name, unsigned char c, bool& known);
  std::string_view p_;
  std::string_view t_;
  std::size_t calls_ = 0;
  std::size_t depth_ = 0;
  std::size_t work_ = 0;
  std::size_t allowance_;
  bool out_of_work_ = false;
  std::vector<std::uint8_t> memo_;  // (p, t) → result + 1; 0 for not yet known
};

Wild Wildmatcher::run(std::size_t p, std::size_t t) {
  ++work_;
  if (++calls_ > kMaxCalls || depth_ >= kMaxDepth || spent()) return Wild::AbortAll;
  struct Nesting {
    std::size_t& depth;
    explicit Nesting(std::size_t& d) : depth(++d) {}
    ~Nesting() { --depth; }
  } nesting(depth_);
  const std::size_t width = t_.size() + 1;
  if (memo_.empty() && calls_ > kCallsBeforeMemo && (p_.size() + 1) * width <= kMaxMemoCells) {
    work_ += (p_.size() + 1) * width / 16;  // clearing the cells is work too, if cheap work
    if (spent()) return Wild::AbortAll;
    memo_.assign((p_.size() + 1) * width, 0);
  }
  if (memo_.empty()) return step(p, t);
  const std::size_t cell = std::min(p, p_.size()) * width + std::min(t, t_.size());
  if (memo_[cell] != 0) return static_cast<Wild>(memo_[cell] - 1);
  const Wild result = step(p, t);
  memo_[cell] = static_cast<std::uint8_t>(static_cast<int>(result) + 1);
  return result;
}

bool is_glob_special(unsigned char c) {
  return c == '*' || c == '?' || c == '[' || c == '\\';
}

bool Wildmatcher::class_member(std::string_view name, unsigned char c, bool& known) {
  known = true;
  if (name == "alnum") return ascii::is_alnum(c);
  if (name == "alpha") return ascii::is_alpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return ascii::is_cntrl(c);
  if (name == "digit") return ascii::is_digit(c);
  if (name == "graph") return ascii::is_graph(c);
  if (name == "lower") return ascii::is_lower(c);
  if (name == "print") return ascii::is_print(c);
  if (name == "punct") return ascii::is_punct(c);
  if (name == "space") return ascii::is_space(c);
  if (name == "upper") return ascii::is_upper(c);
  if (name == "xdigit") return ascii::is_xdigit(c);
  known = false;
  return false;
}

// Follows git's dowild() step by step; the returned codes let a failed "*" stop the outer "**" early.
Wild Wildmatcher::step(std::size_t p, std::size_t t) {
  const std::size_t pattern_start = p;  // git measures "**" from the start of this (sub)pattern
  for (; pc(p) != 0; ++t, ++p) {
    ++work_;
    if (spent()) return Wild::AbortAll;
    unsigned char p_ch = pc(p);
    unsigned char t_ch = tc(t);
    if (t_ch == 0 && p_ch != '*') return Wild::AbortAll;
    switch (p_ch) {
      case '\\': p_ch = pc(++p); [[fallthrough]];
      default:
        if (t_ch != p_ch) return Wild::NoMatch;
        continue;
      case '?':
        if (t_ch == '/') return Wild::NoMatch;
        continue;
      case '*': {
        bool match_slash = false;
        if (pc(++p) == '*') {
          const bool at_start = p < pattern_start + 2;  // the first "*" opened the pattern
          const std::size_t prev_p = at_start ? 0 : p - 2;
          while (pc(++p) == '*') ++work_;
          if ((at_start || pc(prev_p) == '/') && (pc(p) == 0 || pc(p) == '/' || (pc(p) == '\\' && pc(p + 1) == '/'))) {
            // "**/**/" matches what "**/" matches: the repeats are passed over here instead of nesting once each.
            while (pc(p) == '/' && pc(p + 1) == '*' && pc(p + 2) == '*') {
              std::size_t q = p + 1;
              while (pc(q) == '*') ++q;
              work_ += q - p;
              if (pc(q) != '/' && pc(q) != 0) break;
              p = q;
            }
            // "**/" may match no folder at all: foo/**/bar matches foo/bar.
            if (pc(p) == '/' && run(p + 1, t) == Wild::Match) return Wild::Match;
            match_slash = true;
          }
        }
        if (pc(p) == 0) {
          if (!match_slash && text_has_slash_from(t)) return Wild::NoMatch;
          return Wild::Match;
        }
        if (!match_slash && pc(p) == '/') {
          // One "*" then "/": the rest of this folder name, then the slash.
          const std::size_t slash = find_slash(t);
          if (slash == std::string_view::npos) return Wild::NoMatch;
          t = slash;
          break;  // the loop's ++ consumes the slash on both sides
        }
        while (true) {
          if (t_ch == 0) break;
          if (!is_glob_special(pc(p))) {
            // Skip ahead to the next place the following literal can start, not past a "/" unless "**" may cross
            // it (nor past a NUL, where the text ends for git). Searched, not stepped: 1 + 1/8 step a byte.
            const char want = static_cast<char>(pc(p));
            const std::size_t at = t_.find(want, t);
            const std::string_view skipped = t_.substr(t, (at == std::string_view::npos ? t_.size() : at) - t);
            work_ += 1 + skipped.size() / 8;
            if (at == std::string_view::npos || skipped.find('\0') != std::string_view::npos ||
                (!match_slash && skipped.find('/') != std::string_view::npos))
              return Wild::NoMatch;
            t = at;
            t_ch = static_cast<unsigned char>(want);
          }
          const Wild matched = run(p, t);
          if (matched != Wild::NoMatch) {
            if (!match_slash || matched != Wild::AbortToStarStar) return matched;
          } else if (!match_slash && t_ch == '/') {
            return Wild::AbortToStarStar;
          }
          t_ch = tc(++t);
        }
        return Wild::AbortAll;
      }
      case '[': {
        p_ch = pc(++p);
        if (p_ch == '^') p_ch = '!';
        const bool negated = p_ch == '!';
        if (negated) p_ch = pc(++p);
        unsigned char prev_ch = 0;
        bool matched = false;
        // The first member may be "]" itself: the closing bracket is only looked for after it.
        while (true) {
          ++work_;
          if (p_ch == 0) return Wild::AbortAll;
          if (p_ch == '\\') {
            p_ch = pc(++p);
            if (p_ch == 0) return Wild::AbortAll;
            if (t_ch == p_ch) matched = true;
          } else if (p_ch == '-' && prev_ch != 0 && pc(p + 1) != 0 && pc(p + 1) != ']') {
            p_ch = pc(++p);
            if (p_ch == '\\') {
              p_ch = pc(++p);
              if (p_ch == 0) return Wild::AbortAll;
            }
            if (t_ch <= p_ch && t_ch >= prev_ch) matched = true;
            p_ch = 0;  // a range cannot start another range
          } else if (p_ch == '[' && pc(p + 1) == ':') {
            const std::size_t s = p + 2;
            p = s;
            while ((p_ch = pc(p)) != 0 && p_ch != ']') ++p;
            work_ += p - s;
            if (spent()) return Wild::AbortAll;
            if (p_ch == 0) return Wild::AbortAll;
            if (p < s + 1 || pc(p - 1) != ':') {
              // No ":]": the "[" is an ordinary member and the scan goes on after it.
              p = s - 2;
              p_ch = '[';
              if (t_ch == p_ch) matched = true;
            } else {
              bool known = false;
              if (class_member(p_.substr(s, p - 1 - s), t_ch, known)) matched = true;
              if (!known) return Wild::AbortAll;
              p_ch = 0;
            }
          } else if (t_ch == p_ch) {
            matched = true;
          }
          prev_ch = p_ch;
          p_ch = pc(++p);
          if (p_ch == ']') break;
        }
        if (matched == negated || t_ch == '/') return Wild::NoMatch;
        continue;
      }
    }
  }
  return t < t_.size() ? Wild::NoMatch : Wild::Match;
}

// Longer lines are not patterns anyone wrote by hand (no path is this long); they are dropped unread.
constexpr std::size_t kMaxPatternBytes = 4096;

// What a line of one component tests, read once: its literal text with escapes resolved and where its one "*"
// stands, if it has one. Anything else ("?", "[", a second "*", a trailing lone "\\") makes it a true wildcard.
struct Shape {
  enum Kind { Exact, Prefix, Suffix, Anything, Wildcard } kind = Wildcard;
  std::string text;
};

Shape shape_of(std::string_view segment) {
  std::string before, after;
  bool star = false;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    if (c == '\\') {
      if (++i == segment.size()) return {};
      c = segment[i];
    } else if (c == '*') {
      if (star) return {};
      star = true;
      continue;
    } else if (c == '?' || c == '[') {
      return {};
    }
    (star ? after : before) += c;
  }
  if (!star) return {Shape::Exact, std::move(before)};
  if (before.empty() && after.empty()) return {Shape::Anything, {}};
  if (after.empty()) return {Shape::Prefix, std::move(before)};
  if (before.empty()) return {Shape::Suffix, std::move(after)};
  return {};
}

// A path with escapes resolved, when it holds no wildcard at all.
std::optional<std::string> literal_path(std::string_view pattern) {
  const Shape shape = shape_of(pattern);
  if (shape.kind != Shape::Exact) return std::nullopt;
  return shape.text;
}

// Where the piece after the last "*" of a line of one component starts, how many characters it reads (each
// literal, escaped byte, "?" and class reads one), and whether the line has no "*" at all. None when some class
// is not plainly "[" + members + "]": a "]" or "!]" first, or a "[" or "\\" inside, which wildmatch reads by rules
// of its own; such lines are simply not tested early.
struct Tail {
  std::size_t at = 0;
  std::size_t width = 0;
  bool starless = true;
};

std::optional<Tail> fixed_tail(std::string_view glob) {
  Tail tail;
  std::size_t i = 0;
  while (i < glob.size()) {
    const char c = glob[i];
    if (c == '*') {
      tail = Tail{++i, 0, false};
      continue;
    }
    if (c == '\\') {
      if (i + 1 == glob.size()) return std::nullopt;
      i += 2;
    } else if (c == '[') {
      std::size_t j = i + 1;
      if (j < glob.size() && (glob[j] == '!' || glob[j] == '^')) ++j;
      const std::size_t first = j;
      while (j < glob.size() && glob[j] != ']' && glob[j] != '[' && glob[j] != '\\') ++j;
      if (j == first || j == glob.size() || glob[j] != ']') return std::nullopt;
      i = j + 1;
    } else {
      ++i;
    }
    ++tail.width;
  }
  return tail;
}

// One lookup of a text of `bytes` bytes: a step, and one more for every 16 bytes hashed.
bool spend_lookup(MatchWork& work, std::size_t bytes) {
  const std::size_t cost = 1 + bytes / 16;
  if (work.left < cost) {
    work.ran_out = true;
    return false;
  }
  work.left -= cost;
  return true;
}

// git's trim_trailing_spaces: unescaped trailing spaces go, "\ " keeps its space.
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t end = line.size();
  std::size_t last_space = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (last_space == std::string_view::npos) last_space = i;
    } else {
      last_space = std::string_view::npos;
      if (line[i] == '\\' && ++i == line.size()) break;
    }
  }
  if (last_space != std::string_view::npos) end = last_space;
  return line.substr(0, end);
}

}  // namespace

bool wildmatch(std::string_view pattern, std::string_view text) {
  MatchWork unlimited;
  return wildmatch(pattern, text, unlimited);
}

bool wildmatch(std::string_view pattern, std::string_view text, MatchWork& work) {
  Wildmatcher matcher(pattern, text, work.left);
  const bool matched = matcher.run(0, 0) == Wild::Match;
  work.left -= std::min(work.left, matcher.work());
  if (matcher.out_of_work()) work.ran_out = true;
  return matched && !matcher.out_of_work();
}

std::optional<PatternList> PatternList::parse(std::string_view text, const Budget& budget) {
  return parse_lines(text, budget, true);
}

std::optional<PatternList> PatternList::parse_unclassified(std::string_view text, const Budget& budget) {
  return parse_lines(text, budget, false);
}

std::optional<PatternList> PatternList::parse_lines(std::string_view text, const Budget& budget, bool classify) {
  PatternList list;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // A pattern ends at a NUL byte, as wildmatch reads it; no path holds one. Cut here, every class reads it so.
    line = line.substr(0, line.find('\0'));
    // Files edited on Windows end their lines with CR; git would keep it and match nothing.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    line = trim_trailing_spaces(line);
    bool negated = false;
    bool dir_only = false;
    if (!line.empty() && line.front() == '!') {
      negated = true;
      line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
      dir_only = true;
      line.remove_suffix(1);
    }
    const bool anchored = line.find('/') != std::string_view::npos;
    if (!line.empty() && line.front() == '/') line.remove_prefix(1);
    if (line.empty() || line.size() > kMaxPatternBytes) continue;
    if (list.count_ + 1 > budget.patterns || list.text_bytes_ + line.size() > budget.bytes) return std::nullopt;
    const auto index = static_cast<std::uint32_t>(list.count_++);
    list.text_bytes_ += line.size();
    list.add(line, index, negated, dir_only, anchored, classify);
  }
  return list;
}

void PatternList::add(std::string_view line, std::uint32_t index, bool negated, bool dir_only, bool anchored,
                      bool classify) {
  auto wildcard = [&](std::string_view glob, bool as_path, bool top_only) {
    Glob g{std::string(glob), index, negated, dir_only, as_path, top_only};
    if (classify && (!as_path || top_only) && glob.find("**") == std::string_view::npos) {
      if (const auto tail = fixed_tail(glob)) {
        g.tail_known = true;
        g.starless = tail->starless;
        g.tail_at = static_cast<std::uint32_t>(tail->at);
        g.tail_width = static_cast<std::uint32_t>(tail->width);
      }
    }
    globs_.push_back(std::move(g));
  };
  if (!classify) return wildcard(line, anchored, false);
  if (!anchored) {
    if (!add_to_class(names_, line, index, negated, dir_only)) wildcard(line, false, false);
    return;
  }
  const bool double_star = line.find("**") != std::string_view::npos;
  if (line.find('/') == std::string_view::npos) {
    // "/x": only a path of one component can match, since nothing but "**" matches a "/".
    if (double_star) return wildcard(line, true, false);
    if (!add_to_class(top_names_, line, index, negated, dir_only)) wildcard(line, true, true);
    return;
  }
  // "**/x" (and "**/**/x") with x one component tests the name as "x" does: x cannot match across a "/", so it
  // can only match the path's last component, and "**/" lets that be at any depth.
  std::string_view rest = line;
  while (rest.substr(0, 3) == "**/") rest.remove_prefix(3);
  if (rest.size() < line.size() && !rest.empty() && rest.find('/') == std::string_view::npos &&
      rest.find("**") == std::string_view::npos) {
    if (!add_to_class(names_, rest, index, negated, dir_only)) wildcard(rest, false, false);
    return;
  }
  if (auto path = literal_path(line)) return paths_[*path].note(index, negated, dir_only);
  wildcard(line, true, false);
}

// Files one line of one component (no "/", no "**") under its class; false when it is a true wildcard.
bool PatternList::add_to_class(NameClasses& classes, std::string_view segment, std::uint32_t index, bool negated,
                               bool dir_only) {
  Shape shape = shape_of(segment);
  auto note_length = [](std::vector<std::size_t>& lengths, std::size_t length) {
    const auto at = std::lower_bound(lengths.begin(), lengths.end(), length);
    if (at == lengths.end() || *at != length) lengths.insert(at, length);
  };
  switch (shape.kind) {
    case Shape::Wildcard: return false;
    case Shape::Exact: classes.exact[shape.text].note(index, negated, dir_only); break;
    case Shape::Anything: classes.anything.note(index, negated, dir_only); break;
    case Shape::Prefix:
      note_length(classes.prefix_lengths, shape.text.size());
      classes.prefix[shape.text].note(index, negated, dir_only);
      break;
    case Shape::Suffix:
      if (shape.text.front() == '.') {
        classes.longest_extension = std::max(classes.longest_extension, shape.text.size());
        classes.extension[shape.text].note(index, negated, dir_only);
      } else {
        note_length(classes.suffix_lengths, shape.text.size());
        classes.suffix[shape.text].note(index, negated, dir_only);
      }
      break;
  }
  classes.last_index = index;
  return true;
}

void PatternList::LastLine::note(std::uint32_t index, bool negated, bool dir_only) {
  any = index;
  any_negated = negated;
  if (!dir_only) {
    files = index;
    files_negated = negated;
  }
}

void PatternList::Best::take(const LastLine& line, bool is_dir) {
  const std::int64_t candidate = is_dir ? line.any : line.files;
  if (candidate > index) {
    index = candidate;
    negated = is_dir ? line.any_negated : line.files_negated;
  }
}

// The class lookups for one name. An exact name is one lookup and costs nothing, like a literal path; each lookup
// of an extension, prefix or suffix is counted, since a list can hold as many distinct lengths as a name has bytes.
void PatternList::NameClasses::find(std::string_view name, bool is_dir, Best& best, MatchWork& work) const {
  if (last_index <= best.index) return;
  auto look = [&](const Lines& lines, std::string_view key) {
    if (!spend_lookup(work, key.size())) return false;
    if (const auto it = lines.find(key); it != lines.end()) best.take(it->second, is_dir);
    return true;
  };
  if (!exact.empty()) {
    if (const auto it = exact.find(name); it != exact.end()) best.take(it->second, is_dir);
  }
  best.take(anything, is_dir);
  if (!extension.empty()) {
    // Each "." that starts a tail no longer than the longest extension held: "a.tar.gz" looks up ".tar.gz" and ".gz".
    const std::size_t from = name.size() > longest_extension ? name.size() - longest_extension : 0;
    for (std::size_t dot = name.find('.', from); dot != std::string_view::npos; dot = name.find('.', dot + 1))
      if (!look(extension, name.substr(dot))) return;
  }
  for (std::size_t length : prefix_lengths) {
    if (length > name.size()) break;
    if (!look(prefix, name.substr(0, length))) return;
  }
  for (std::size_t length : suffix_lengths) {
    if (length > name.size()) break;
    if (!look(suffix, name.substr(name.size() - length))) return;
  }
}

Match PatternList::matched(std::string_view rel_path, bool is_dir) const {
  MatchWork unlimited;
  return matched(rel_path, is_dir, unlimited);
}

Match PatternList::matched(std::string_view rel_path, bool is_dir, MatchWork& work) const {
  if (count_ == 0) return Match::None;
  const std::size_t slash = rel_path.rfind('/');
  const bool top = slash == std::string_view::npos;
  const std::string_view basename = top ? rel_path : rel_path.substr(slash + 1);

  // The last matching line decides: find the highest index among the classified lines, then let only later
  // wildcard lines compete with it.
  Best best;
  if (!paths_.empty()) {
    if (const auto it = paths_.find(rel_path); it != paths_.end()) best.take(it->second, is_dir);
  }
  names_.find(basename, is_dir, best, work);
  if (top) top_names_.find(rel_path, is_dir, best, work);
  for (auto g = globs_.rbegin(); g != globs_.rend(); ++g) {
    if (static_cast<std::int64_t>(g->index) <= best.index) break;
    if ((g->dir_only && !is_dir) || (g->top_only && !top)) continue;
    // Every line tried costs a step, so many cheap lines run out too.
    if (work.left == 0) {
      work.ran_out = true;
      break;
    }
    --work.left;
    const std::string_view text = g->anchored ? rel_path : basename;
    if (g->tail_known) {
      if (g->starless ? text.size() != g->tail_width : text.size() < g->tail_width) continue;
      if (!g->starless && g->tail_width > 0 &&
          !wildmatch(std::string_view(g->glob).substr(g->tail_at), text.substr(text.size() - g->tail_width), work))
        continue;
    }
    if (wildmatch(g->glob, text, work)) {
      best.index = g->index;
      best.negated = g->negated;
      break;
    }
  }
  if (best.index < 0) return Match::None;
  return best.negated ? Match::Whitelist : Match::Ignore;
}

}  // namespace vesk::scan::ignore
