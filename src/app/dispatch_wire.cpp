// Wire forms of the bridge. The envelopes splice already written JSON values (results, AppError objects, progress
// messages), which the callers produce with the JSON writer, so nothing here re-encodes a value.
#include "app/dispatch_wire.h"

#include "core/json_writer.h"

namespace vesk::dispatch {

namespace {

// True when arrays and objects in the JSON text nest deeper than `limit` (brackets inside strings do not count).
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  // One pass without recursion, so deep input costs no stack. For {"a":[1]} the depth reaches 2.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the character after a backslash, so an escaped quote does not end the string and
        // brackets after it stay uncounted.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The guard keeps the unsigned depth from wrapping on a stray closing bracket. Bracket pairs
      // are not matched here; the parser rejects malformed text later.
      --depth;
    }
  }
  return false;
}

}  // namespace

tl::expected<BridgeCall, std::string> parse_bridge_call(std::string_view text) {
  // The message object is one level; its arguments may take kMaxArgumentDepth more.
  if (nests_deeper_than(text, kMaxArgumentDepth + 1)) {
    return tl::unexpected("invalid bridge message: arguments nest deeper than " + std::to_string(kMaxArgumentDepth) +
                          " levels");
  }
  // With exceptions off, malformed text yields a discarded value, which the next test turns into a
  // rejection.
  nlohmann::json message = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) {
    return tl::unexpected(std::string("invalid bridge message: expected a JSON object"));
  }
  // Searched only after the object check above. A name of another type is refused like a missing
  // one.
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return tl::unexpected(std::string("invalid bridge message: missing command name"));
  }
  BridgeCall call;
  call.command = cmd->get<std::string>();
  // Any JSON type is accepted here; make_args in the dispatcher refuses what is neither an object
  // nor null.
  if (auto args = message.find("args"); args != message.end()) call.args = std::move(*args);
  // An unusable callId does not reject the call. A value of 7 is taken, while -1, 1.5 or "7"
  // leaves the field at its default.
  if (auto id = message.find("callId"); id != message.end() && id->is_number_unsigned()) {
    call.call_id = id->get<std::uint64_t>();
  }
  return call;
}

namespace {

// The value must already be valid JSON, as it is inserted raw. Key "ok" with value [] and channel
// 4 having sent 2 gives {"ok":[],"channels":{"4":2}}; with no channels the second key is left out.
std::string envelope(std::string_view key, std::string_view value_json, std::span<const ChannelCount> channels) {
  json::Writer w;
  w.begin_object().key(key).raw(value_json);
  if (!channels.empty()) {
    w.key("channels").begin_object();
    for (const auto& c : channels) w.key(std::to_string(c.channel)).unsigned_integer(c.sent);
    w.end_object();
  }
  w.end_object();
  return std::move(w).take();
}

}  // namespace

std::string ok_envelope(std::string_view value_json, std::span<const ChannelCount> channels) {
  return envelope("ok", value_json, channels);
}

std::string err_envelope(std::string_view value_json, std::span<const ChannelCount> channels) {
  return envelope("err", value_json, channels);
}

// Takes plain text and encodes it first, whereas err_envelope expects finished JSON.
std::string err_text_envelope(std::string_view text) {
  std::string value;
  json::append_string(value, text);
  return envelope("err", value, {});
}

