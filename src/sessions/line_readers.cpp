// The Claude Code and Codex line readers. One walk of simdjson's on-demand parser over each line reads the few keys
// that matter into a small "facts" record (views into the line) and checks every other value as it passes over it,
// so the walk is also the line's one validation: a line it refuses is damaged, and nothing reads it again. The
// on-demand parser, not the DOM one, because JSON allows integers beyond 64 bits and the DOM parser refuses them.
// Passing over a value never recurses: the objects and arrays it is inside are an explicit stack of at most
// kMaxDepth levels, so a line's nesting costs heap, not call depth, and a deeper line is refused.
#include "sessions/line_readers.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

#include <simdjson.h>

#include "sessions/timestamps.h"

namespace vesk::sessions {

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;
using simdjson::SUCCESS;

// A key that holds text the readers may take: absent, present (any value), and usable (a non-empty string).
struct TextField {
  bool present = false;
  std::string_view text;  // non-empty exactly when usable
  bool usable() const { return !text.empty(); }
};

// Keys are compared as written, without escape processing: the agents never escape the letters of a key name,
// and unescaping every key of every line would cost more than the rest of the walk.
struct Key {
  od::raw_json_string raw;
  bool operator==(std::string_view name) const { return raw.unsafe_is_equal(name); }
};

// The text of a string value (or of a line that is one string), taken straight from the line when it holds no
// escape (the common case), else unescaped by the parser: only strings with an escape are copied, which is what the
// reader charges a long line for. Either view lives as long as the line.
template <class V>
error_code string_of(V& v, std::string_view& out) {
  std::string_view raw;
  if constexpr (std::is_same_v<V, od::document>) {
    if (auto e = v.raw_json_token().get(raw)) return e;
  } else {
    raw = v.raw_json_token();
  }
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r'))
    raw.remove_suffix(1);
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    const std::string_view inner = raw.substr(1, raw.size() - 2);
    if (inner.find('\\') == std::string_view::npos) {
      // Taken as written; the value is still consumed, so the walk goes on from the token after it.
      od::raw_json_string consumed;
      if (auto e = v.get_raw_json_string().get(consumed)) return e;
      out = inner;
      return SUCCESS;
    }
  }
  return v.get_string().get(out);
}

// Whether a key's text, as written, holds an escape (the closing quote is always in the buffer).
bool key_has_escape(const od::raw_json_string& raw) {
  for (const char* p = raw.raw();; ++p) {
    if (*p == '"') return false;
    if (*p == '\\') return true;
  }
}

// Takes the next field of an object: its key as written (unescaped only to check it when it holds an escape)
// and its value, which stays inside `item` (copying the parser's value out costs more than the walk around it).
error_code take_field(simdjson::simdjson_result<od::field>& item, Key& key, od::value*& value) {
  if (auto e = item.error()) return e;
  od::field& field = item.value_unsafe();
  key = Key{field.key()};
  if (key_has_escape(key.raw)) {
    std::string_view unescaped;
    if (auto e = field.unescaped_key().get(unescaped)) return e;
  }
  value = &field.value();
  return SUCCESS;
}

// Objects and arrays nest at most this deep in a line (the depth simdjson's own parsers allow by default); a line
// nested deeper is not taken as JSON. The walk itself never recurses, so the limit bounds only a skip's stack.
constexpr std::int32_t kMaxDepth = 1024;

// An object or array being passed over: how far its iteration has come.
struct OpenValue {
  bool is_object = false;
  bool started = false;  // its current field or element was taken: step past it before taking the next
  od::object_iterator field, fields_end;
  od::array_iterator element, elements_end;
};

// The objects and arrays a skip is inside, innermost last. The first few levels live in the skip's own frame (a
// log line's unused values are rarely nested deeper); beyond them the levels go to the heap, at most kMaxDepth.
class OpenValues {
 public:
  bool empty() const { return size_ == 0; }
  OpenValue& back() { return size_ <= near_.size() ? near_[size_ - 1] : far_.back(); }
  OpenValue& push() {
    ++size_;
    if (size_ <= near_.size()) return near_[size_ - 1] = OpenValue{};
    return far_.emplace_back();
  }
  void pop() {
    if (size_ > near_.size()) far_.pop_back();
    --size_;
  }

