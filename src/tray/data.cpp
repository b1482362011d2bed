// Tray data, texts and menu model (see the header).
#include "tray/data.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <memory>
#include <set>

#include <unicode/ucasemap.h>

#include "tray/render.h"

namespace vesk::tray {

namespace {

// Turns project rows and settings into what the tray displays: filter, sort and cut the projects,
// size the picture, cut the list again to the bars that fit, then draw the icon and write the
// texts. The menu is built separately from that finished data, or from none. Progress stays raw in
// the project list and is limited to 0..100 where it is averaged or printed, so sorting still sees
// the raw values.
constexpr std::string_view kDot = " \u00b7 ";

struct CaseMapDeleter {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// A project with its lower-cased name, computed once per sort.
struct Keyed {
  // Lower-casing goes through ICU, so the result is kept beside the project and not recomputed in
  // each comparison.
  TrayProject project;
  std::string lower;
};

// Lower-cased name, then id; both byte by byte (std::string compares as unsigned char).
bool name_then_id(const Keyed& a, const Keyed& b) {
  if (a.lower != b.lower) return a.lower < b.lower;
  return a.project.id < b.project.id;
}

// The picture, its failure as an Io error: the request was one the renderer refuses.
Result<TrayPicture> drawn(std::span<const double> progress, const TrayIconSpec& spec) {
  auto picture = draw_tray_icon(progress, spec);
  if (!picture) return fail(AppError::io(std::move(picture).error(), AppError::Code::InvalidArgument));
  return std::move(*picture);
}

double clamped(double progress) {
  // std::clamp would pass NaN through, and converting NaN to int in the callers is undefined.
  if (std::isnan(progress)) return 0.0;
  return std::clamp(progress, 0.0, 100.0);
}

std::string filled_bar(double progress) {
  // Rounds to the nearest of ten blocks, halves upwards: 44 fills 4 and 45 fills 5.
  const int filled = static_cast<int>(std::round(clamped(progress) / 10.0));
  std::string bar;
  for (int i = 0; i < 10; ++i) bar += i < filled ? "\u2588" : "\u2591";
  return bar;
}

}  // namespace

TrayRow tray_row(const store::project_repo::StoredProject& row) {
  return TrayRow{row.id, row.name, row.milestone_progress_pct, row.last_activity_at, row.next_command};
}

std::string lower_name(std::string_view name) {
  // One case map per thread, opened on first use and closed when the thread ends. If opening
  // fails, the pointer stays null and this thread gets names back unchanged.
  thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapDeleter> m(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    if (U_FAILURE(status)) m.reset();
    return m;
  }();
  if (!map || name.empty()) return std::string(name);
  // The spare 16 bytes let most names succeed at once although lower-casing can lengthen a text:
  // U+0130 takes two bytes and its lower-case form three.
  std::string out(name.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), name.data(),
                                                static_cast<int32_t>(name.size()), &status);
    // On overflow ICU reports the length it needs, so the second attempt has a buffer of exactly
    // that size. A missing terminator is only a warning there, not a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(name);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::string(name);
}

std::vector<TrayProject> select_tray_projects(std::span<const TrayRow> rows, std::span<const std::string> hidden_ids,
                                              std::span<const std::string> tray_hidden_ids, settings::TrayBarSort sort,
                                              std::uint8_t max_bars) {
  const std::set<std::string, std::less<>> hidden(hidden_ids.begin(), hidden_ids.end());
  const std::set<std::string, std::less<>> tray_hidden(tray_hidden_ids.begin(), tray_hidden_ids.end());
  std::vector<Keyed> kept;
  for (const auto& row : rows) {
    // Filtering comes before the limit, so hidden projects do not use up places.
    if (hidden.contains(row.id) || tray_hidden.contains(row.id)) continue;
    kept.push_back(Keyed{TrayProject{row.id, row.name, row.progress, row.last_activity_at}, lower_name(row.name)});
  }
  switch (sort) {
    case settings::TrayBarSort::Name: std::stable_sort(kept.begin(), kept.end(), name_then_id); break;
    case settings::TrayBarSort::Progress:
      std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
        // The operands are swapped for highest first. strong_order also ranks NaN, which a plain <
        // could not do consistently, and std::stable_sort needs a consistent order. Values are
        // unclamped, so 120 comes before 100 although both print as 100%.
        const auto order = std::strong_order(b.project.progress, a.project.progress);
        if (order != 0) return order < 0;
        return name_then_id(a, b);
      });
      break;
    case settings::TrayBarSort::RecentActivity:
      std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
        const auto& ta = a.project.last_activity_at;
        const auto& tb = b.project.last_activity_at;
        // Projects with any activity come before those without; only two present timestamps are
        // compared, the newer first. Ties fall back to name and id.
        if (ta.has_value() != tb.has_value()) return ta.has_value();
        if (ta && *ta != *tb) return *ta > *tb;
        return name_then_id(a, b);
      });
      break;
  }
  // A setting of 0 still keeps one project.
  const std::size_t limit = std::max<std::size_t>(max_bars, 1);
  if (kept.size() > limit) kept.resize(limit);
  std::vector<TrayProject> out;
  out.reserve(kept.size());
  for (auto& k : kept) out.push_back(std::move(k.project));
  return out;
}

std::uint32_t tray_picture_width(std::size_t kept) {
  if (kept == 0) return 32;
  const std::size_t bars = std::min<std::size_t>(kept, 1000);
  // Eight pixels a bar, held within 20..84, plus 12: one project gives 32, three give 36, eight
  // give 76, and eleven or more give 96. The cap of 1000 above only keeps the product small, since
  // the width stops growing long before.
  return static_cast<std::uint32_t>(std::min<std::size_t>(std::max<std::size_t>(8 * bars, 20), 84) + 12);
}

