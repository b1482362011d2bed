// Ignore-file patterns: the line syntax of gitignore(5) and a port of git's wildmatch, so that a project that
// git ignores is the project we do not find. Literal patterns go through hash maps: generated ignore files
// hold thousands of plain names, and every folder of a walk is tested against them.
#include "scan/ignore.h"

#include <algorithm>
#include <cctype>
#include <vector>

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
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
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
            // Skip ahead to the next place the following literal can start.
            const unsigned char want = pc(p);
            while ((t_ch = tc(t)) != 0 && (match_slash || t_ch != '/')) {
              if (t_ch == want) break;
              ++t;
              ++work_;
            }
            if (t_ch != want) return Wild::NoMatch;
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

bool has_glob_chars(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return is_glob_special(static_cast<unsigned char>(c)); });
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
  PatternList list;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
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
    if (has_glob_chars(line))
      list.globs_.push_back(Glob{std::string(line), index, negated, dir_only, anchored});
    else
      note(anchored ? list.literal_paths_ : list.literal_names_, line, index, negated, dir_only);
  }
  return list;
}

void PatternList::note(Literals& map, std::string_view text, std::uint32_t index, bool negated, bool dir_only) {
  LastLiteral& last = map[std::string(text)];
  last.any = index;
  last.any_negated = negated;
  if (!dir_only) {
    last.files = index;
    last.files_negated = negated;
  }
}

Match PatternList::matched(std::string_view rel_path, bool is_dir) const {
  MatchWork unlimited;
  return matched(rel_path, is_dir, unlimited);
}

Match PatternList::matched(std::string_view rel_path, bool is_dir, MatchWork& work) const {
  if (count_ == 0) return Match::None;
  const std::size_t slash = rel_path.rfind('/');
  const std::string_view basename = slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);

  // The last matching line decides: find the highest index among the literal hits, then let only later
  // glob lines compete with it.
  std::int64_t best = -1;
  bool best_negated = false;
  auto consider_literals = [&](const Literals& map, std::string_view key) {
    if (map.empty()) return;
    const auto it = map.find(std::string(key));
    if (it == map.end()) return;
    const std::int64_t index = is_dir ? it->second.any : it->second.files;
    if (index > best) {
      best = index;
      best_negated = is_dir ? it->second.any_negated : it->second.files_negated;
    }
  };
  consider_literals(literal_names_, basename);
  consider_literals(literal_paths_, rel_path);
  for (auto g = globs_.rbegin(); g != globs_.rend(); ++g) {
    if (static_cast<std::int64_t>(g->index) <= best) break;
    if (g->dir_only && !is_dir) continue;
    // Every line tried costs a step, so many cheap lines run out too.
    if (work.left == 0) {
      work.ran_out = true;
      break;
    }
    --work.left;
    if (wildmatch(g->glob, g->anchored ? rel_path : basename, work)) {
      best = g->index;
      best_negated = g->negated;
      break;
    }
  }
  if (best < 0) return Match::None;
  return best_negated ? Match::Whitelist : Match::Ignore;
}

}  // namespace vesk::scan::ignore