 private:
  std::array<OpenValue, 8> near_;
  std::vector<OpenValue> far_;
  std::size_t size_ = 0;
};

error_code open_object(od::object& obj, OpenValues& open) {
  OpenValue& o = open.push();
  o.is_object = true;
  if (auto e = obj.begin().get(o.field)) return e;
  return obj.end().get(o.fields_end);
}

error_code open_array(od::array& arr, OpenValues& open) {
  OpenValue& a = open.push();
  if (auto e = arr.begin().get(a.element)) return e;
  return arr.end().get(a.elements_end);
}

// Checks a scalar as a full parse would: the grammar and range of a number, an atom, a string's escapes. `V` is a
// value inside the line, or the line's own document when the line is a scalar.
template <class V>
error_code check_scalar(V& v, od::json_type type) {
  switch (type) {
    case od::json_type::string: {
      std::string_view text;
      return string_of(v, text);
    }
    case od::json_type::number: {
      double number = 0;
      return v.get_double().get(number);
    }
    case od::json_type::boolean: {
      bool flag = false;
      return v.get_bool().get(flag);
    }
    case od::json_type::null: {
      bool is_null = false;
      if (auto e = v.is_null().get(is_null)) return e;
      return is_null ? SUCCESS : simdjson::N_ATOM_ERROR;
    }
    case od::json_type::object:
    case od::json_type::array: break;
  }
  return simdjson::INCORRECT_TYPE;
}

// Opens an object or array (refused past kMaxDepth), which the caller then walks; checks any other value.
error_code check_or_open(od::value& v, od::json_type type, OpenValues& open) {
  if (type == od::json_type::object || type == od::json_type::array) {
    if (v.current_depth() > kMaxDepth) return simdjson::DEPTH_ERROR;
    if (type == od::json_type::object) {
      od::object obj;
      if (auto e = v.get_object().get(obj)) return e;
      return open_object(obj, open);
    }
    od::array arr;
    if (auto e = v.get_array().get(arr)) return e;
    return open_array(arr, open);
  }
  return check_scalar(v, type);
}

// Walks the open values to their ends, innermost first, checking and opening every field and element met.
error_code walk_open(OpenValues& open) {
  while (!open.empty()) {
    OpenValue& top = open.back();
    od::value child;
    if (top.is_object) {
      if (top.started) ++top.field;
      if (!(top.field != top.fields_end)) {
        open.pop();
        continue;
      }
      top.started = true;
      auto field = *top.field;
      Key key;
      od::value* value = nullptr;
      if (auto e = take_field(field, key, value)) return e;
      child = *value;
    } else {
      if (top.started) ++top.element;
      if (!(top.element != top.elements_end)) {
        open.pop();
        continue;
      }
      top.started = true;
      if (auto e = (*top.element).get(child)) return e;
    }
    od::json_type type;
    if (auto e = child.type().get(type)) return e;
    if (auto e = check_or_open(child, type, open)) return e;
  }
  return SUCCESS;
}

// Walks a value the readers do not use to its end and checks it as a full parse would: on-demand parsing alone
// only checks the structure, so a line like {"x":tru} would otherwise pass as valid.
error_code skip_checked(od::value& v) {
  od::json_type type;
  if (auto e = v.type().get(type)) return e;
  if (type != od::json_type::object && type != od::json_type::array) return check_scalar(v, type);
  OpenValues open;
  if (auto e = check_or_open(v, type, open)) return e;
  return walk_open(open);
}

// The same for a line whose value is not an object; `type` is the document's.
error_code skip_checked(od::document& doc, od::json_type type) {
  OpenValues open;
  if (type == od::json_type::object) {
    od::object obj;
    if (auto e = doc.get_object().get(obj)) return e;
    if (auto e = open_object(obj, open)) return e;
  } else if (type == od::json_type::array) {
    od::array arr;
    if (auto e = doc.get_array().get(arr)) return e;
    if (auto e = open_array(arr, open)) return e;
  } else {
    return check_scalar(doc, type);
  }
  return walk_open(open);
}

error_code read_text(od::value& v, TextField& out) {
  out = TextField{true, {}};
  od::json_type type;
  if (auto e = v.type().get(type)) return e;
  if (type != od::json_type::string) return skip_checked(v);
  return string_of(v, out.text);
}

