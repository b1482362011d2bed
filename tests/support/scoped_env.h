// Environment variables for the length of a scope: a test sets or unsets one, and the value it had before (or its
// absence) comes back when the scope ends, also when an assertion ended the test early. Every test that changes
// the environment goes through it, so no test leaves a variable changed for the tests after it.
#pragma once

#include <optional>
#include <string>

namespace vesk::testing {

class ScopedEnv {
 public:
  // Sets `name` to `value`; a null `value` unsets it.
  ScopedEnv(std::string name, const char* value);
  ~ScopedEnv() { restore(); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Changes the variable again (null: unsets it); the value from before the scope still comes back at its end
  // (also after an earlier restore()).
  void set(const char* value);
  // Puts the value from before the scope back now; later calls and the end of the scope do nothing more.
  void restore();

 private:
  std::string name_;
  std::optional<std::string> previous_;
  bool restored_ = false;
};

// TZ for the length of a scope, with tzset() after every change, so that localtime_r and SQLite's 'localtime'
// follow the zone at once and the process's zone is the old one again afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  // Moves to another zone within the scope.
  void set(const char* zone);

 private:
  ScopedEnv tz_;
};

}  // namespace vesk::testing
