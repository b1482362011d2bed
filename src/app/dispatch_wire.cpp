// Wire forms of the bridge. The envelopes splice already written JSON values (results, AppError objects, progress
// messages), which the callers produce with the JSON writer, so nothing here re-encodes a value.
#include "app/dispatch_wire.h"

#include "core/json_writer.h"

namespace vesk::dispatch {

namespace {

// True when arrays and objects in the JSON text nest deeper than `limit` (brackets inside strings do not count).
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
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
  nlohmann::json message = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) {
    return tl::unexpected(std::string("invalid bridge message: expected a JSON object"));
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return tl::unexpected(std::string("invalid bridge message: missing command name"));
  }
  BridgeCall call;
  call.command = cmd->get<std::string>();
  if (auto args = message.find("args"); args != message.end()) call.args = std::move(*args);
  if (auto id = message.find("callId"); id != message.end() && id->is_number_unsigned()) {
    call.call_id = id->get<std::uint64_t>();
  }
  return call;
}

namespace {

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

std::string err_text_envelope(std::string_view text) {
  std::string value;
  json::append_string(value, text);
  return envelope("err", value, {});
}

std::string channel_delivery(std::uint64_t channel, std::uint64_t index, std::string_view message_json) {
  json::Writer w;
  w.begin_object()
      .key("kind")
      .string("channel")
      .key("id")
      .unsigned_integer(channel)
      .key("index")
      .unsigned_integer(index)
      .key("message")
      .raw(message_json)
      .end_object();
  return std::move(w).take();
}

std::string event_delivery(std::string_view name, std::string_view payload_json) {
  json::Writer w;
  w.begin_object().key("kind").string("event").key("event").string(name).key("payload").raw(payload_json).end_object();
  return std::move(w).take();
}

std::string deliver_script(std::string_view delivery_json) {
  std::string literal;
  json::append_string(literal, delivery_json);
  // JSON leaves U+2028 and U+2029 raw; older script parsers end a string literal there.
  std::string safe;
  safe.reserve(literal.size() + 32);
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal.compare(i, 3, "\xE2\x80\xA8") == 0) {
      safe += "\\u2028";
      i += 2;
    } else if (literal.compare(i, 3, "\xE2\x80\xA9") == 0) {
      safe += "\\u2029";
      i += 2;
    } else {
      safe += literal[i];
    }
  }
  return "window.__veskDeliver(" + safe + ");";
}

bool DeliveryBatch::add(std::uint64_t page, std::string delivery_json) {
  std::lock_guard lock(mutex_);
  pending_.emplace_back(page, std::move(delivery_json));
  if (scheduled_) return false;
  scheduled_ = true;
  return true;
}

std::string DeliveryBatch::take(std::uint64_t current_page) {
  std::vector<std::pair<std::uint64_t, std::string>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(pending_);
    scheduled_ = false;
  }
  std::string batch = "[";
  std::size_t count = 0;
  for (const auto& [page, delivery] : taken) {
    if (page != current_page && page != kAnyPage) continue;
    if (count++ > 0) batch += ',';
    batch += delivery;
  }
  if (count == 0) return {};
  batch += ']';
  return deliver_script(batch);
}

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