namespace {

// Appends `json` as the content of a JSON (and script) string literal: the escapes of the JSON writer, and U+2028
// and U+2029 as escapes too (older script parsers end a string literal there). Escaping is per character, so the
// literal of a concatenation is the concatenation of the literals.
void append_literal_content(std::string& out, std::string_view json) {
  std::size_t plain = 0;  // start of the run of characters copied as they are
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    // 0xE2 is the first UTF-8 byte of U+2028 and U+2029, so it leaves the fast path for a closer
    // look.
    if (c != '"' && c != '\\' && c >= 0x20 && c != 0xE2) continue;
    out.append(json, plain, i - plain);
    plain = i + 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      std::string one;
      json::append_string(one, json.substr(i, 1));
      // append_string returns the character as a quoted string; dropping the first and last byte
      // leaves just its escape.
      out.append(one, 1, one.size() - 2);
    } else if (c == 0xE2 && i + 2 < json.size() && static_cast<unsigned char>(json[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(json[i + 2]) == 0xA8 || static_cast<unsigned char>(json[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(json[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Together with the loop's own increment this passes all three bytes of the separator, and
      // the next plain run starts behind them.
      i += 2;
      plain = i + 1;
    } else {
      // Another character that starts with 0xE2, such as the euro sign: its first byte is copied
      // here and the rest follows with the next plain run.
      out += static_cast<char>(c);
    }
  }
  out.append(json, plain, json.size() - plain);
}

constexpr std::string_view kScriptStart = "window.__veskDeliver(\"";
constexpr std::string_view kScriptEnd = "\");";

}  // namespace

// The index is that of the first message in the array. "messages" must stay the last field,
// because add_channel cuts the closing "]}" off this text to append further messages.
std::string channel_delivery(std::uint64_t channel, std::uint64_t index, std::string_view message_json) {
  std::string out = R"({"kind":"channel","id":)";
  out.append(std::to_string(channel)).append(R"(,"index":)").append(std::to_string(index));
  out.append(R"(,"messages":[)").append(message_json).append("]}");
  return out;
}

std::string event_delivery(std::string_view name, std::string_view payload_json) {
  json::Writer w;
  w.begin_object().key("kind").string("event").key("event").string(name).key("payload").raw(payload_json).end_object();
  return std::move(w).take();
}

std::string deliver_script(std::string_view delivery_json) {
  std::string script(kScriptStart);
  // Leaves an eighth extra for escapes, so 800 bytes reserve 932. Too low a guess only costs a
  // reallocation.
  script.reserve(delivery_json.size() + delivery_json.size() / 8 + 32);
  append_literal_content(script, delivery_json);
  script += kScriptEnd;
  return script;
}

// The caller must hold mutex_. Only the last segment is considered for reuse, which keeps arrival
// order: a page message, an event and another message for that page make three segments. The
// reference is valid until the next segment is added.
DeliveryBatch::Segment& DeliveryBatch::segment_for(std::uint64_t page) {
  if (segments_.empty() || segments_.back().page != page) {
    if (!segments_.empty() && segments_.back().open_run) {
      segments_.back().literal += "]}";
      segments_.back().open_run = false;
    }
    segments_.emplace_back();
    segments_.back().page = page;
  }
  return segments_.back();
}

// Called with mutex_ held. True comes back only for the first addition since the last take, so a
// burst of additions asks for one delivery.
bool DeliveryBatch::scheduled() {
  if (scheduled_) return false;
  scheduled_ = true;
  return true;
}

bool DeliveryBatch::add_channel(std::uint64_t page, std::uint64_t channel, std::uint64_t index,
                                std::string_view message_json) {
  std::lock_guard lock(mutex_);
  Segment& s = segment_for(page);
  // Consecutive messages of one channel share a delivery object. Indexes 0 and 1 become one object
  // with two messages; a following 3, or another channel, opens a new one.
  if (s.open_run && s.run_channel == channel && s.run_next == index) {
    s.literal += ',';
  } else {
    if (s.open_run) s.literal += "]}";
    if (!s.literal.empty()) s.literal += ',';
    append_literal_content(s.literal, channel_delivery(channel, index, ""));
    s.literal.resize(s.literal.size() - 2);  // the run stays open: "]}" closes it
    s.open_run = true;
    s.run_channel = channel;
  }
  append_literal_content(s.literal, message_json);
  s.run_next = index + 1;
  return scheduled();
}

bool DeliveryBatch::add_event(std::string_view name, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  Segment& s = segment_for(kAnyPage);
  if (s.open_run) s.literal += "]}";
  s.open_run = false;
  if (!s.literal.empty()) s.literal += ',';
  append_literal_content(s.literal, event_delivery(name, payload_json));
  return scheduled();
}

std::string DeliveryBatch::take(std::uint64_t current_page) {
  std::vector<Segment> taken;
  {
    std::lock_guard lock(mutex_);
    // Emptying the list and clearing the flag under one lock means a later addition lands in a new
    // batch and reports true again. The script is then built without blocking senders.
    taken.swap(segments_);
    scheduled_ = false;
  }
  std::string script;
  for (auto& s : taken) {
    // Drops messages for a page load that is no longer current; events are kept for whichever page
    // is loaded.
    if (s.page != current_page && s.page != kAnyPage) continue;
    // Only the last segment can still be open here, since segment_for closes a run before adding
    // another segment.
    if (s.open_run) s.literal += "]}";
    if (script.empty()) {
      script.reserve(s.literal.size() + 32);
      script.append(kScriptStart).append("[");
    } else {
      script += ',';
    }
    script += s.literal;
  }
  // Nothing was meant for this page, so the caller gets an empty string and not a script
  // delivering an empty list.
  if (script.empty()) return script;
  script.append("]").append(kScriptEnd);
  return script;
}

// Accepts ASCII letters, digits and - / : _ only, so "scan:done" passes while "scan.done" and the
// empty name fail.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace vesk::dispatch