// An integer in the signed 64-bit range, or none (fractions, exponents, larger magnitudes, other types).
error_code read_integer(od::value& v, std::optional<std::int64_t>& out) {
  out.reset();
  od::json_type type;
  if (auto e = v.type().get(type)) return e;
  if (type != od::json_type::number) return skip_checked(v);
  std::string_view raw = v.raw_json_token();
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r'))
    raw.remove_suffix(1);
  // The number's grammar and range are checked like any other number's; its value is read from the text.
  double number = 0;
  if (auto e = v.get_double().get(number)) return e;
  out = parse_json_integer(raw);
  return SUCCESS;
}

// A timestamp: an integer (seconds or milliseconds) or an RFC 3339 text; anything else is none.
error_code read_timestamp(od::value& v, std::optional<std::int64_t>& out) {
  out.reset();
  od::json_type type;
  if (auto e = v.type().get(type)) return e;
  if (type == od::json_type::number) {
    std::optional<std::int64_t> n;
    if (auto e = read_integer(v, n)) return e;
    if (n) out = timestamp_from_integer(*n);
  } else if (type == od::json_type::string) {
    std::string_view s;
    if (auto e = string_of(v, s)) return e;
    out = parse_rfc3339_ms(s);
  } else {
    return skip_checked(v);
  }
  return SUCCESS;
}

// Calls on_field(key, value) for every field of `v` when it is an object; another value is checked and skipped.
// on_field checks and skips the values it does not read (skip_checked).
template <class F>
error_code for_each_field(od::value& v, bool& is_object, F&& on_field) {
  is_object = false;
  od::json_type type;
  if (auto e = v.type().get(type)) return e;
  if (type != od::json_type::object) return skip_checked(v);
  is_object = true;
  od::object obj;
  if (auto e = v.get_object().get(obj)) return e;
  for (auto item : obj) {
    Key key;
    od::value* value = nullptr;
    if (auto e = take_field(item, key, value)) return e;
    if (auto e = on_field(key, *value)) return e;
  }
  return SUCCESS;
}

template <class F>
error_code for_each_field(od::value& v, F&& on_field) {
  bool is_object = false;
  return for_each_field(v, is_object, std::forward<F>(on_field));
}

void add_to(std::optional<std::int64_t>& field, std::int64_t v) {
  field = field ? saturating_add(*field, v) : v;
}

// A session runs from its earliest to its latest timestamp, whatever order the lines hold them in (agents replay
// history into a log): one pass and a merge of passes then agree, and the duration is never negative.
void apply_time(SessionRecord& r, std::optional<std::int64_t> t) {
  if (!t) return;
  r.started_at = r.started_at ? std::min(*r.started_at, *t) : *t;
  r.ended_at = r.ended_at ? std::max(*r.ended_at, *t) : *t;
  r.duration_ms = saturating_sub(*r.ended_at, *r.started_at);
}

void take_first(std::optional<std::string>& field, const TextField& candidate) {
  if (!field && candidate.usable()) field = std::string(candidate.text);
}

// ---- Claude Code ----

struct ClaudeUsage {
  bool present = false;
  std::optional<std::int64_t> input, cache_creation, cache_read, output;

  UsageContribution contribution() const {
    UsageContribution c;
    for (const auto& part : {input, cache_creation, cache_read}) {
      if (part) add_to(c.in, *part);
    }
    if (output) add_to(c.out, *output);
    return c;
  }
};

error_code read_claude_usage(od::value& v, ClaudeUsage& out) {
  out = ClaudeUsage{};
  out.present = true;
  return for_each_field(v, [&](Key key, od::value& value) -> error_code {
    if (key == "input_tokens") return read_integer(value, out.input);
    if (key == "cache_creation_input_tokens") return read_integer(value, out.cache_creation);
    if (key == "cache_read_input_tokens") return read_integer(value, out.cache_read);
    if (key == "output_tokens") return read_integer(value, out.output);
    return skip_checked(value);
  });
}

struct ClaudeFacts {
  std::optional<std::int64_t> timestamp;
  TextField cwd, session_id, type, top_model;
  bool message_is_object = false;
  TextField message_model, message_id, request_id;
  ClaudeUsage top_usage, message_usage;
};

// Texts the session already has are not read again (they are first-seen values).
struct Wanted {
  bool cwd, session_id, model;
  explicit Wanted(const SessionRecord& r) : cwd(!r.cwd), session_id(!r.source_session_id), model(!r.model) {}
};

