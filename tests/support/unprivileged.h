// Runs a piece of a test as the unprivileged user `nobody` when the tests run as root (as CI does), so that
// folder modes stop the code under test as they stop a user; run as anyone else, the piece runs in-process.
// The piece answers with a text, which crosses back from the child process through a pipe.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vesk::testing {

// The text `body` returns, computed with the rights of an ordinary user. Throws when the child cannot drop its
// rights or ends without answering.
std::string as_unprivileged_user(const std::function<std::string()>& body);

// Lets every user enter and read `dir` (mode 0755), for a fixture that `nobody` has to reach.
void open_to_everyone(const std::filesystem::path& dir);

}  // namespace vesk::testing
