// The custom scheme vesk://localhost/ that serves the embedded front end. Registered on the web context as
// secure and CORS-enabled before any view exists, so the page is a secure context whose storage persists and
// whose module scripts and fetches of our own files work. Every answer carries the content security policy as a
// real header; a path that names no file answers with the entry page, so client-side routes load the app.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/app_config.h"

namespace vesk::shell {

// Registers the scheme on `context`. `config` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AppConfiguration& config);

}  // namespace vesk::shell