error_code walk_claude(od::object& obj, const Wanted& want, ClaudeFacts& f) {
  for (auto item : obj) {
    Key key;
    od::value* field_value = nullptr;
    if (auto e = take_field(item, key, field_value)) return e;
    od::value& v = *field_value;
    error_code e = SUCCESS;
    if (key == "timestamp") {
      e = read_timestamp(v, f.timestamp);
    } else if (key == "type") {
      e = read_text(v, f.type);
    } else if (key == "cwd") {
      e = want.cwd ? read_text(v, f.cwd) : skip_checked(v);
    } else if (key == "sessionId") {
      e = want.session_id ? read_text(v, f.session_id) : skip_checked(v);
    } else if (key == "model") {
      e = want.model ? read_text(v, f.top_model) : skip_checked(v);
    } else if (key == "requestId") {
      e = read_text(v, f.request_id);
    } else if (key == "usage") {
      e = read_claude_usage(v, f.top_usage);
    } else if (key == "message") {
      f.message_model = {};
      f.message_id = {};
      f.message_usage = {};
      e = for_each_field(v, f.message_is_object, [&](Key k, od::value& mv) -> error_code {
        if (k == "model") return want.model ? read_text(mv, f.message_model) : skip_checked(mv);
        if (k == "id") return read_text(mv, f.message_id);
        if (k == "usage") return read_claude_usage(mv, f.message_usage);
        return skip_checked(mv);
      });
    } else {
      e = skip_checked(v);
    }
    if (e) return e;
  }
  return SUCCESS;
}

void add_contribution(SessionRecord& r, const UsageContribution& c) {
  if (c.in) add_to(r.tokens_in, *c.in);
  if (c.out) add_to(r.tokens_out, *c.out);
}

// Replaces `old` by `now` in a token field: the field stays present once anything was counted into it.
void replace_in(std::optional<std::int64_t>& field, std::optional<std::int64_t> old, std::optional<std::int64_t> now) {
  if (!old && !now) return;
  std::int64_t v = field.value_or(0);
  if (old) v = saturating_sub(v, *old);
  if (now) v = saturating_add(v, *now);
  field = v;
}

void apply_claude(const ClaudeFacts& f, SessionAccumulator& acc) {
  SessionRecord& r = acc.record;
  apply_time(r, f.timestamp);
  take_first(r.cwd, f.cwd);
  take_first(r.source_session_id, f.session_id);
  if (f.type.text == "assistant" || f.type.text == "message" || f.type.text == "user") ++r.message_count;
  if (!r.model) {
    // "model" of "message" decides whenever it is present, usable or not.
    const bool message_has_model = f.message_is_object && f.message_model.present;
    take_first(r.model, message_has_model ? f.message_model : f.top_model);
  }

  if (!f.top_usage.present && !f.message_usage.present) return;
  UsageContribution c = f.top_usage.contribution();
  const UsageContribution m = f.message_usage.contribution();
  if (m.in) add_to(c.in, *m.in);
  if (m.out) add_to(c.out, *m.out);
  if (!c.in && !c.out) return;

  if (!f.message_is_object || !f.message_id.usable()) {
    add_contribution(r, c);
    return;
  }
  std::string& key = acc.key_scratch;
  key.assign(f.message_id.text);
  key += '\x1f';
  key += f.request_id.text;
  if (auto it = acc.message_usage.find(key); it != acc.message_usage.end()) {
    replace_in(r.tokens_in, it->second.in, c.in);
    replace_in(r.tokens_out, it->second.out, c.out);
    it->second = c;
  } else {
    acc.message_usage.emplace(key, c);
    add_contribution(r, c);
  }
  if (!acc.last_message) acc.last_message.emplace();
  acc.last_message->key.assign(key);
  acc.last_message->usage = c;
}

// ---- Codex ----

struct CodexUsage {
  bool present = false;
  bool is_object = false;
  std::optional<std::int64_t> input_tokens, tokens_in, output_tokens, tokens_out, completion_tokens;

  std::optional<std::int64_t> in() const { return input_tokens ? input_tokens : tokens_in; }
  std::optional<std::int64_t> out() const {
    return output_tokens ? output_tokens : tokens_out ? tokens_out : completion_tokens;
  }
};

