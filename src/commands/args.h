// Reading a command's arguments out of the call's JSON object, with the rejection texts the page shows:
// "invalid args `projectId` for command `get_project`: command get_project missing required key projectId".
// The object is parsed once (nlohmann::json, keys sorted); each argument kind of the command table has one
// reader here, and `required`/`optional` take a record reader (such as the GlobalSessionFilters one) for the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "core/json_value.h"
#include "settings/input.h"

namespace vesk::commands {

// A dispatch failure: the plain text that rejects the page's call (not an AppError object).
template <class T>
using ArgResult = tl::expected<T, std::string>;

class Args {
 public:
  // `arguments` is the call's argument object; null (no arguments sent) reads as an empty object.
  Args(std::string command, nlohmann::json arguments);
  // Parses the JSON text of the argument object ("" reads as an empty object). Text that is not JSON, or a
  // value that is neither an object nor null: "invalid args for command `c`: <reason>".
  static ArgResult<Args> parse(std::string command, std::string_view arguments_json);
  // The arguments came as raw bytes: every read fails with "command c expected a value for key k but the IPC
  // call used a bytes payload".
  static Args bytes_payload(std::string command);

  const std::string& command() const { return command_; }

  // required text: a JSON string; absent → "command c missing required key k"; null or another kind → the
  // reader's wrong-type message.
  ArgResult<std::string> required_text(std::string_view key) const;
  // optional text: absent or null → none.
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
  // optional integer: absent or null → none; a JSON integer in the signed 64-bit range, else refused.
  ArgResult<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  // progress channel: the object {"__veskChannel": <id>} the page library writes; returns the id.
  ArgResult<std::uint64_t> progress_channel(std::string_view key) const;
  // SettingsInput: object or array form.
  ArgResult<settings::SettingsInput> settings_input(std::string_view key) const;

  // Generic required argument (absent and null refused as for required text); `read` gives the reason text.
  template <class T>
  ArgResult<T> required(std::string_view key,
                        const std::function<json::value::Read<T>(const nlohmann::json&)>& read) const {
    auto v = lookup(key);
    if (!v) return tl::unexpected(v.error());
    if (!*v) return tl::unexpected(reject(key, missing_key(key)));
    auto value = read(**v);
    if (!value) return tl::unexpected(reject(key, value.error()));
    return std::move(*value);
  }
  // Generic optional argument: absent or null → none.
  template <class T>
  ArgResult<std::optional<T>> optional(std::string_view key,
                                       const std::function<json::value::Read<T>(const nlohmann::json&)>& read) const {
    auto v = lookup(key);
    if (!v) return tl::unexpected(v.error());
    if (!*v || (*v)->is_null()) return std::optional<T>();
    auto value = read(**v);
    if (!value) return tl::unexpected(reject(key, value.error()));
    return std::optional<T>(std::move(*value));
  }

 private:
  Args() = default;
  // The value under `key` (none when absent), or the bytes-payload rejection.
  ArgResult<const nlohmann::json*> lookup(std::string_view key) const;
  std::string reject(std::string_view key, std::string_view reason) const;
  std::string missing_key(std::string_view key) const;

  std::string command_;
  nlohmann::json arguments_ = nlohmann::json::object();
  bool bytes_payload_ = false;
};

}  // namespace vesk::commands
