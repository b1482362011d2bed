// The application configuration's constants.
#include "shell/app_config.h"

namespace vesk::shell {

// Supplies the policy text and puts it, with the embedded asset table, into a configuration whose
// other members keep the initialisers given in the header.
std::string content_security_policy() {
  return "default-src 'self'; img-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; base-uri 'none'; "
         "form-action 'none'; frame-ancestors 'none'";
}

AppConfiguration build_app_configuration() {
  AppConfiguration config;
  config.content_security_policy = content_security_policy();
  config.assets = embedded_assets();
  return config;
}

}  // namespace vesk::shell