error_code read_codex_usage(od::value& v, CodexUsage& out) {
  out = CodexUsage{};
  out.present = true;
  return for_each_field(v, out.is_object, [&](Key key, od::value& value) -> error_code {
    if (key == "input_tokens") return read_integer(value, out.input_tokens);
    if (key == "tokens_in") return read_integer(value, out.tokens_in);
    if (key == "output_tokens") return read_integer(value, out.output_tokens);
    if (key == "tokens_out") return read_integer(value, out.tokens_out);
    if (key == "completion_tokens") return read_integer(value, out.completion_tokens);
    return skip_checked(value);
  });
}

struct CodexMeta {
  std::optional<std::int64_t> timestamp;
  TextField cwd, model;
};

struct CodexPayload {
  bool present = false;
  std::optional<std::int64_t> timestamp;
  TextField cwd, id, model, provider_model;
  CodexMeta meta;
  CodexUsage usage, token_usage, last_token_usage, total_token_usage;
};

struct CodexFacts {
  std::optional<std::int64_t> timestamp;
  TextField cwd, id, model, type;
  CodexPayload payload;
};

error_code walk_codex_payload(od::value& v, const Wanted& want, CodexPayload& p) {
  p = CodexPayload{};
  p.present = true;
  return for_each_field(v, [&](Key key, od::value& pv) -> error_code {
    if (key == "timestamp") return read_timestamp(pv, p.timestamp);
    if (key == "cwd") return want.cwd ? read_text(pv, p.cwd) : skip_checked(pv);
    if (key == "id") return want.session_id ? read_text(pv, p.id) : skip_checked(pv);
    if (key == "model") return want.model ? read_text(pv, p.model) : skip_checked(pv);
    if (key == "provider_model") return want.model ? read_text(pv, p.provider_model) : skip_checked(pv);
    if (key == "usage") return read_codex_usage(pv, p.usage);
    if (key == "token_usage") return read_codex_usage(pv, p.token_usage);
    if (key == "session_meta") {
      p.meta = CodexMeta{};
      return for_each_field(pv, [&](Key mk, od::value& mv) -> error_code {
        if (mk == "timestamp") return read_timestamp(mv, p.meta.timestamp);
        if (mk == "cwd") return want.cwd ? read_text(mv, p.meta.cwd) : skip_checked(mv);
        if (mk == "model") return want.model ? read_text(mv, p.meta.model) : skip_checked(mv);
        return skip_checked(mv);
      });
    }
    if (key == "info") {
      p.last_token_usage = {};
      p.total_token_usage = {};
      return for_each_field(pv, [&](Key ik, od::value& iv) -> error_code {
        if (ik == "last_token_usage") return read_codex_usage(iv, p.last_token_usage);
        if (ik == "total_token_usage") return read_codex_usage(iv, p.total_token_usage);
        return skip_checked(iv);
      });
    }
    return skip_checked(pv);
  });
}

error_code walk_codex(od::object& obj, const Wanted& want, CodexFacts& f) {
  for (auto item : obj) {
    Key key;
    od::value* field_value = nullptr;
    if (auto e = take_field(item, key, field_value)) return e;
    od::value& v = *field_value;
    error_code e = SUCCESS;
    if (key == "timestamp") {
      e = read_timestamp(v, f.timestamp);
    } else if (key == "type") {
      e = read_text(v, f.type);
    } else if (key == "payload") {
      e = walk_codex_payload(v, want, f.payload);
    } else if (key == "cwd") {
      e = want.cwd ? read_text(v, f.cwd) : skip_checked(v);
    } else if (key == "id") {
      e = want.session_id ? read_text(v, f.id) : skip_checked(v);
    } else if (key == "model") {
      e = want.model ? read_text(v, f.model) : skip_checked(v);
    } else {
      e = skip_checked(v);
    }
    if (e) return e;
  }
  return SUCCESS;
}

const TextField& first_present(std::initializer_list<const TextField*> candidates) {
  for (const TextField* c : candidates) {
    if (c->present) return *c;
  }
  static const TextField kAbsent;
  return kAbsent;
}

