// The permission set of the window `main`, checked by the shell on every call before anything runs: the 17
// commands of the program and the shell operations the page may use. Everything else (launch-at-login control,
// quitting, reading the clipboard, showing or hiding windows, any unknown name) is refused.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vesk::dispatch {

// The 17 command names of the program, in the dispatcher's table order.
std::span<const std::string_view> program_commands();

// The shell operations granted to the page ("plugin:<module>|<operation>").
std::span<const std::string_view> granted_shell_operations();

// Test-build operations ("automation:<operation>"), granted only to an automation session: the shell passes
// `automation_session` true only when it was compiled with VESK_AUTOMATION and started with --automation.
std::span<const std::string_view> automation_operations();

// True when a page of ours in the window `main` may call `command` (exact, case-sensitive).
bool main_window_allows(std::string_view command, bool automation_session = false);

// The opener's one URL scope: only editor links "vscode://file/…".
bool opener_url_allowed(std::string_view url);

// "Command <name> not allowed by ACL": the refusal of the permission check.
std::string not_allowed_text(std::string_view command);
// "Command <name> not found": a granted name that nothing handles.
std::string not_found_text(std::string_view command);

}  // namespace vesk::dispatch
