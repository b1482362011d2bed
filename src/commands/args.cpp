// Command argument reading. Rejections are plain texts (the dispatcher's, not a command's AppError):
// "invalid args `<key>` for command `<command>`: <reason>".
#include "commands/args.h"

#include <limits>

#include "settings/json.h"

namespace vesk::commands {

// A null `arguments` is not stored: arguments_ keeps its default empty object, so later lookups
// find each key absent.
Args::Args(std::string command, nlohmann::json arguments) : command_(std::move(command)) {
  if (!arguments.is_null()) arguments_ = std::move(arguments);
}

ArgResult<Args> Args::parse(std::string command, std::string_view arguments_json) {
  auto reject = [&](std::string_view reason) {
    return tl::unexpected("invalid args for command `" + command + "`: " + std::string(reason));
  };
  // Blank text is caught before the parser, which would count it as invalid JSON: " \n" gives an
  // Args with no keys.
  if (arguments_json.find_first_not_of(" \t\r\n") == std::string_view::npos) return Args(std::move(command), nullptr);
  // No exceptions: a parse failure gives a discarded value. Nesting depth is not limited by nlohmann's parser
  // (it keeps its own stack) and the tree is freed without recursion.
  auto parsed = nlohmann::json::parse(arguments_json, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return reject("the arguments are not valid JSON");
  // The text `null` passes and the constructor turns it into an empty object, while `[1]` or `5`
  // is refused here. Lookups by key therefore work on an object.
  if (!parsed.is_object() && !parsed.is_null())
    return reject(json::value::invalid_type(parsed, "a map of named arguments"));
  return Args(std::move(command), std::move(parsed));
}

// The arguments stay an empty object. The flag is what tells this call from one without arguments,
// whose optional keys read as none instead of failing.
Args Args::bytes_payload(std::string command) {
  Args a;
  a.command_ = std::move(command);
  a.bytes_payload_ = true;
  return a;
}

std::string Args::reject(std::string_view key, std::string_view reason) const {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command_;
  out += "`: ";
  out += reason;
  return out;
}

// Gives the reason only; `required` passes it through reject(), which puts the key and command in
// front.
std::string Args::missing_key(std::string_view key) const {
  return "command " + command_ + " missing required key " + std::string(key);
}

// Three outcomes: an error for a bytes payload, nullptr for an absent key, else a pointer to the
// value. The pointer leads into arguments_, so it must not outlive this Args.
ArgResult<const nlohmann::json*> Args::lookup(std::string_view key) const {
  if (bytes_payload_) {
    return tl::unexpected(reject(key, "command " + command_ + " expected a value for key " + std::string(key) +
                                          " but the IPC call used a bytes payload"));
  }
  const auto it = arguments_.find(key);
  // Absent is nullptr, but a JSON null is a real pointer: `required` hands that null to its
  // reader, while `optional` turns both into none.
  if (it == arguments_.end()) return nullptr;
  return &*it;
}

ArgResult<std::string> Args::required_text(std::string_view key) const {
  return required<std::string>(key, json::value::read_string);
}

ArgResult<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  return optional<std::string>(key, json::value::read_string);
}

ArgResult<std::optional<std::int64_t>> Args::optional_integer(std::string_view key) const {
  return optional<std::int64_t>(key, json::value::read_i64);
}

ArgResult<std::uint64_t> Args::progress_channel(std::string_view key) const {
  return required<std::uint64_t>(key, [](const nlohmann::json& v) -> json::value::Read<std::uint64_t> {
    constexpr std::string_view kExpecting = "a progress channel {\"__veskChannel\": <id>}";
    if (!v.is_object()) return tl::unexpected(json::value::invalid_type(v, kExpecting));
    const auto it = v.find("__veskChannel");
    // The parser stores a non-negative integer as unsigned, so {"__veskChannel": 7} gives 7, while
    // -1, 1.5 and "7" are refused along with a missing key.
    if (it == v.end() || !it->is_number_unsigned())
      return tl::unexpected("invalid value: map, expected " + std::string(kExpecting));
    return it->get<std::uint64_t>();
  });
}

ArgResult<settings::SettingsInput> Args::settings_input(std::string_view key) const {
  return required<settings::SettingsInput>(key, settings::read_settings_input);
}

}  // namespace vesk::commands
