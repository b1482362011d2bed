// Planning folder reading. Everything inside `.planning` is opened relative to the descriptor of its folder and
// never through a link (folder_reader.h): a STATE.md that links to a key file, or a `phases` that links to `/`,
// is an issue naming it, not a source of plans. Files are read whole up to a size cap, since a planning file of
// many megabytes is not a plan but an accident; the phases tree is walked to a bounded depth and size.
#include "scan/planning.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "core/app_error.h"
#include "core/utf8.h"
#include "parser/normalize.h"
#include "parser/parser_error.h"
#include "parser/project_config.h"
#include "parser/text.h"
#include "scan/folder_reader.h"
#include "settings/input.h"

namespace vesk::scan {

namespace {

using parser::ParseIssue;

constexpr std::size_t kExcerptLines = 20;
constexpr std::size_t kExcerptBytes = 2048;
// Deeper or larger phases trees are not planning; the walk reports where it stopped.
constexpr std::size_t kMaxPhaseDepth = 64;
constexpr std::size_t kMaxPhaseEntries = 100000;

std::string text_of(const std::filesystem::path& path) {
  return settings::display_path(path);
}

void add_io_issue(std::vector<ParseIssue>& issues, const std::filesystem::path& path, std::string message) {
  issues.push_back(ParseIssue{text_of(path), "io", std::move(message)});
}

bool is_plan_file_name(std::string_view name) {
  constexpr std::string_view kSuffix = "-PLAN.md";
  return name == "PLAN.md" || (name.size() >= kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix);
}

// Completion from the summary beside the plan: it exists (file, folder or link, which is not followed), and its
// modification time in milliseconds when that is not before the epoch.
void fill_completion(PlanRecord& record, int folder_fd, const std::string& summary_name) {
  struct stat st {};
  if (::fstatat(folder_fd, summary_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  record.completed = true;
  if (st.st_mtim.tv_sec < 0) return;
  record.completed_at = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

// The file `name` of the folder open as `folder_fd` (shown as `path`), or none with an issue; a missing file adds
// an issue only when `report_missing`.
std::optional<std::string> read_in_folder(int folder_fd, const std::filesystem::path& path, const char* name,
                                          std::vector<ParseIssue>& issues, bool report_missing) {
  ReadFile read = read_file_at(folder_fd, name, kMaxPlanningFileBytes);
  if (read.status == OpenStatus::Ok) return std::move(read.bytes);
  if (read.status != OpenStatus::Missing || report_missing)
    add_io_issue(issues, path, open_status_text(read.status, read.error, kMaxPlanningFileBytes));
  return std::nullopt;
}

void read_plan_file(int folder_fd, const std::filesystem::path& folder, const std::string& name,
                    std::vector<ParseIssue>& issues, std::vector<PlanRecord>& records) {
  const std::filesystem::path path = folder / name;
  auto bytes = read_in_folder(folder_fd, path, name.c_str(), issues, true);
  if (!bytes) return;
  auto parsed = parser::plan::parse_plan(*bytes);
  if (!parsed) {
    issues.push_back(parser::parse_issue_from_error(parsed.error(), text_of(path)));
    return;
  }
  PlanRecord record = std::move(*parsed);
  // A plan without a front-matter phase belongs to the phase its folder's name begins with ("08-admin-bar").
  if (!record.phase) record.phase = parser::roadmap::folder_phase_number(text_of(folder.filename()));
  record.plan_path = text_of(path);
  fill_completion(record, folder_fd, summary_name_for(name));
  records.push_back(std::move(record));
}

// Folder names that are not UTF-8 can make two plan files show as the same path text, and the cache keys a
// plan by that text: the later one is reported instead of making the whole project unstorable.
void drop_same_path_plans(std::vector<PlanRecord>& records, std::vector<ParseIssue>& issues) {
  std::unordered_set<std::string> seen;
  std::erase_if(records, [&](const PlanRecord& r) {
    if (seen.insert(r.plan_path.value_or("")).second) return false;
    issues.push_back(ParseIssue{r.plan_path.value_or(""), "io", "another plan file has the same path text"});
    return true;
  });
}

struct ListedEntry {
  std::string name;
  unsigned char type;  // DT_DIR, DT_REG, DT_LNK, … after lstat for DT_UNKNOWN
};

// The phases walk: one listing read whole before anything below it is opened, sub-folders walked at once.
class PhaseWalk {
 public:
  PhaseWalk(std::vector<ParseIssue>& issues, std::vector<PlanRecord>& records) : issues_(issues), records_(records) {}

  void walk(int fd, const std::filesystem::path& folder, std::size_t depth) {
    if (depth >= kMaxPhaseDepth) {
      add_io_issue(issues_, folder,
                   "folders nested deeper than " + std::to_string(kMaxPhaseDepth) + " levels are not read");
      return;
    }
    std::vector<ListedEntry> entries;
    if (!list(fd, folder, entries)) return;
    for (const auto& entry : entries) {
      if (entry.type == DT_DIR) {
        OpenedFolder child = open_folder_at(fd, entry.name.c_str());
        if (child.status == OpenStatus::Ok) {
          walk(child.fd.get(), folder / entry.name, depth + 1);
        } else if (child.status != OpenStatus::Missing) {
          add_io_issue(issues_, folder / entry.name, open_status_text(child.status, child.error, 0, true));
        }
        continue;
      }
      if (!utf8::is_valid(entry.name) || !is_plan_file_name(entry.name)) continue;
      read_plan_file(fd, folder, entry.name, issues_, records_);
    }
  }

 private:
  bool list(int fd, const std::filesystem::path& folder, std::vector<ListedEntry>& entries) {
    // fdopendir takes the descriptor over; the caller keeps its own.
    DIR* dir = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (dir == nullptr) {
      add_io_issue(issues_, folder, os_error_text(errno));
      return false;
    }
    while (true) {
      errno = 0;
      const struct dirent* d = ::readdir(dir);
      if (d == nullptr) {
        if (errno != 0) add_io_issue(issues_, folder, os_error_text(errno));
        break;
      }
      const std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      if (++seen_ > kMaxPhaseEntries) {
        if (!reported_size_) {
          add_io_issue(
              issues_, folder,
              "the phases tree holds more than " + std::to_string(kMaxPhaseEntries) + " entries; the rest is not read");
          reported_size_ = true;
        }
        break;
      }
      unsigned char type = d->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          add_io_issue(issues_, folder, os_error_text(errno));
          continue;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      entries.push_back({std::string(name), type});
    }
    ::closedir(dir);
    return seen_ <= kMaxPhaseEntries;
  }

  std::vector<ParseIssue>& issues_;
  std::vector<PlanRecord>& records_;
  std::size_t seen_ = 0;
  bool reported_size_ = false;
};

// The folder `name` inside `parent_fd` for the phases walk: none (and an issue unless it is simply missing).
std::optional<Fd> open_phases(int parent_fd, const std::filesystem::path& path, const char* name,
                              std::vector<ParseIssue>& issues) {
  OpenedFolder opened = open_folder_at(parent_fd, name);
  if (opened.status == OpenStatus::Ok) return std::move(opened.fd);
  // A file where the folder belongs cannot be listed: the system's own "not a directory".
  if (opened.status == OpenStatus::WrongType)
    add_io_issue(issues, path, os_error_text(ENOTDIR));
  else if (opened.status != OpenStatus::Missing)
    add_io_issue(issues, path, open_status_text(opened.status, opened.error, 0, true));
  return std::nullopt;
}

}  // namespace

std::string summary_name_for(std::string_view plan_name) {
  if (plan_name == "PLAN.md") return "SUMMARY.md";
  constexpr std::string_view kFrom = "-PLAN.md";
  constexpr std::string_view kTo = "-SUMMARY.md";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = plan_name.find(kFrom, pos);
    if (hit == std::string_view::npos) break;
    out.append(plan_name.substr(pos, hit - pos));
    out.append(kTo);
    pos = hit + kFrom.size();
  }
  out.append(plan_name.substr(pos));
  return out;
}

std::optional<std::string> read_planning_file(const std::filesystem::path& path, std::vector<ParseIssue>& issues) {
  const std::filesystem::path parent = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  Fd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    if (errno != ENOENT && errno != ENOTDIR) add_io_issue(issues, path, os_error_text(errno));
    return std::nullopt;
  }
  return read_in_folder(folder.get(), path, path.filename().c_str(), issues, false);
}

void collect_phase_plans(const std::filesystem::path& folder, std::vector<ParseIssue>& issues,
                         std::vector<PlanRecord>& records) {
  const std::filesystem::path parent = folder.parent_path().empty() ? std::filesystem::path(".") : folder.parent_path();
  Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) {
    add_io_issue(issues, folder, os_error_text(errno));
    return;
  }
  auto fd = open_phases(parent_fd.get(), folder, folder.filename().c_str(), issues);
  if (!fd) return;
  PhaseWalk(issues, records).walk(fd->get(), folder, 0);
}

std::vector<parser::PhasePlan> phase_plans_from_records(const std::vector<PlanRecord>& records) {
  std::vector<parser::PhasePlan> plans;
  for (const auto& r : records) {
    if (!r.phase) continue;
    plans.push_back(parser::PhasePlan{parser::PhaseIdentity{*r.phase, ""}, r.plan.value_or(""),
                                      r.plan_type.value_or(""), r.plan_path.value_or(""), r.completed, r.completed_at,
                                      r.checklist, r.items});
  }
  return plans;
}

PlanningFolder read_planning_folder(const std::filesystem::path& planning_path) {
  PlanningFolder out;
  auto& issues = out.issues;

  const std::filesystem::path roadmap_path = planning_path / "ROADMAP.md";
  // The planning folder itself is not followed either: a link named ".planning" is a link, whatever it points at.
  OpenedFolder planning = open_folder_at(AT_FDCWD, planning_path.c_str());
  if (planning.status != OpenStatus::Ok) {
    if (planning.status == OpenStatus::Link || planning.status == OpenStatus::WrongType)
      add_io_issue(issues, planning_path, open_status_text(planning.status, planning.error, 0, true));
    else
      add_io_issue(issues, roadmap_path, open_status_text(planning.status, planning.error, 0, true));
    return out;
  }
  const int dir = planning.fd.get();

  if (auto bytes = read_in_folder(dir, roadmap_path, "ROADMAP.md", issues, true)) {
    if (auto roadmap = parser::roadmap::parse_roadmap(*bytes))
      out.roadmap = std::move(*roadmap);
    else
      issues.push_back(parser::parse_issue_from_error(roadmap.error(), text_of(roadmap_path)));
  }

  const std::filesystem::path milestones_path = planning_path / "MILESTONES.md";
  if (auto bytes = read_in_folder(dir, milestones_path, "MILESTONES.md", issues, false)) {
    if (auto list = parser::roadmap::parse_milestone_list(*bytes))
      out.milestone_list = std::move(*list);
    else
      issues.push_back(parser::parse_issue_from_error(list.error(), text_of(milestones_path)));
  }

  const std::filesystem::path state_path = planning_path / "STATE.md";
  if (auto bytes = read_in_folder(dir, state_path, "STATE.md", issues, false)) {
    // The excerpt does not depend on the state parse: a broken front matter still shows the position.
    if (parser::validate_utf8(*bytes))
      out.state_excerpt = parser::state::current_position_excerpt(*bytes, kExcerptLines, kExcerptBytes);
    if (auto state = parser::state::parse_state(*bytes)) {
      // A front matter that does not read is reported, but the body still tells where the project stands.
      if (state->frontmatter_error)
        issues.push_back(parser::parse_issue_from_error(*state->frontmatter_error, text_of(state_path)));
      // A next command that is more than a plain slash command is never offered for copying.
      if (state->refused_next_command)
        issues.push_back(ParseIssue{text_of(state_path), std::string(kNextCommandIssueKind),
                                    std::string(kRefusedNextCommandMessage) + state->next_command});
      out.state = std::move(*state);
    } else {
      issues.push_back(parser::parse_issue_from_error(state.error(), text_of(state_path)));
    }
  }

  const std::filesystem::path config_path = planning_path / "config.json";
  if (auto bytes = read_in_folder(dir, config_path, "config.json", issues, false)) {
    if (auto config = parser::deserialize_config_input(*bytes))
      out.config = parser::ProjectConfig::from_input(std::move(*config));
    else
      issues.push_back(
          parser::parse_issue_from_error(parser::ParserError::json(config.error().display()), text_of(config_path)));
  }

  const std::filesystem::path phases_path = planning_path / "phases";
  if (auto phases = open_phases(dir, phases_path, "phases", issues))
    PhaseWalk(issues, out.plan_records).walk(phases->get(), phases_path, 0);
  drop_same_path_plans(out.plan_records, issues);
  out.phase_plans = phase_plans_from_records(out.plan_records);
  return out;
}

}  // namespace vesk::scan