void apply_codex(const CodexFacts& f, SessionAccumulator& acc) {
  SessionRecord& r = acc.record;
  const CodexPayload& p = f.payload;
  std::optional<std::int64_t> t = f.timestamp;
  if (!t && p.present) t = p.timestamp ? p.timestamp : p.meta.timestamp;
  apply_time(r, t);
  if (!r.cwd) take_first(r.cwd, first_present({&p.meta.cwd, &p.cwd, &f.cwd}));
  if (!r.source_session_id) take_first(r.source_session_id, p.id.present ? p.id : f.id);
  if (!r.model) take_first(r.model, first_present({&p.model, &p.provider_model, &p.meta.model, &f.model}));
  const bool excluded = f.type.text == "session_meta" || f.type.text == "turn_context";
  if (!excluded) ++r.message_count;

  if (!p.present) return;
  if (p.total_token_usage.is_object) {
    // A running total is the session's figure so far: it replaces, and a later merge replaces too.
    if (auto in = p.total_token_usage.in()) {
      r.tokens_in = *in;
      r.tokens_in_is_total = true;
    }
    if (auto out = p.total_token_usage.out()) {
      r.tokens_out = *out;
      r.tokens_out_is_total = true;
    }
    return;
  }
  for (const CodexUsage* u : {&p.usage, &p.token_usage, &p.last_token_usage, &p.total_token_usage}) {
    if (!u->present) continue;
    if (auto in = u->in()) add_to(r.tokens_in, *in);
    if (auto out = u->out()) add_to(r.tokens_out, *out);
    return;
  }
}

}  // namespace

void SessionAccumulator::seed_previous_message(MessageUsage previous) {
  message_usage[previous.key] = previous.usage;
  last_message = std::move(previous);
}

std::size_t line_padding() {
  return simdjson::SIMDJSON_PADDING;
}

namespace {

// A parser that follows every level the walk allows: simdjson's own checks (in debug builds) track each level the
// walk enters and refuse any beyond the parser's depth. Buffers are sized by the first line.
od::parser make_parser() {
  od::parser parser;
  // On failure (no memory) the first line allocates again, with simdjson's default depth.
  if (parser.allocate(0, kMaxDepth + 1) != SUCCESS) return od::parser{};
  return parser;
}

}  // namespace

struct LineFolder::Impl {
  store::SessionSource source;
  od::parser parser = make_parser();
};

LineFolder::LineFolder(store::SessionSource source) : impl_(std::make_unique<Impl>()) {
  impl_->source = source;
}
LineFolder::~LineFolder() = default;

std::optional<std::string> LineFolder::fold(std::string_view line, std::size_t readable, SessionAccumulator& acc) {
  auto error_text = [](error_code e) { return std::optional<std::string>(simdjson::error_message(e)); };
  od::document doc;
  if (auto e = impl_->parser.iterate(line.data(), line.size(), readable).get(doc)) return error_text(e);
  od::json_type type;
  if (auto e = doc.type().get(type)) return error_text(e);

  if (type != od::json_type::object) {
    // Valid JSON of another kind holds no key, so it only counts as a Codex message (it has no "type").
    if (auto e = skip_checked(doc, type)) return error_text(e);
    if (!doc.current_location().error()) return error_text(simdjson::TRAILING_CONTENT);
    if (impl_->source == store::SessionSource::Codex) ++acc.record.message_count;
    return std::nullopt;
  }

  od::object obj;
  if (auto e = doc.get_object().get(obj)) return error_text(e);
  if (impl_->source == store::SessionSource::Claude) {
    ClaudeFacts facts;
    if (auto e = walk_claude(obj, Wanted(acc.record), facts)) return error_text(e);
    if (!doc.current_location().error()) return error_text(simdjson::TRAILING_CONTENT);
    apply_claude(facts, acc);
  } else {
    CodexFacts facts;
    if (auto e = walk_codex(obj, Wanted(acc.record), facts)) return error_text(e);
    if (!doc.current_location().error()) return error_text(simdjson::TRAILING_CONTENT);
    apply_codex(facts, acc);
  }
  return std::nullopt;
}

std::optional<std::string> LineFolder::fold_copy(std::string_view line, SessionAccumulator& acc) {
  simdjson::padded_string padded(line);
  return fold(std::string_view(padded.data(), padded.size()), padded.size() + simdjson::SIMDJSON_PADDING, acc);
}

void LineFolder::release_memory() {
  impl_->parser = make_parser();
}

}  // namespace vesk::sessions
