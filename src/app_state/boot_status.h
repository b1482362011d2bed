// BootStatus: what bootstrap found at start-up, returned unchanged by get_boot_status for the life of the
// process. Header-only (its field table included); it lives with the shared state that holds it.
#pragma once

#include <cstdint>
#include <string>

#include "core/json_fields.h"

namespace vesk::app_state {

struct BootStatus {
  std::string app_data_dir;
  std::string cache_path;
  bool cache_ready = false;
  bool wal_enabled = false;
  std::uint32_t migrations_applied = 0;  // user_version after migrating
  bool settings_initialized = false;

  std::string to_json() const;
  friend bool operator==(const BootStatus&, const BootStatus&) = default;
};

constexpr auto json_table(json::Of<BootStatus>) {
  using B = BootStatus;
  return json::record<B>("BootStatus", json::field("appDataDir", &B::app_data_dir),
                         json::field("cachePath", &B::cache_path), json::field("cacheReady", &B::cache_ready),
                         json::field("walEnabled", &B::wal_enabled),
                         json::field("migrationsApplied", &B::migrations_applied),
                         json::field("settingsInitialized", &B::settings_initialized));
}

inline std::string BootStatus::to_json() const {
  return json::to_text(*this);
}

}  // namespace vesk::app_state
