// Field tables: one table per wire record, `{"key", &Record::member}` in the order the keys are written, and the
// generic writer and readers that work from it, so each key is spelled once. The member's C++ type decides
// its JSON form: strings, booleans, signed and unsigned integers, doubles (null when not finite), optionals (null
// when empty, or left out where the field says so), vectors as arrays, enums through their `json_text`, and nested
// records through their own table. A record's table is what `constexpr auto json_table(Of<T>)`, declared beside
// the record, returns (found by argument-dependent lookup).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json_reader.h"
#include "core/json_writer.h"

namespace vesk::json {

// The tag that finds a type's table or enum values by argument-dependent lookup.
template <class T>
struct Of {
  using type = T;
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;

// How a field is written. `Null`: an empty optional writes null. `OmitEmpty`: an empty optional leaves the key
// out. `Flatten`: the member's own fields continue the enclosing object (written only, never read).
enum class Form { Null, OmitEmpty, Flatten };

template <class T, class M>
struct Field {
  using Record = T;
  using Member = M;
  std::string_view key;
  M T::*member;
  Presence presence = Presence::Required;  // for the readers
  std::string_view alias = {};             // a second spelling the readers accept
  Form form = Form::Null;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, Presence presence = Presence::Required,
                            std::string_view alias = {}) {
  return {key, member, presence, alias, Form::Null};
}

// A key written only when the optional member holds a value.
template <class T, class M>
constexpr Field<T, M> omit_empty(std::string_view key, M T::*member) {
  static_assert(is_optional<M>, "only an optional member can be left out");
  return {key, member, Presence::Optional, {}, Form::OmitEmpty};
}

// The member's record fields written into the enclosing object.
template <class T, class M>
constexpr Field<T, M> flatten(M T::*member) {
  return {{}, member, Presence::Required, {}, Form::Flatten};
}

// The record's name, and the strict readers' "struct <name>" beside it in the same buffer.
template <std::size_t N>
struct RecordName {
  static constexpr std::string_view kPrefix = "struct ";
  std::array<char, N - 1 + kPrefix.size()> text{};

  constexpr RecordName(const char (&name)[N]) {
    for (std::size_t i = 0; i < kPrefix.size(); ++i) text[i] = kPrefix[i];
    for (std::size_t i = 0; i + 1 < N; ++i) text[kPrefix.size() + i] = name[i];
  }
  constexpr std::string_view name() const { return {text.data() + kPrefix.size(), N - 1}; }
  constexpr std::string_view expecting() const { return {text.data(), text.size()}; }
};

template <class T, std::size_t N, class... M>
struct Table {
  using Record = T;
  RecordName<N> record_name;
  std::tuple<Field<T, M>...> fields;
  std::array<FieldSpec, sizeof...(M)> specs;