Result<TrayData> build_tray_data(std::span<const TrayRow> rows, std::span<const std::string> hidden_ids,
                                 std::span<const std::string> tray_hidden_ids, settings::TrayBarSort sort,
                                 std::uint8_t max_bars) {
  std::vector<TrayProject> shown = select_tray_projects(rows, hidden_ids, tray_hidden_ids, sort, max_bars);
  TrayIconSpec spec{tray_picture_width(shown.size()), 44, max_bars, false};
  // The selection has already applied max_bars, so 255 leaves only the width to decide. At the
  // greatest width, 96, sixteen bars get 2 pixels each and a seventeenth would push them down to
  // 1. The renderer repeats the fit with the same width, so bars and listed projects agree in
  // number.
  if (!shown.empty()) shown.resize(fit_bar_count(spec.width, 255, shown.size()));

  TrayData data;
  std::vector<double> progress;
  progress.reserve(shown.size());
  double sum = 0.0;
  for (const auto& p : shown) {
    progress.push_back(p.progress);
    // The average uses limited values while the renderer gets raw ones and limits them itself.
    // With 120 and 50 the average is 75, not 85.
    sum += clamped(p.progress);
  }
  data.icon = VESK_TRY(drawn(progress, spec));
  // The selected projects no longer carry their next command, so it is fetched from the rows by
  // id. If an id occurs twice, emplace keeps the first row's command.
  for (const auto& row : rows) {
    for (const auto& p : shown) {
      if (p.id == row.id) {
        data.next_commands.emplace(row.id, row.next_command);
        break;
      }
    }
  }
  // Counts the projects left after hiding, limit and fit, not all rows passed in.
  data.project_count = shown.size();
  data.average_progress = shown.empty() ? 0.0 : sum / static_cast<double>(shown.size());
  data.tooltip = tooltip_text(shown, data.project_count);
  // Moved last, because the average and the tooltip above still read the list.
  data.shown_projects = std::move(shown);
  return data;
}

Result<TrayData> build_tray_data(std::span<const TrayRow> rows, const settings::AppSettings& settings) {
  return build_tray_data(rows, settings.hidden_project_ids, settings.tray_hidden_project_ids, settings.tray_bar_sort,
                         settings.tray_bar_max_projects);
}

Result<TrayVisuals> initial_tray_visuals() {
  // The same 32 by 44 size that build_tray_data uses when no project is shown. With an empty
  // progress list the renderer draws its placeholders and does not consult the bar limit of 8.
  return TrayVisuals{VESK_TRY(drawn({}, TrayIconSpec{32, 44, 8, false})), tooltip_text({}, 0)};
}

int percent(double progress) {
  // Clamping first also keeps the value within what an int can hold.
  return static_cast<int>(std::round(clamped(progress)));
}

// Names at most the first three projects, while the number in front is `count`: four projects read
// as "4 active projects" followed by three labels.
std::string tooltip_text(std::span<const TrayProject> shown, std::size_t count) {
  std::string text = std::to_string(count) + " active projects";
  for (std::size_t i = 0; i < shown.size() && i < 3; ++i) {
    text += kDot;
    text += project_bar_label(shown[i]);
  }
  return text;
}

std::string project_bar_label(const TrayProject& project) {
  return project.name + " " + std::to_string(percent(project.progress)) + "%";
}

std::string overview_line(std::size_t count, double average) {
  return std::to_string(count) + " active projects" + std::string(kDot) + "avg " + std::to_string(percent(average)) +
         "%";
}

std::string project_menu_title(const TrayProject& project) {
  return project.name + std::string(kDot) + std::to_string(percent(project.progress)) + "%";
}

std::string project_detail_line(const TrayProject& project) {
  // Blocks and number round separately from the same progress: 44.6 shows four filled blocks
  // beside 45%.
  return filled_bar(project.progress) + " " + std::to_string(percent(project.progress)) + "%" + std::string(kDot) +
         (project.last_activity_at ? "recent activity" : "no activity");
}

// Null data still gives a usable menu, with a zero overview and no submenus. The ids written here
// are the ones parse_menu_id takes apart, so prefixes must change in both places.
TrayMenu build_tray_menu(const TrayData* data) {
  using Kind = TrayMenuEntry::Kind;
  TrayMenu menu;
  menu.push_back({Kind::Item, "show_dashboard", "Show Dashboard", true, {}});
  menu.push_back({Kind::Item, "preferences", "Preferences", true, {}});
  // Disabled because it is information only; its id has no action either.
  menu.push_back({Kind::Item,
                  "overview",
                  data ? overview_line(data->project_count, data->average_progress) : "0 active projects · avg 0%",
                  false,
                  {}});
  menu.push_back({Kind::Separator, "", "", true, {}});
  if (data) {
    for (const auto& p : data->shown_projects) {
      TrayMenuEntry sub{Kind::Submenu, "project:" + p.id, project_menu_title(p), true, {}};
      sub.children.push_back({Kind::Item, "project_detail:" + p.id, project_detail_line(p), false, {}});
      sub.children.push_back({Kind::Item, "copy_next:" + p.id, "Copy Next Command", true, {}});
      menu.push_back(std::move(sub));
    }
  }
  menu.push_back({Kind::Separator, "", "", true, {}});
  menu.push_back({Kind::Item, "quit", "Quit", true, {}});
  return menu;
}

}  // namespace vesk::tray
