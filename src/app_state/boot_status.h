// BootStatus: what bootstrap found at start-up, returned unchanged by get_boot_status for the life of the
// process. Header-only (its JSON included); it lives with the shared state that holds it.
#pragma once

#include <cstdint>
#include <string>

#include "core/json_writer.h"

namespace vesk::app_state {

struct BootStatus {
  std::string app_data_dir;
  std::string cache_path;
  bool cache_ready = false;
  bool wal_enabled = false;
  std::uint32_t migrations_applied = 0;  // user_version after migrating
  bool settings_initialized = false;

  // {"appDataDir":…,"cachePath":…,"cacheReady":…,"walEnabled":…,"migrationsApplied":…,"settingsInitialized":…}
  void write(json::Writer& w) const {
    w.begin_object();
    w.key("appDataDir").string(app_data_dir);
    w.key("cachePath").string(cache_path);
    w.key("cacheReady").boolean(cache_ready);
    w.key("walEnabled").boolean(wal_enabled);
    w.key("migrationsApplied").unsigned_integer(migrations_applied);
    w.key("settingsInitialized").boolean(settings_initialized);
    w.end_object();
  }
  std::string to_json() const {
    json::Writer w;
    write(w);
    return std::move(w).take();
  }
  friend bool operator==(const BootStatus&, const BootStatus&) = default;
};

}  // namespace vesk::app_state
