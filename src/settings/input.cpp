// Settings input normalisation and the scan-root rule. Paths are handled as text split at "/": the rule must not
// depend on what exists on disk, and a lexical ".." must not escape the home folder unnoticed.
#include "settings/input.h"

#include <stdlib.h>

#include <cstddef>
#include <memory>
#include <utility>

#include "store/white_space.h"

namespace vesk::settings {

namespace {

// Cleans up settings input and decides whether scan roots lie strictly inside the home folder. A
// root list is trimmed and given a default when empty; each root is then expanded from "~",
// normalised as text and compared with home component by component. The resolved checks run that
// text comparison first and repeat it on the real paths, so links are taken into account as well.
// Path normalisation and display share one lossy UTF-8 conversion, and no state is kept between
// calls.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at `pos`, or the length of the maximal ill-formed prefix there as a
// negative number (each such prefix becomes one U+FFFD, as lossy UTF-8 decoders do).
std::ptrdiff_t utf8_sequence(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds narrow the second byte only: after E0 and F0 they exclude overlong forms, after
  // ED surrogates, and after F4 values above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) return -static_cast<std::ptrdiff_t>(i);
    const unsigned char b = byte(pos + i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    // The offending byte is not part of the bad prefix: for E2 82 41 the result is -2, one
    // replacement covers two bytes, and 41 is then read as "A".
    if (b < lo || b > hi) return -static_cast<std::ptrdiff_t>(i);
  }
  return static_cast<std::ptrdiff_t>(length);
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::ptrdiff_t n = utf8_sequence(text, pos);
    // `n` is never 0, so the position advances on each turn. The output can outgrow the reserved
    // size, since one bad byte becomes three.
    if (n > 0) {
      out.append(text.substr(pos, static_cast<std::size_t>(n)));
      pos += static_cast<std::size_t>(n);
    } else {
      out.append(kReplacement);
      pos += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

// The components of a lexically normalised path: "/" first for an absolute path, then the names.
std::vector<std::string> components(const std::string& normalized) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  if (!normalized.empty() && normalized.front() == '/') {
    // Keeping "/" as a component of its own makes "/home/u" differ from the relative "home/u" when
    // the lists are compared.
    out.emplace_back("/");
    pos = 1;
  }
  while (pos < normalized.size()) {
    std::size_t next = normalized.find('/', pos);
    if (next == std::string::npos) next = normalized.size();
    if (next > pos) out.emplace_back(normalized.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

}  // namespace

SettingsInput SettingsInput::from(const AppSettings& settings) {
  // The values are matched by position, so their order must follow the declaration order of
  // SettingsInput's fields.
  return SettingsInput{settings.scan_roots,
                       settings.hidden_project_ids,
                       settings.tray_hidden_project_ids,
                       settings.autostart_enabled,
                       settings.tray_bar_max_projects,
                       settings.tray_bar_sort,
                       settings.global_sessions_default_range};
}

AppSettings normalize_settings_input(SettingsInput input) {
  AppSettings out;
  out.scan_roots = normalize_scan_roots(std::move(input.scan_roots));
  out.hidden_project_ids = std::move(input.hidden_project_ids);
  out.tray_hidden_project_ids = std::move(input.tray_hidden_project_ids);
  out.autostart_enabled = input.autostart_enabled;
  out.tray_bar_max_projects = input.tray_bar_max_projects;
  out.tray_bar_sort = input.tray_bar_sort;
  out.global_sessions_default_range = normalize_range(input.global_sessions_default_range);
  return out;
}

std::vector<std::string> normalize_scan_roots(std::vector<std::string> roots) {
  std::vector<std::string> out;
  out.reserve(roots.size());
  for (auto& root : roots) {
    // `trimmed` is a view into `root`; the text is copied into `out` while `root` is still alive.
    // Order and duplicates are kept.
    const std::string_view trimmed = store::trim_unicode_white_space(root);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  // A list holding only blank entries also ends up here, so the list validators, which normalise
  // first, check at least this one root.
  if (out.empty()) out.emplace_back("~/Documents");
  return out;
}

std::filesystem::path expand_home(std::string_view root, const std::filesystem::path& home) {
  // Only "~" alone and a leading "~/" stand for home. Something like "~bob/x" stays a relative
  // path, which cannot lie inside an absolute home.
  if (root == "~") return normalize_path_lexically(home);
  if (root.starts_with("~/")) {
    // An absolute rest ("~//etc") replaces the home folder, as a path join does; the rule then refuses it.
    return normalize_path_lexically(home / std::filesystem::path(std::string(root.substr(2))));
  }
  return normalize_path_lexically(std::filesystem::path(std::string(root)));
}

std::filesystem::path normalize_path_lexically(const std::filesystem::path& path) {
  const std::string& text = path.native();
  const bool absolute = !text.empty() && text.front() == '/';
  std::vector<std::string> names;
  std::size_t pos = absolute ? 1 : 0;
  while (pos < text.size()) {
    std::size_t next = text.find('/', pos);
    if (next == std::string::npos) next = text.size();
    const std::string_view name(text.data() + pos, next - pos);
    // Advancing before the tests matters: the `continue` branches below would otherwise read the
    // same name forever.
    pos = next + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // ".." removes the name before it and is dropped at the top: with home /home/u, "~/../x"
      // becomes /home/x, and "/../etc" becomes /etc.
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(lossy_utf8(name));
  }
  // With no names left, an absolute path becomes "/" and a relative one becomes empty.
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '/';
    out += names[i];
  }
  return std::filesystem::path(std::move(out));
}

namespace {

bool strictly_inside(const std::filesystem::path& path, const std::filesystem::path& home) {
  const std::vector<std::string> p = components(path.native());
  const std::vector<std::string> h = components(normalize_path_lexically(home).native());
  // With an empty `home` there are no components to match, and "/" would pass as longer; this test
  // refuses it.
  const bool bare_root = p.size() == 1 && p.front() == "/";
  // Comparing whole components keeps /home/user2 from counting as inside /home/user. The size test
  // refuses home itself and must come before std::equal, which reads as many items from `p` as `h`
  // has.
  return !bare_root && p.size() > h.size() && std::equal(h.begin(), h.end(), p.begin());
}

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::filesystem::path(real.get());
}

}  // namespace

Result<void> validate_scan_root(std::string_view root, const std::filesystem::path& home) {
  const std::filesystem::path expanded = expand_home(root, home);
  if (!strictly_inside(expanded, home)) {
    return fail(AppError::invalid_scan_root(display_path(expanded), std::string(kScanRootTooBroad)));
  }
  return {};
}

Result<void> validate_scan_root_resolved(std::string_view root, const std::filesystem::path& home) {
  VESK_TRY(validate_scan_root(root, home));
  const std::filesystem::path expanded = expand_home(root, home);
  const auto real_root = real_path(expanded);
  // A path that cannot be resolved, for example a folder that does not exist yet, is judged by the
  // text check alone.
  if (!real_root) return {};
  // Home must be resolved as well: if /home/u links to /data/u, its folders resolve below /data/u
  // and would not match the unresolved home.
  const std::filesystem::path real_home = real_path(home).value_or(home);
  if (!strictly_inside(*real_root, real_home)) {
    // The error names the expanded path the user's entry stands for, not the link target it
    // resolved to.
    return fail(AppError::invalid_scan_root(display_path(expanded), std::string(kScanRootTooBroad)));
  }
  return {};
}

Result<void> validate_scan_roots_resolved(const std::vector<std::string>& roots, const std::filesystem::path& home) {
  // The roots are checked in the form in which they would be stored, and the first one refused
  // ends the loop with its error.
  for (const auto& root : normalize_scan_roots(roots)) {
    VESK_TRY(validate_scan_root_resolved(root, home));
  }
  return {};
}

Result<void> validate_scan_roots(const std::vector<std::string>& roots, const std::filesystem::path& home) {
  // Same order as the resolved variant, but by text alone, so the answer does not change with what
  // is on disk.
  for (const auto& root : normalize_scan_roots(roots)) {
    VESK_TRY(validate_scan_root(root, home));
  }
  return {};
}

std::string display_path(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace vesk::settings
