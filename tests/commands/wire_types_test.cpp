// The page's types against the field tables: the TypeScript interface of every record a command answers with is
// generated from its table (keys, `| null` for optionals and non-finite doubles, arrays, nested record names, enum
// texts) and compared with ui/src/types/api.ts read at run time, so a key renamed on either side fails here.
// api.ts may narrow a string to a union of its texts (`source: SessionSource`); that counts as a string.
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_state/boot_status.h"
#include "app_state/watch_status.h"
#include "core/json_fields.h"
#include "queries/heatmap.h"
#include "queries/records.h"
#include "scan/events.h"
#include "sessions/index_events.h"
#include "settings/json.h"

namespace vesk {
namespace {

struct TsField {
  std::string key;
  std::string type;
  bool optional_key = false;
};

struct TsInterface {
  std::string name;
  std::vector<TsField> fields;
};

// ---- generated from the tables ----------------------------------------------------------------------------------

template <class M>
std::string ts_type() {
  if constexpr (std::is_same_v<M, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<M, bool>) {
    return "boolean";
  } else if constexpr (std::is_floating_point_v<M>) {
    return "number | null";  // the writer writes null for a value that is not finite
  } else if constexpr (std::is_integral_v<M>) {
    return "number";
  } else if constexpr (std::is_enum_v<M>) {
    std::string out;
    for (auto value : json_values(json::Of<M>{})) {
      if (!out.empty()) out += " | ";
      out += "\"" + std::string(json_text(value)) + "\"";
    }
    return out;
  } else if constexpr (json::is_optional<M>) {
    return ts_type<typename M::value_type>() + " | null";
  } else if constexpr (json::is_vector<M>) {
    return ts_type<typename M::value_type>() + "[]";
  } else {
    return std::string(json::table_of<M>().name());
  }
}

template <class Tab>
void ts_fields(const Tab& table, std::vector<TsField>& out) {
  json::for_each_field(table, [&](const auto& f) {
    using M = typename std::decay_t<decltype(f)>::Member;
    if (f.form == json::Form::Flatten) {
      if constexpr (json::Tabled<M>) ts_fields(json::table_of<M>(), out);
    } else if (f.form == json::Form::OmitEmpty) {
      if constexpr (json::is_optional<M>) out.push_back({std::string(f.key), ts_type<typename M::value_type>(), true});
    } else {
      out.push_back({std::string(f.key), ts_type<M>(), false});
    }
  });
}

template <class T>
TsInterface generate() {
  TsInterface out{std::string(json::table_of<T>().name()), {}};
  ts_fields(json::table_of<T>(), out.fields);
  return out;
}

// Every record a command resolves with, and every record nested in one.
std::vector<TsInterface> generated_interfaces() {
  using namespace queries;
  return {generate<app_state::BootStatus>(),
          generate<settings::AppSettings>(),
          generate<app_state::WatchRootStatus>(),
          generate<app_state::WatcherStatus>(),
          generate<scan::ScanSummary>(),
          generate<sessions::SessionIndexSummary>(),
          generate<sessions::ClearSessionIndexResult>(),
          generate<ProjectSummary>(),
          generate<DayCount>(),
          generate<PortfolioProject>(),
          generate<PortfolioStats>(),
          generate<HiddenProject>(),
          generate<UnmatchedSession>(),
          generate<UnmatchedSessionsSummary>(),
          generate<Portfolio>(),
          generate<heatmap::HeatmapDay>(),
          generate<MilestonePhase>(),
          generate<MilestoneSummary>(),
          generate<PhasePanelItem>(),
          generate<PhasePanel>(),
          generate<ProjectSessionRow>(),
          generate<GlobalSessionRow>(),
          generate<DayTokens>(),
          generate<DayAverageDuration>(),
          generate<WeekCompletedPlans>(),
          generate<ProjectChartData>(),
          generate<SourceDayCount>(),
          generate<ProjectDayTokens>(),
          generate<HourCount>(),
          generate<WeekdayCount>(),
          generate<GlobalChartData>()};
}

// The progress messages: tag → data fields, one entry per variant alternative.
template <class... A>
std::map<std::string, std::vector<TsField>> generated_messages(const std::variant<A...>*) {
  std::map<std::string, std::vector<TsField>> out;
  (
      [&] {
        std::vector<TsField> fields;
        ts_fields(json::table_of<A>(), fields);
        out[std::string(json::table_of<A>().name())] = fields;
      }(),
      ...);
  return out;
}

// ---- read from api.ts -------------------------------------------------------------------------------------------

std::string read_api_ts() {
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/ui/src/types/api.ts");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string without_comments(const std::string& text) {
  return std::regex_replace(std::regex_replace(text, std::regex(R"(/\*[\s\S]*?\*/)"), ""), std::regex(R"(//[^\n]*)"),
                            "");
}

std::string trim(std::string s) {
  const auto first = s.find_first_not_of(" \n\t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \n\t") - first + 1);
}

std::vector<TsField> parse_members(const std::string& body) {
  std::vector<TsField> out;
  static const std::regex member(R"((\w+)(\??):\s*([^;]+);?)");
  for (std::sregex_iterator it(body.begin(), body.end(), member), end; it != end; ++it)
    out.push_back({(*it)[1], trim((*it)[3]), (*it)[2] == "?"});
  return out;
}

struct ApiTypes {
  std::map<std::string, TsInterface> interfaces;  // `extends` already merged, generic parameters kept by name
  std::map<std::string, std::string> aliases;     // export type X = <text>;
  std::map<std::string, std::map<std::string, std::vector<TsField>>> messages;  // union name → tag → data
  std::map<std::string, std::string> message_data_names;                        // "union/tag" → a named data type
};

ApiTypes parse_api(const std::string& source) {
  const std::string text = without_comments(source);
  ApiTypes api;
  static const std::regex alias(R"(export type (\w+) =\s*([^;{]+);)");
  for (std::sregex_iterator it(text.begin(), text.end(), alias), end; it != end; ++it)
    api.aliases[(*it)[1]] = trim((*it)[2]);
  static const std::regex interface(R"(export interface (\w+)(?:<\w+>)?(?: extends (\w+))? \{([^}]*)\})");
  for (std::sregex_iterator it(text.begin(), text.end(), interface), end; it != end; ++it) {
    TsInterface i{(*it)[1], {}};
    if ((*it)[2].matched) i.fields = api.interfaces.at((*it)[2]).fields;
    for (auto& f : parse_members((*it)[3])) i.fields.push_back(std::move(f));
    api.interfaces[i.name] = std::move(i);
  }
  // A message union: `export type X =` then `| { event: "tag"; data: {…} }` members, up to the next export.
  static const std::regex union_head(R"(export type (\w+) =\s*\|)");
  static const std::regex message(R"re(\{\s*event:\s*"([\w:-]+)";\s*data:\s*(?:\{([^}]*)\}|(\w+));?\s*\})re");
  for (std::sregex_iterator u(text.begin(), text.end(), union_head), end; u != end; ++u) {
    const auto from = static_cast<std::size_t>(u->position() + u->length());
    const std::string body = text.substr(from, text.find("\nexport ", from) - from);
    for (std::sregex_iterator m(body.begin(), body.end(), message); m != end; ++m) {
      if ((*m)[3].matched) {
        api.message_data_names[(*u)[1].str() + "/" + (*m)[1].str()] = (*m)[3];
      } else {
        api.messages[(*u)[1]][(*m)[1]] = parse_members((*m)[2]);
      }
    }
  }
  return api;
}

// ---- comparing ----------------------------------------------------------------------------------------------------

// A type's union members, aliases expanded, sorted.
std::set<std::string> union_parts(const std::string& type, const std::map<std::string, std::string>& aliases) {
  std::set<std::string> out;
  std::string rest = type;
  for (;;) {
    const auto bar = rest.find('|');
    const std::string part = trim(rest.substr(0, bar));
    if (auto a = aliases.find(part); a != aliases.end()) {
      for (const auto& p : union_parts(a->second, aliases)) out.insert(p);
    } else if (!part.empty()) {
      out.insert(part);
    }
    if (bar == std::string::npos) break;
    rest = rest.substr(bar + 1);
  }
  return out;
}

bool same_type(const std::string& generated, const std::string& declared,
               const std::map<std::string, std::string>& aliases) {
  const auto ours = union_parts(generated, aliases);
  const auto theirs = union_parts(declared, aliases);
  if (ours == theirs) return true;
  // A C++ string the page narrows to the texts it can hold ("claude" | "codex", or "7d" | … | string).
  if (ours == std::set<std::string>{"string"}) {
    for (const auto& p : theirs)
      if (p != "string" && p.front() != '"') return false;
    return true;
  }
  return false;
}

std::string describe(const std::vector<TsField>& fields) {
  std::string out;
  for (const auto& f : fields) out += "  " + f.key + (f.optional_key ? "?" : "") + ": " + f.type + ";\n";
  return out;
}

// Empty when the fields agree in order, key, optionality and type; else both sides, for the failure message.
std::string compare(const std::vector<TsField>& ours, const std::vector<TsField>& theirs,
                    const std::map<std::string, std::string>& aliases) {
  bool same = ours.size() == theirs.size();
  for (std::size_t i = 0; same && i < ours.size(); ++i) {
    same = ours[i].key == theirs[i].key && ours[i].optional_key == theirs[i].optional_key &&
           same_type(ours[i].type, theirs[i].type, aliases);
  }
  return same ? std::string() : "C++ tables:\n" + describe(ours) + "api.ts:\n" + describe(theirs);
}

// Every mismatch between the tables and api.ts, one paragraph each.
std::vector<std::string> mismatches(const ApiTypes& api) {
  std::vector<std::string> out;
  for (auto generated : generated_interfaces()) {
    auto declared = api.interfaces.find(generated.name);
    if (declared == api.interfaces.end()) {
      out.push_back("api.ts has no interface " + generated.name);
      continue;
    }
    if (auto diff = compare(generated.fields, declared->second.fields, api.aliases); !diff.empty())
      out.push_back("interface " + generated.name + ":\n" + diff);
  }
  // SessionPage<Row>: generated for each row record, compared with the row named Row.
  for (auto page : {generate<queries::ProjectSessionPage>(), generate<queries::GlobalSessionPage>()}) {
    for (auto& f : page.fields)
      if (f.key == "rows") f.type = "Row[]";
    auto declared = api.interfaces.find(page.name);
    if (declared == api.interfaces.end()) {
      out.push_back("api.ts has no interface " + page.name);
    } else if (auto diff = compare(page.fields, declared->second.fields, api.aliases); !diff.empty()) {
      out.push_back("interface " + page.name + ":\n" + diff);
    }
  }
  const std::pair<std::string, std::map<std::string, std::vector<TsField>>> unions[] = {
      {"ScanEvent", generated_messages(static_cast<const scan::ScanEvent*>(nullptr))},
      {"SessionIndexEvent", generated_messages(static_cast<const sessions::SessionIndexEvent*>(nullptr))}};
  for (const auto& [name, generated] : unions) {
    const auto declared = api.messages.find(name);
    if (declared == api.messages.end()) {
      out.push_back("api.ts has no message union " + name);
      continue;
    }
    for (const auto& [tag, fields] : generated) {
      // The "app" message's data is an AppEvent's own tagged form (written by hand, typed as AppEventValue).
      if (api.message_data_names.count(name + "/" + tag)) continue;
      auto d = declared->second.find(tag);
      if (d == declared->second.end()) {
        out.push_back(name + " in api.ts has no message " + tag);
      } else if (auto diff = compare(fields, d->second, api.aliases); !diff.empty()) {
        out.push_back(name + " message " + tag + ":\n" + diff);
      }
    }
    for (const auto& [tag, fields] : declared->second)
      if (!generated.count(tag)) out.push_back(name + " in api.ts has a message the backend never sends: " + tag);
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(WireTypes, ApiTsMatchesTheFieldTables) {
  const std::string source = read_api_ts();
  ASSERT_FALSE(source.empty()) << "ui/src/types/api.ts not found under " << VESK_SOURCE_DIR;
  const ApiTypes api = parse_api(source);
  EXPECT_EQ(joined(mismatches(api)), "");

  // Every interface of api.ts comes from a table, but for the few the backend writes otherwise.
  std::set<std::string> covered = {"SessionPage", "AppError", "AppEventValue", "GlobalSessionFilters"};
  for (const auto& i : generated_interfaces()) covered.insert(i.name);
  for (const auto& [name, _] : api.interfaces) EXPECT_TRUE(covered.count(name)) << name << " has no field table";
  EXPECT_EQ(api.message_data_names.size(), 1u);  // the indexer's "app" message only
}

// The comparison sees a change on either side: a key renamed in api.ts, a type changed, a key made optional, a
// message field renamed, or an enum text dropped.
TEST(WireTypes, ARenamedKeyOrChangedTypeIsReported) {
  const std::string source = read_api_ts();
  ASSERT_FALSE(source.empty());
  struct Case {
    std::string from, to, reported;
  };
  const Case cases[] = {
      {"  tokensToday: number;", "  tokensTodays: number;", "interface PortfolioStats"},
      {"  sessionsLast7d: number;", "  sessionsLast7d: string;", "interface PortfolioProject"},
      {"  cachePath: string;", "  cachePath?: string;", "interface BootStatus"},
      {"  lastScannedAt: number;\n", "  lastScannedAt: number | null;\n", "interface ProjectSummary"},
      {"data: { root_path: string } }", "data: { rootPath: string } }", "ScanEvent message rootStarted"},
      {"\"watchLimit\" | ", "", "interface WatchRootStatus"},
      {"  rows: Row[];", "  rows: Row;", "interface SessionPage"},
  };
  for (const auto& c : cases) {
    std::string changed = source;
    const auto at = changed.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    changed.replace(at, c.from.size(), c.to);
    EXPECT_NE(joined(mismatches(parse_api(changed))).find(c.reported), std::string::npos) << c.from;
  }
}

}  // namespace
}  // namespace vesk
