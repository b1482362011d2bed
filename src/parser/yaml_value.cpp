// YAML reading through libfyaml's event stream. Events (not its document tree) so that we decide how aliases
// expand: every copy counts against a node budget ("repetition limit exceeded") and nesting against a depth
// limit ("recursion limit exceeded"), which keeps hostile front matter to bounded time, memory and stack.
// The text itself is capped before libfyaml sees it: to settle whether a flow collection or quoted scalar is a
// mapping key, the library tokenizes ahead up to the end of that node (or of the document, on some broken
// input), holding 200-340 bytes per input byte, so only the size of the text can bound its memory; and lines
// it would read as long directives are refused.
#include "parser/yaml_value.h"

#include <libfyaml.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace vesk::parser {

const YamlValue* YamlValue::find(std::string_view key) const {
  const Map* map = as_map();
  if (!map) return nullptr;
  for (const YamlEntry& entry : *map)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

bool operator==(const YamlValue& a, const YamlValue& b) {
  return a.value == b.value;
}
bool operator==(const YamlEntry& a, const YamlEntry& b) {
  return a.key == b.key && a.value == b.value;
}

namespace {

// Levels of nesting a value may have; the recursive walks of a YamlValue rely on it.
constexpr std::size_t kMaxDepth = 128;
// Alias copies may add this many nodes per event of the source, plus a fixed allowance for tiny documents, and
// never more than kMaxCopies in all (about 60 MiB of values): the per-event rate alone lets a 1 MiB block of
// aliases expand into gigabytes.
constexpr std::size_t kCopiesPerEvent = 100;
constexpr std::size_t kCopiesBase = 10'000;
constexpr std::size_t kMaxCopies = 1'000'000;
// The longest line starting with "%" (a directive to libfyaml, wherever it stands) the library is handed: it
// reads one in time that grows with the square of its length (40,000 bytes: 2-9 s). Real directives ("%YAML 1.2",
// "%TAG ! tag:…") are short.
constexpr std::size_t kMaxDirectiveBytes = 1024;

struct FyDiagDeleter {
  void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};
struct FyParserDeleter {
  void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};

class Event {
 public:
  Event(fy_parser* parser, fy_event* event) : parser_(parser), event_(event) {}
  ~Event() {
    if (event_) fy_parser_event_free(parser_, event_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  fy_event* operator->() const { return event_; }
  explicit operator bool() const { return event_ != nullptr; }
  fy_event* get() const { return event_; }

 private:
  fy_parser* parser_;
  fy_event* event_;
};

std::string_view token_text(fy_token* token) {
  if (!token) return {};
  std::size_t len = 0;
  const char* text = fy_token_get_text(token, &len);
  return text ? std::string_view(text, len) : std::string_view();
}

// Byte offset of a 1-based line and column (columns count characters).
std::size_t byte_offset(std::string_view text, int line, int column) {
  std::size_t pos = 0;
  for (int l = 1; l < line && pos < text.size(); ++l) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) return text.size();
    pos = nl + 1;
  }
  for (int c = 1; c < column && pos < text.size() && text[pos] != '\n'; ++c) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return pos;
}

std::string with_position(std::string message, std::size_t byte, int line, int column) {
  message += " at byte " + std::to_string(byte) + " line " + std::to_string(line) + " column " + std::to_string(column);
  return message;
}

// The fault text at byte `at` of `text`, its line and column (characters) counted from the start.
std::string at_byte(std::string message, std::string_view text, std::size_t at) {
  const std::string_view head = text.substr(0, at);
  const std::size_t line_start = head.rfind('\n') + 1;  // npos + 1 == 0
  std::size_t line = 1;
  for (char c : head.substr(0, line_start)) line += c == '\n' ? 1 : 0;
  std::size_t column = 1;
  for (char c : head.substr(line_start)) column += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return with_position(std::move(message), at, static_cast<int>(line), static_cast<int>(column));
}

// The start of the first line of `text` that begins with "%" and is longer than kMaxDirectiveBytes, or npos. A
// lone "\r" ends a line too.
std::size_t overlong_directive(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    if (text[start] == '%' && end - start > kMaxDirectiveBytes) return start;
    start = end + 1;
  }
  return std::string_view::npos;
}

std::string at_mark(std::string message, const fy_mark* mark) {
  if (!mark) return message;
  return with_position(std::move(message), mark->input_pos, mark->line + 1, mark->column + 1);
}

bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_octal(char c) {
  return c >= '0' && c <= '7';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (!all_of(s.substr(i, s.find_first_not_of("0123456789", i) - i), is_digit)) return false;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  return i == s.size();
}

std::optional<std::int64_t> parse_integer(std::string_view digits, int base, bool negative) {
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// YAML 1.2 core schema typing of a plain scalar.
YamlValue type_plain(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return {YamlValue::Null{}};
  if (s == "true" || s == "True" || s == "TRUE") return {true};
  if (s == "false" || s == "False" || s == "FALSE") return {false};
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && all_of(s.substr(2), is_octal)) {
    if (auto v = parse_integer(s.substr(2), 8, false)) return {*v};
    return {std::string(s)};
  }
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && all_of(s.substr(2), is_hex)) {
    if (auto v = parse_integer(s.substr(2), 16, false)) return {*v};
    return {std::string(s)};
  }
  {
    std::string_view digits = s;
    bool negative = false;
    if (digits.front() == '-' || digits.front() == '+') {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (all_of(digits, is_digit)) {
      if (auto v = parse_integer(digits, 10, negative)) return {*v};
      // Too large for 64 bits: still a number, read as a float.
    }
  }
  if (is_core_float(s)) {
    std::string_view num = s.front() == '+' ? s.substr(1) : s;
    double d = 0;
    auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), d);
    if (end == num.data() + num.size() && (ec == std::errc() || ec == std::errc::result_out_of_range)) return {d};
    return {std::string(s)};
  }
  std::string_view special = s;
  bool negative = false;
  if (special.front() == '-' || special.front() == '+') {
    negative = special.front() == '-';
    special.remove_prefix(1);
  }
  if (special == ".inf" || special == ".Inf" || special == ".INF")
    return {negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity()};
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return {std::numeric_limits<double>::quiet_NaN()};
  return {std::string(s)};
}

