// Reading records out of a parsed JSON tree, with the strict reader's wording minus the position.
#include "core/json_value.h"

#include <limits>

namespace vesk::json::value {

// Turns nodes of a parsed nlohmann::json tree into C++ values, or into an error string that quotes
// what was found. The scalar readers test a node's kind first, then its range where the target is
// narrower, and describe supplies the found part of both kinds of message. read_record matches an
// object's keys or an array's positions to field indexes and leaves the reading and storing to its
// callback. The first failure ends a read, so a record may be partly filled by then.
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_unsigned: {
      Number n;
      n.kind = Number::Kind::Unsigned;
      n.u = v.get<std::uint64_t>();
      return describe_number(n);
    }
    case nlohmann::json::value_t::number_integer: {
      Number n;
      n.kind = Number::Kind::Signed;
      n.i = v.get<std::int64_t>();
      return describe_number(n);
    }
    case nlohmann::json::value_t::number_float: {
      Number n;
      n.kind = Number::Kind::Float;
      n.f = v.get<double>();
      return describe_number(n);
    }
    case nlohmann::json::value_t::string: return describe_string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::discarded: break;
  }
  return "map";
}

std::string invalid_type(const nlohmann::json& v, std::string_view expecting) {
  std::string out = "invalid type: " + describe(v) + ", expected ";
  out += expecting;
  return out;
}

namespace {

// Used when the node is an integer but lies outside the target's range; a wrong kind of node goes
// to invalid_type instead.
std::string invalid_value(const nlohmann::json& v, std::string_view expecting) {
  std::string out = "invalid value: " + describe(v) + ", expected ";
  out += expecting;
  return out;
}

}  // namespace

Read<std::string> read_string(const nlohmann::json& v) {
  if (!v.is_string()) return tl::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Read<bool> read_bool(const nlohmann::json& v) {
  if (!v.is_boolean()) return tl::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Read<std::int64_t> read_i64(const nlohmann::json& v) {
  // is_number_integer is also true for unsigned nodes, so this test has to come first. The bound
  // is checked before the cast: 9223372036854775808 is refused here rather than turning negative.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return tl::unexpected(invalid_value(v, "i64"));
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return tl::unexpected(invalid_type(v, "i64"));
}

Read<std::uint8_t> read_u8(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // 300 gives "invalid value: integer `300`, expected u8", while 1.5 falls through to the
    // invalid-type message.
    if (u > 0xFF) return tl::unexpected(invalid_value(v, "u8"));
    return static_cast<std::uint8_t>(u);
  }
  if (v.is_number_integer()) return tl::unexpected(invalid_value(v, "u8"));  // negative
  return tl::unexpected(invalid_type(v, "u8"));
}

Read<std::vector<std::string>> read_string_list(const nlohmann::json& v) {
  if (!v.is_array()) return tl::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto s = read_string(element);
    // The error names the element, not the list: ["a", 1] yields "invalid type: integer `1`,
    // expected a string".
    if (!s) return tl::unexpected(std::move(s.error()));
    out.push_back(std::move(*s));
  }
  return out;
}

Read<void> read_record(const nlohmann::json& v, const RecordSpec& spec,
                       const std::function<Read<void>(std::size_t index, const nlohmann::json& field)>& read_field) {
  const std::size_t count = spec.fields.size();
  if (v.is_object()) {
    std::vector<bool> seen(count, false);
    for (const auto& [key, field] : v.items()) {
      for (std::size_t i = 0; i < count; ++i) {
        const auto& f = spec.fields[i];
        // Without the empty test, a key of "" would match a field that has no alias.
        if (key != f.name && (f.alias.empty() || key != f.alias)) continue;
        // The tree holds each key once, so a repeat means that both the name and the alias are
        // present. The message uses the name either way.
        if (seen[i]) return tl::unexpected("duplicate field `" + std::string(f.name) + "`");
        seen[i] = true;
        if (auto r = read_field(i, field); !r) return r;
        break;
      }
    }
    // Runs after the keys are read, so a bad value is reported ahead of a missing field.
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen[i] && spec.fields[i].presence == Presence::Required)
        return tl::unexpected("missing field `" + std::string(spec.fields[i].name) + "`");
    }
    return {};
  }
  if (v.is_array() && spec.array_form) {
    // Elements are read before the length is judged, so a bad element wins over a wrong count.
    const std::size_t present = std::min(v.size(), count);
    for (std::size_t i = 0; i < present; ++i)
      if (auto r = read_field(i, v[i]); !r) return r;
    for (std::size_t i = present; i < count; ++i) {
      // With three Required fields and two elements, i is 2 and the message says "invalid length
      // 2" and "with 3 elements".
      if (spec.fields[i].presence != Presence::Defaulted) {
        return tl::unexpected("invalid length " + std::to_string(i) + ", expected " + std::string(spec.expecting) +
                              " with " + std::to_string(count) + (count == 1 ? " element" : " elements"));
      }
    }
    if (v.size() > count)
      return tl::unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    return {};
  }
  // Null and scalars end here, as does an array when array_form is false.
  return tl::unexpected(invalid_type(v, spec.expecting));
}

}  // namespace vesk::json::value