  static constexpr std::size_t size() { return sizeof...(M); }
  constexpr std::string_view name() const { return record_name.name(); }
  // The readers' view of the table. Valid while the table lives (tables are namespace-scope constants).
  constexpr RecordSpec spec() const { return {record_name.expecting(), specs}; }
};

// `record<T>("Name", field(...), ...)`: the table of record T, named as the page's type calls it.
template <class T, std::size_t N, class... M>
constexpr Table<T, N, M...> record(const char (&name)[N], Field<T, M>... fields) {
  return {RecordName<N>(name),
          std::tuple<Field<T, M>...>(fields...),
          {FieldSpec{fields.key, fields.presence, fields.alias}...}};
}

// The same fields under another record name (a second record read and written like the first).
template <class T, std::size_t N, std::size_t K, class... M>
constexpr Table<T, K, M...> renamed(const Table<T, N, M...>& table, const char (&name)[K]) {
  return {RecordName<K>(name), table.fields, table.specs};
}

template <class T>
concept Tabled = requires {
  json_table(Of<T>{});
};

// Each record's table, built once at compile time from its `json_table(Of<T>)`.
template <class T>
inline constexpr auto table_v = json_table(Of<T>{});

template <class T>
constexpr const auto& table_of() {
  return table_v<T>;
}

// Calls `f(field)` for each field of `table`, in order.
template <class Tab, class F>
constexpr void for_each_field(const Tab& table, F&& f) {
  std::apply([&](const auto&... each) { (f(each), ...); }, table.fields);
}

// ---- writing ------------------------------------------------------------------------------------------------

template <class T>
void write(Writer& w, const T& value);

template <class T, class Tab>
void write_fields(Writer& w, const T& value, const Tab& table) {
  for_each_field(table, [&](const auto& f) {
    const auto& member = value.*(f.member);
    if (f.form == Form::Flatten) {
      if constexpr (Tabled<std::decay_t<decltype(member)>>)
        write_fields(w, member, table_of<std::decay_t<decltype(member)>>());
      return;
    }
    if constexpr (is_optional<std::decay_t<decltype(member)>>) {
      if (f.form == Form::OmitEmpty && !member) return;
    }
    w.key(f.key);
    json::write(w, member);
  });
}

// A record as one object, through the given table.
template <class T, class Tab>
void write_object(Writer& w, const T& value, const Tab& table) {
  w.begin_object();
  write_fields(w, value, table);
  w.end_object();
}

template <class T>
void write(Writer& w, const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.number(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.integer(value);
  } else if constexpr (std::is_integral_v<T>) {
    w.unsigned_integer(value);
  } else if constexpr (std::is_enum_v<T>) {
    w.string(json_text(value));
  } else if constexpr (is_optional<T>) {
    if (value) {
      json::write(w, *value);
    } else {
      w.null();
    }
  } else if constexpr (is_vector<T>) {
    w.begin_array();
    for (const auto& element : value) json::write(w, element);
    w.end_array();
  } else {
    write_object(w, value, table_of<T>());
  }
}

// The compact JSON text of any value the writer above takes.
template <class T>
std::string to_text(const T& value) {
  Writer w;
  write(w, value);
  return std::move(w).take();
}

// A record's text through the given table (a second table of the same record).
template <class T, class Tab>
std::string to_text(const T& value, const Tab& table) {
  Writer w;
  write_object(w, value, table);
  return std::move(w).take();
}

// ---- tagged variants ----------------------------------------------------------------------------------------

// The two keys of a tagged message.
inline constexpr std::string_view kTagKey = "event";
inline constexpr std::string_view kDataKey = "data";

// The tag of the variant's current alternative: its table's name.
template <class... A>
std::string_view tag(const std::variant<A...>& v) {
  return std::visit([](const auto& a) { return table_of<std::decay_t<decltype(a)>>().name(); }, v);
}

// {"event":tag,"data":{fields}}; an alternative whose table has no fields writes no "data" key.
template <class... A>
std::string tagged_text(const std::variant<A...>& v) {
  Writer w;
  w.begin_object();
  w.key(kTagKey).string(json::tag(v));
  std::visit(
      [&](const auto& a) {
        const auto& table = table_of<std::decay_t<decltype(a)>>();
        if (table.size() == 0) return;
        w.key(kDataKey);
        write_object(w, a, table);
      },
      v);
  w.end_object();
  return std::move(w).take();
}

// ---- reading (strict reader) --------------------------------------------------------------------------------

template <class T>
Result<T> read(Reader& r);

template <class T, class Tab>
Result<T> read_object(Reader& r, const Tab& table);

template <class T>
Result<T> read(Reader& r) {
  if constexpr (std::is_same_v<T, std::string>) {
    return r.read_string();
  } else if constexpr (std::is_same_v<T, bool>) {
    return r.read_bool();
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return r.read_u8();
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return r.read_u32();
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return r.read_u64();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return r.read_i64();
  } else if constexpr (is_optional<T>) {
    return r.read_optional([&] { return json::read<typename T::value_type>(r); });
  } else if constexpr (is_vector<T>) {
    return r.read_list([&] { return json::read<typename T::value_type>(r); });
  } else {
    return read_object<T>(r, table_of<T>());
  }
}

// Reads the value of field `index` of `table` into `out`: `read_one(std::type_identity<M>{})` reads a value of the
// member's type M. Shared by the strict reader here and the parsed-value reader (json_value.h); `Done` is the
// caller's Result<void>.
template <class Done, class T, class Tab, class ReadOne>
Done read_field_at(const Tab& table, std::size_t index, T& out, ReadOne&& read_one) {
  Done done;
  std::size_t i = 0;
  for_each_field(table, [&](const auto& f) {
    if (i++ != index) return;
    auto value = read_one(std::type_identity<typename std::decay_t<decltype(f)>::Member>{});
    if (!value) {
      done = tl::unexpected(std::move(value.error()));
      return;
    }
    out.*(f.member) = std::move(*value);
  });
  return done;
}

// One record (object or positional array) through the given table; missing fields per their Presence.
template <class T, class Tab>
Result<T> read_object(Reader& r, const Tab& table) {
  T out{};
  auto ok = r.read_record(table.spec(), [&](std::size_t index) {
    return read_field_at<Result<void>>(table, index, out,
                                       [&](auto type) { return json::read<typename decltype(type)::type>(r); });
  });
  if (!ok) return tl::unexpected(std::move(ok.error()));
  return out;
}

// The whole text: one value, white space around it only.
template <class T>
Result<T> parse(std::string_view text) {
  Reader r(text);
  auto value = VESK_TRY(json::read<T>(r));
  VESK_TRY(r.expect_end());
  return value;
}

}  // namespace vesk::json
