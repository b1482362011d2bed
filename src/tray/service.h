// Tray icon, first stage: there is no tray icon yet. setup_tray reports that, so start-up shows the window even
// when launched with --autostart (a hidden window with no tray would be unreachable); refresh requests are
// accepted and dropped.
#pragma once

#include "app_state/app_state.h"
#include "core/app_error.h"

namespace vesk::tray::service {

// Always Io "no tray icon on this desktop yet".
Result<void> setup_tray(const app_state::AppState& state);

// Asks for one coalesced tray redraw. Nothing to redraw yet.
void request_tray_refresh(const app_state::AppState& state);

}  // namespace vesk::tray::service
