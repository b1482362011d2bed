// Planning folder reading. Files are opened without blocking (a FIFO named like a planning file must not hang
// the scan) and read whole up to a size cap, since a planning file of many megabytes is not a plan but an
// accident, and reading /dev/zero through a link would never end. Folder listings are read completely before
// descending, so a deep phases tree holds one descriptor at a time.
#include "scan/planning.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "core/utf8.h"
#include "parser/normalize.h"
#include "parser/parser_error.h"
#include "parser/project_config.h"
#include "parser/text.h"
#include "settings/input.h"

namespace vesk::scan {

namespace {

using parser::ParseIssue;

constexpr std::size_t kMaxPlanningFileBytes = 64u << 20;
constexpr std::size_t kExcerptLines = 20;
constexpr std::size_t kExcerptBytes = 2048;

std::string text_of(const std::filesystem::path& path) {
  return settings::display_path(path);
}

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

void add_io_issue(std::vector<ParseIssue>& issues, const std::filesystem::path& path, std::string message) {
  issues.push_back(ParseIssue{text_of(path), "io", std::move(message)});
}

// The whole file, or the errno of the failure (-1 for a file past the size cap).
struct ReadOutcome {
  std::optional<std::string> bytes;
  int error = 0;
};

ReadOutcome read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {std::nullopt, errno};
  std::string out;
  char buffer[64 * 1024];
  int error = 0;
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > kMaxPlanningFileBytes) {
      error = -1;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (error != 0) return {std::nullopt, error};
  return {std::move(out), 0};
}

std::string read_error_text(int error) {
  if (error == -1) return "file is larger than " + std::to_string(kMaxPlanningFileBytes >> 20) + " MiB";
  return os_error_text(error);
}

bool is_plan_file_name(std::string_view name) {
  constexpr std::string_view kSuffix = "-PLAN.md";
  return name == "PLAN.md" || (name.size() >= kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix);
}

// Completion from the summary beside the plan: it exists (file or folder, links followed), and its
// modification time in milliseconds when that is not before the epoch.
void fill_completion(PlanRecord& record, const std::filesystem::path& summary) {
  struct stat st {};
  if (::stat(summary.c_str(), &st) != 0) return;
  record.completed = true;
  if (st.st_mtim.tv_sec < 0) return;
  record.completed_at = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

void read_plan_file(const std::filesystem::path& folder, const std::string& name, std::vector<ParseIssue>& issues,
                    std::vector<PlanRecord>& records) {
  const std::filesystem::path path = folder / name;
  auto read = read_whole_file(path);
  if (!read.bytes) {
    add_io_issue(issues, path, read_error_text(read.error));
    return;
  }
  auto parsed = parser::plan::parse_plan(*read.bytes);
  if (!parsed) {
    issues.push_back(parser::parse_issue_from_error(parsed.error(), text_of(path)));
    return;
  }
  PlanRecord record = std::move(*parsed);
  // A plan without a front-matter phase belongs to the phase its folder's name begins with ("08-admin-bar").
  if (!record.phase) record.phase = parser::roadmap::folder_phase_number(text_of(folder.filename()));
  record.plan_path = text_of(path);
  fill_completion(record, folder / summary_name_for(name));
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
  bool is_dir;
};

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
  auto read = read_whole_file(path);
  if (read.bytes) return std::move(read.bytes);
  if (read.error != ENOENT) add_io_issue(issues, path, read_error_text(read.error));
  return std::nullopt;
}

void collect_phase_plans(const std::filesystem::path& folder, std::vector<ParseIssue>& issues,
                         std::vector<PlanRecord>& records) {
  std::vector<ListedEntry> entries;
  {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      add_io_issue(issues, folder, os_error_text(errno));
      return;
    }
    while (true) {
      errno = 0;
      const struct dirent* d = ::readdir(dir);
      if (d == nullptr) {
        if (errno != 0) add_io_issue(issues, folder, os_error_text(errno));
        break;
      }
      const std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      bool is_dir = d->d_type == DT_DIR;
      if (d->d_type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          add_io_issue(issues, folder, os_error_text(errno));
          continue;
        }
        is_dir = S_ISDIR(st.st_mode);
      }
      entries.push_back({std::string(name), is_dir});
    }
    ::closedir(dir);
  }
  for (const auto& entry : entries) {
    if (entry.is_dir) {
      collect_phase_plans(folder / entry.name, issues, records);
    } else if (utf8::is_valid(entry.name) && is_plan_file_name(entry.name)) {
      read_plan_file(folder, entry.name, issues, records);
    }
  }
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
  auto roadmap_bytes = read_whole_file(roadmap_path);
  if (!roadmap_bytes.bytes) {
    add_io_issue(issues, roadmap_path, read_error_text(roadmap_bytes.error));
  } else if (auto roadmap = parser::roadmap::parse_roadmap(*roadmap_bytes.bytes)) {
    out.roadmap = std::move(*roadmap);
  } else {
    issues.push_back(parser::parse_issue_from_error(roadmap.error(), text_of(roadmap_path)));
  }

  const std::filesystem::path milestones_path = planning_path / "MILESTONES.md";
  if (auto bytes = read_planning_file(milestones_path, issues)) {
    if (auto list = parser::roadmap::parse_milestone_list(*bytes))
      out.milestone_list = std::move(*list);
    else
      issues.push_back(parser::parse_issue_from_error(list.error(), text_of(milestones_path)));
  }

  const std::filesystem::path state_path = planning_path / "STATE.md";
  if (auto bytes = read_planning_file(state_path, issues)) {
    // The excerpt does not depend on the state parse: a broken front matter still shows the position.
    if (parser::validate_utf8(*bytes))
      out.state_excerpt = parser::state::current_position_excerpt(*bytes, kExcerptLines, kExcerptBytes);
    if (auto state = parser::state::parse_state(*bytes)) {
      // A front matter that does not read is reported, but the body still tells where the project stands.
      if (state->frontmatter_error)
        issues.push_back(parser::parse_issue_from_error(*state->frontmatter_error, text_of(state_path)));
      out.state = std::move(*state);
    } else {
      issues.push_back(parser::parse_issue_from_error(state.error(), text_of(state_path)));
    }
  }

  const std::filesystem::path config_path = planning_path / "config.json";
  if (auto bytes = read_planning_file(config_path, issues)) {
    if (auto config = parser::deserialize_config_input(*bytes))
      out.config = parser::ProjectConfig::from_input(std::move(*config));
    else
      issues.push_back(
          parser::parse_issue_from_error(parser::ParserError::json(config.error().display()), text_of(config_path)));
  }

  const std::filesystem::path phases_path = planning_path / "phases";
  struct stat st {};
  if (::stat(phases_path.c_str(), &st) == 0) collect_phase_plans(phases_path, issues, out.plan_records);
  drop_same_path_plans(out.plan_records, issues);
  out.phase_plans = phase_plans_from_records(out.plan_records);
  return out;
}

}  // namespace vesk::scan
