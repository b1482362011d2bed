// AppConfiguration: the compiled-in description of the application — identity, the one window `main`, the
// content security policy and the embedded front end. Built once at start-up on the context thread and never
// changed. The permission set lives with the dispatcher (dispatch_permissions.h) so it is tested headless.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/assets.h"

namespace vesk::shell {

struct WindowSettings {
  std::string label = "main";
  std::string title = "Vesk Dashboard";
  // The page the window opens: the entry page at the root of our origin, so the router starts at "/".
  std::string url = "vesk://localhost/";
  int width = 1100;
  int height = 760;
  int min_width = 800;
  int min_height = 560;
  bool visible = false;  // created hidden; setup decides whether it is shown
  bool resizable = true;
};

struct AppConfiguration {
  std::string product_name = "Vesk Dashboard";
  std::string version = "0.1.8";
  std::string identifier = "com.tolvane.vesk-dashboard";
  std::string package_name = "vesk-dashboard";
  WindowSettings window;
  // Sent as a real response header with every page and file the scheme serves.
  std::string content_security_policy;
  std::span<const AssetEntry> assets;
};

// The scheme and host of our own origin.
inline constexpr std::string_view kScheme = "vesk";
inline constexpr std::string_view kOrigin = "vesk://localhost";

// The policy: scripts, styles, fonts, images and everything else from our own origin only; inline style
// attributes allowed; no <base> element, no form submission and no framing of our pages by anyone.
std::string content_security_policy();

AppConfiguration build_app_configuration();

}  // namespace vesk::shell
