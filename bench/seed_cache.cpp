// seed_cache <cache.db>: writes the benchmarks' large cache (cache_seed.h) to the given file, replacing it, so a
// benchmark can start the real app over it ($XDG_DATA_HOME/com.tolvane.vesk-dashboard/cache.db).
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "cache_seed.h"
#include "core/clock.h"
#include "store/connection.h"

int main(int argc, char** argv) {
  using namespace vesk;
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_cache <cache.db>\n");
    return 2;
  }
  const std::filesystem::path file(argv[1]);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  auto db = store::Connection::open(file);
  if (!db) {
    std::fprintf(stderr, "seed_cache: %s\n", db.error().display().c_str());
    return 1;
  }
  bench::check(store::apply_connection_pragmas(*db), "pragmas");
  const auto start = std::chrono::steady_clock::now();
  bench::seed(*db, now_unix_millis());
  std::printf("seeded %s in %.1f s\n", file.c_str(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