// A single-quoted scalar's value from its source (between the quotes): "''" is one quote, and line breaks fold
// (one break -> a space, n+1 breaks -> n line feeds; blanks around breaks dropped). Decoded here because the
// library we link loses memory and miscounts on runs of "''".
std::string decode_single_quoted(std::string_view inner) {
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0;;) {
    const std::size_t nl = inner.find('\n', pos);
    std::string_view line = inner.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  auto strip = [](std::string_view line, bool front, bool back) {
    if (front) line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (back) {
      const std::size_t keep = line.find_last_not_of(" \t");
      line = keep == std::string_view::npos ? std::string_view() : line.substr(0, keep + 1);
    }
    return line;
  };
  auto append_unescaped = [](std::string& out, std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      out.push_back(line[i]);
      if (line[i] == '\'' && i + 1 < line.size() && line[i + 1] == '\'') ++i;
    }
  };
  std::string out;
  const std::size_t last = lines.size() - 1;
  append_unescaped(out, strip(lines[0], false, last > 0));
  std::size_t empties = 0;
  for (std::size_t i = 1; i <= last; ++i) {
    const std::string_view line = strip(lines[i], true, i < last);
    if (line.empty() && i < last) {
      ++empties;
      continue;
    }
    if (empties > 0) {
      out.append(empties, '\n');
    } else {
      out.push_back(' ');
    }
    empties = 0;
    append_unescaped(out, line);
  }
  return out;
}

struct Shape {
  std::size_t nodes = 1;
  std::size_t depth = 1;
};

Shape shape_of(const YamlValue& v) {
  Shape s;
  auto visit = [&s](const YamlValue& child) {
    Shape c = shape_of(child);
    s.nodes += c.nodes;
    s.depth = std::max(s.depth, c.depth + 1);
  };
  if (const auto* list = v.as_list())
    for (const auto& child : *list) visit(child);
  if (const auto* map = v.as_map())
    for (const YamlEntry& entry : *map) visit(entry.value);
  return s;
}

