// The cache is private to its user: plan texts, STATE excerpts and folder paths are in it. Its folder is made
// 0700 and cache.db with its -wal and -shm files 0600, whatever the umask, and wider modes left by an earlier
// version are narrowed. SQLite gives the -wal and -shm files the mode of cache.db, so cache.db is created by us.
#pragma once

#include <filesystem>

#include "core/app_error.h"

namespace vesk::store {

// Creates `folder` (and missing parents, with the usual modes) and makes the folder itself 0700.
// Errors: Io with the system's text.
Result<void> make_private_folder(const std::filesystem::path& folder);

// Creates `cache_path` empty with mode 0600 when it does not exist, and takes group and other bits off it and off
// its "-wal" and "-shm" files where they exist. A link in their place is an error, never followed. A missing
// folder is left for the database open to report. Call it only while this process has no connection to the
// cache: it opens and closes the files, and closing any descriptor of a file drops all of the process's locks on it.
// Errors: Io with the system's text.
Result<void> make_private_database_files(const std::filesystem::path& cache_path);

}  // namespace vesk::store
