// The cache schema: twelve ordered migrations, SQLite's user_version counting how many are applied. All pending
// migrations run in one transaction, so a failure leaves the file at the version it had. A file above the last
// version (written by a newer program) is refused untouched, with Code::SchemaTooNew; bootstrap recognises that
// refusal by the code (and by the text, which stays whole for it).
#pragma once

#include <array>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "store/connection.h"
#include "store/pool.h"

namespace vesk::store {

// The migration texts, in order; migration k is kMigrations[k - 1].
extern const std::array<std::string_view, 12> kMigrations;
inline constexpr int kLatestSchemaVersion = 12;

// The substring bootstrap tests for to tell a newer schema from other failures.
inline constexpr std::string_view kSchemaTooNewText = "migration number that is too high";

// Brings the database to version 12. At 12: nothing is written and no transaction opened. Above 12: Store with
// Code::SchemaTooNew whose message contains "Attempt to migrate a database with a migration number that is too
// high". Otherwise one write transaction ("BEGIN IMMEDIATE", waiting under the busy timeout) reads the version v
// again and runs migrations v+1..12 and sets user_version, so two connections or processes migrating one file
// both succeed and the second runs nothing; any failure rolls it all back and returns SQLite's message.
Result<void> migrate_to_latest(Connection& db);

// migrate_to_latest on one pooled connection, on a blocking worker.
asio::awaitable<Result<void>> run_migrations(Pool& pool);

}  // namespace vesk::store