std::string key_text(const YamlValue& v, std::string_view raw) {
  if (v.is_null()) return "null";
  if (const bool* b = v.as_bool()) return *b ? "true" : "false";
  if (const auto* i = v.as_integer()) return std::to_string(*i);
  if (const auto* s = v.as_string()) return raw.empty() ? *s : std::string(raw);
  if (const auto* d = v.as_float()) {
    if (!raw.empty()) return std::string(raw);
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d);
    return ec == std::errc() ? std::string(buf, end) : std::string();
  }
  return {};
}

class Builder {
 public:
  explicit Builder(std::string_view text) : text_(text) {}

  tl::expected<YamlValue, std::string> run() {
    fy_diag_cfg diag_cfg;
    fy_diag_cfg_default(&diag_cfg);
    diag_cfg.fp = nullptr;
    diag_cfg.output_fn = nullptr;
    std::unique_ptr<fy_diag, FyDiagDeleter> diag(fy_diag_create(&diag_cfg));
    if (!diag) return tl::unexpected<std::string>("could not create the YAML reader");
    fy_diag_set_collect_errors(diag.get(), true);

    fy_parse_cfg cfg{};
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_DISABLE_MMAP_OPT);
    cfg.diag = diag.get();
    std::unique_ptr<fy_parser, FyParserDeleter> parser(fy_parser_create(&cfg));
    if (!parser || fy_parser_set_string(parser.get(), text_.data(), text_.size()) != 0)
      return tl::unexpected<std::string>("could not create the YAML reader");

