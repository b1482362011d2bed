// The wire between the injected bridge script and the backend, kept free of GTK so it is tested headless.
// A call arrives as JSON text {"cmd":…,"args":…,"callId":n}; the answer is JSON text {"ok":value} or
// {"err":value}, plus "channels" (how many messages each progress channel the call used has been sent), so the
// script can hold the answer back until all of them reached the page. Channel messages and events reach the page
// through window.__veskDeliver(<one JSON string literal>), never as script text built from data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace vesk::dispatch {

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // the argument value as sent (an object, or null when none)
  std::uint64_t call_id = 0;
};

// Arguments may nest this deep; the commands and the shell serialise and walk them recursively.
inline constexpr std::size_t kMaxArgumentDepth = 64;

// Reads the text the script posted. Refused (with a text the page receives as the rejection): text that is not
// JSON, not an object, has no string "cmd", or whose arguments nest deeper than kMaxArgumentDepth arrays and
// objects (counted before anything is parsed).
tl::expected<BridgeCall, std::string> parse_bridge_call(std::string_view text);

// The number of messages sent so far on one progress channel.
struct ChannelCount {
  std::uint64_t channel = 0;
  std::uint64_t sent = 0;
};

// {"ok":<value_json>[,"channels":{"<id>":n,…}]}
std::string ok_envelope(std::string_view value_json, std::span<const ChannelCount> channels = {});
// {"err":<value_json>[,"channels":…]}: value_json is an AppError object or a JSON string.
std::string err_envelope(std::string_view value_json, std::span<const ChannelCount> channels = {});
// A dispatch refusal: the text as a JSON string under "err".
std::string err_text_envelope(std::string_view text);

// {"kind":"channel","id":…,"index":…,"messages":[<message_json>]}: messages index, index + 1, … of one channel.
std::string channel_delivery(std::uint64_t channel, std::uint64_t index, std::string_view message_json);
// {"kind":"event","event":<name>,"payload":<payload_json>}
std::string event_delivery(std::string_view name, std::string_view payload_json);
// window.__veskDeliver("<delivery as a JSON string literal>"), with U+2028 and U+2029 escaped as well. The
// delivery is one delivery object or an array of them (handled in order).
std::string deliver_script(std::string_view delivery_json);

// The deliveries waiting for the window thread, each meant for one page load. The first add after a take() asks
// the caller to schedule one; everything added until that take() runs leaves as one script evaluation, in the
// order added, so a burst of progress messages costs the page one evaluation per main-loop turn instead of one
// each. The script is written as deliveries are added, on the adding threads: the window thread only takes it.
// Consecutive messages of one channel share one delivery (a run of indexes). Deliveries meant for an earlier page
// load (the page reloaded meanwhile) are dropped. Any thread.
class DeliveryBatch {
 public:
  // The page of a delivery meant for whichever page is shown when it leaves (events).
  static constexpr std::uint64_t kAnyPage = ~std::uint64_t{0};

  // Queues message `index` of `channel` for `page`; true when the caller must schedule a take().
  bool add_channel(std::uint64_t page, std::uint64_t channel, std::uint64_t index, std::string_view message_json);
  // Queues an event for whichever page is shown when it leaves; true when the caller must schedule a take().
  bool add_event(std::string_view name, std::string_view payload_json);
  // The script of every queued delivery meant for `current_page`, in order (empty when there are none); the
  // queue is empty afterwards.
  std::string take(std::uint64_t current_page);

 private:
  // Deliveries for one page load, as the content of the script's string literal (escaped as they are added).
  struct Segment {
    std::uint64_t page = 0;
    std::string literal;
    bool open_run = false;  // the last delivery is a channel run that more messages may join
    std::uint64_t run_channel = 0;
    std::uint64_t run_next = 0;
  };
  Segment& segment_for(std::uint64_t page);
  bool scheduled();

  std::mutex mutex_;
  std::vector<Segment> segments_;
  bool scheduled_ = false;
};

// Event names consist only of ASCII letters, digits and "-", "/", ":", "_" (and are not empty).
bool valid_event_name(std::string_view name);

}  // namespace vesk::dispatch
