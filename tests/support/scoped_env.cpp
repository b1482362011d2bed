// Scoped environment variables: setenv/unsetenv with the old value kept beside them.
#include "support/scoped_env.h"

#include <cstdlib>
#include <ctime>
#include <utility>

namespace vesk::testing {

namespace {

void put(const std::string& name, const char* value) {
  if (value != nullptr) {
    ::setenv(name.c_str(), value, 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  // Copied before put(), since changing the environment can invalidate the pointer from getenv. An
  // unset variable leaves previous_ empty, which is distinct from an empty value.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  put(name_, value);
}

void ScopedEnv::set(const char* value) {
  // Arms the restore again, or the destructor would skip it after an earlier restore().
  restored_ = false;
  put(name_, value);
}

void ScopedEnv::restore() {
  if (restored_) return;
  restored_ = true;
  put(name_, previous_ ? previous_->c_str() : nullptr);
}

ScopedTimeZone::ScopedTimeZone(const char* zone) : tz_("TZ", zone) {
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // Done by hand because tz_ is destroyed only after this body, too late for tzset() to read the
  // old zone.
  tz_.restore();
  ::tzset();
}

void ScopedTimeZone::set(const char* zone) {
  tz_.set(zone);
  ::tzset();
}

}  // namespace vesk::testing