    bool in_document = false;
    for (;;) {
      Event event(parser.get(), fy_parser_parse(parser.get()));
      if (!event) {
        if (fy_parser_get_stream_error(parser.get())) return tl::unexpected(reader_error(diag.get()));
        break;  // stream ended without a document
      }
      ++events_;
      switch (event->type) {
        case FYET_DOCUMENT_START: in_document = true; break;
        case FYET_DOCUMENT_END:
          // Only the first document counts; whatever follows is not even read.
          if (in_document) return root_ ? std::move(*root_) : YamlValue{YamlValue::Null{}};
          break;
        case FYET_STREAM_END: return YamlValue{YamlValue::Null{}};
        case FYET_SCALAR:
          if (auto err = on_scalar(event.get())) return tl::unexpected(std::move(*err));
          break;
        case FYET_ALIAS:
          if (auto err = on_alias(event.get())) return tl::unexpected(std::move(*err));
          break;
        case FYET_SEQUENCE_START:
        case FYET_MAPPING_START:
          if (auto err = on_start(event.get())) return tl::unexpected(std::move(*err));
          break;
        case FYET_SEQUENCE_END:
        case FYET_MAPPING_END:
          if (auto err = on_end(event.get())) return tl::unexpected(std::move(*err));
          break;
        default: break;
      }
    }
    return YamlValue{YamlValue::Null{}};
  }

 private:
  struct Frame {
    std::optional<std::string> anchor;
    YamlValue value;
    bool expecting_key = true;
    bool drop_entry = false;
    std::string key;
    // A mapping's keys and their places in it, so that a repeated key is found without comparing every earlier one.
    std::unordered_map<std::string, std::size_t> places;
  };
  struct Anchored {
    YamlValue value;
    Shape shape;
  };

  std::string reader_error(fy_diag* diag) const {
    void* iter = nullptr;
    while (fy_diag_error* err = fy_diag_errors_iterate(diag, &iter)) {
      if (err->type < FYET_ERROR) continue;
      const int line = err->line > 0 ? err->line : 1;
      const int column = err->column > 0 ? err->column : 1;
      return with_position(err->msg ? err->msg : "invalid YAML", byte_offset(text_, line, column), line, column);
    }
    return "invalid YAML";
  }

  std::optional<std::string> budget(std::size_t nodes, fy_event* event) {
    copies_ += nodes;
    if (copies_ > std::min(kMaxCopies, kCopiesBase + kCopiesPerEvent * events_))
      return at_mark("repetition limit exceeded", fy_event_start_mark(event));
    return std::nullopt;
  }

  std::optional<std::string> remember(const std::optional<std::string>& anchor, const YamlValue& value,
                                      fy_event* event) {
    if (!anchor) return std::nullopt;
    Shape shape = shape_of(value);
    if (auto err = budget(shape.nodes, event)) return err;
    anchors_[*anchor] = Anchored{value, shape};
    return std::nullopt;
  }

  void deliver(YamlValue value, std::string_view raw) {
    if (stack_.empty()) {
      if (!root_) root_ = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    if (auto* list = std::get_if<YamlValue::List>(&top.value.value)) {
      list->push_back(std::move(value));
      return;
    }
    auto& map = std::get<YamlValue::Map>(top.value.value);
    if (top.expecting_key) {
      top.expecting_key = false;
      top.drop_entry = value.as_list() || value.as_map();
      top.key = top.drop_entry ? std::string() : key_text(value, raw);
      return;
    }
    top.expecting_key = true;
    if (top.drop_entry) return;
    const auto [place, added] = top.places.try_emplace(top.key, map.size());
    if (!added) {
      map[place->second].value = std::move(value);
      return;
    }
    map.push_back(YamlEntry{std::move(top.key), std::move(value)});
  }

  std::optional<std::string> on_scalar(fy_event* event) {
    const auto& data = event->scalar;
    const fy_scalar_style style = fy_token_scalar_style(data.value);
    std::string single_quoted;
    std::string_view raw;
    if (style == FYSS_SINGLE_QUOTED) {
      single_quoted = decode_single_quoted(source_of(data.value));
      raw = single_quoted;
    } else {
      raw = token_text(data.value);
    }
    YamlValue value;
    const std::string_view tag = token_text(data.tag);
    if (style != FYSS_PLAIN || tag == "tag:yaml.org,2002:str") {
      value.value = std::string(raw);
    } else {
      value = type_plain(raw);
    }
    if (style != FYSS_PLAIN) raw = {};
    std::optional<std::string> anchor;
    if (data.anchor) anchor = std::string(token_text(data.anchor));
    if (auto err = remember(anchor, value, event)) return err;
    deliver(std::move(value), raw);
    return std::nullopt;
  }

  std::string_view source_of(fy_token* token) const {
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    if (!start || !end || start->input_pos > end->input_pos || end->input_pos > text_.size()) return {};
    return text_.substr(start->input_pos, end->input_pos - start->input_pos);
  }

  std::optional<std::string> on_alias(fy_event* event) {
    const std::string name(token_text(event->alias.anchor));
    auto it = anchors_.find(name);
    if (it == anchors_.end()) return at_mark("unknown anchor", fy_event_start_mark(event));
    if (stack_.size() + it->second.shape.depth > kMaxDepth)
      return at_mark("recursion limit exceeded", fy_event_start_mark(event));
    if (auto err = budget(it->second.shape.nodes, event)) return err;
    deliver(it->second.value, {});
    return std::nullopt;
  }

  std::optional<std::string> on_start(fy_event* event) {
    if (stack_.size() + 1 > kMaxDepth) return at_mark("recursion limit exceeded", fy_event_start_mark(event));
    Frame frame;
    fy_token* anchor = event->type == FYET_SEQUENCE_START ? event->sequence_start.anchor : event->mapping_start.anchor;
    if (anchor) frame.anchor = std::string(token_text(anchor));
    if (event->type == FYET_SEQUENCE_START)
      frame.value.value = YamlValue::List{};
    else
      frame.value.value = YamlValue::Map{};
    stack_.push_back(std::move(frame));
    return std::nullopt;
  }

  std::optional<std::string> on_end(fy_event* event) {
    if (stack_.empty()) return std::nullopt;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (auto err = remember(frame.anchor, frame.value, event)) return err;
    deliver(std::move(frame.value), {});
    return std::nullopt;
  }

  std::string_view text_;
  std::vector<Frame> stack_;
  std::map<std::string, Anchored> anchors_;
  std::optional<YamlValue> root_;
  std::size_t events_ = 0;
  std::size_t copies_ = 0;
};

}  // namespace

tl::expected<YamlValue, std::string> read_yaml(std::string_view text) {
  if (text.size() > kMaxYamlBytes) return tl::unexpected(at_byte("size limit exceeded", text, kMaxYamlBytes));
  if (const std::size_t at = overlong_directive(text); at != std::string_view::npos)
    return tl::unexpected(at_byte("directive too long", text, at));
  return Builder(text).run();
}

}  // namespace vesk::parser
