// Answers of the custom scheme. The bytes are static (compiled in), so the streams borrow them without a copy.
#include "shell/scheme.h"

#include <string>
#include <string_view>

#include <libsoup/soup.h>

#include "shell/gobject_ptr.h"

namespace vesk::shell {

namespace {

// Serves the compiled-in front end to the web view. Registration hands the engine a callback with
// the configuration as its user data; for each request the callback checks the host, picks an
// asset and passes its bytes to one function that builds the response, so error answers carry the
// same security headers as files. Text types also get a UTF-8 charset: "text/html" becomes
// "text/html; charset=utf-8", while "image/png" stays as it is.
bool is_text_type(std::string_view mime) {
  return mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml";
}

void finish_with(WebKitURISchemeRequest* request, const AppConfiguration& config, guint status, const char* reason,
                 std::string_view mime, std::string_view bytes) {
  // The null destroy function leaves the bytes unowned. The engine may read the stream after this
  // function returns, so a temporary buffer would dangle here.
  auto stream = adopt(g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(bytes.size())));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  const std::string type = is_text_type(mime) ? std::string(mime) + "; charset=utf-8" : std::string(mime);
  // The string copy supplies the terminating zero that a string_view does not promise.
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(mime).c_str());

  // With nosniff the engine trusts only the header map's Content-Type, so it goes there as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", config.content_security_policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership

  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& config = *static_cast<const AppConfiguration*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);

  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  const bool our_host = parsed && g_uri_get_host(parsed) && std::string_view(g_uri_get_host(parsed)) == "localhost";
  // Copied into a string because the parsed URI, which owns the path, is released on the next
  // line. A URI that does not parse leaves `parsed` null, fails the host test and ends as a 404.
  std::string path = parsed && g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "/";
  if (parsed) g_uri_unref(parsed);
  if (!our_host) {
    finish_with(request, config, 404, "Not Found", "text/plain", "not found");
    return;
  }

  if (path.empty() || path == "/") path = "/index.html";
  const AssetEntry* asset = find_asset(config.assets, path);
  if (asset == nullptr) asset = find_asset(config.assets, "/index.html");
  // Reached only when the configuration has no entry page either.
  if (asset == nullptr) {
    finish_with(request, config, 404, "Not Found", "text/plain", "not found");
    return;
  }
  // The type comes from the asset found, not from the requested path, so a client-side route such
  // as "/projects/7" is sent with the entry page's type.
  finish_with(request, config, 200, "OK", mime_type_for(asset->path), asset->bytes());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AppConfiguration& config) {
  const std::string scheme(kScheme);
  // The cast only fits the untyped user data; on_request turns it back into a const reference and
  // does not write to it.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_request, const_cast<AppConfiguration*>(&config),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vesk::shell
