// Tray icon, first stage (see the header).
#include "tray/service.h"

namespace vesk::tray::service {

Result<void> setup_tray(const app_state::AppState&) {
  return fail(AppError::io("no tray icon on this desktop yet"));
}

void request_tray_refresh(const app_state::AppState&) {}

}  // namespace vesk::tray::service
