// libcurl easy transfer with our limits; sockets are opened close-on-exec so a restart leaks none.
#include "updater/https_client.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <sys/socket.h>

namespace vesk::updater {

namespace {

// Runs one blocking libcurl GET and streams the body to the caller's sink without buffering it.
// https_get sets the options and hands libcurl a TransferState on its own stack; on_body counts
// the bytes there, calls the sink and records why it stopped a transfer. After the transfer those
// flags are read before the libcurl code, since a stopped callback yields just a general write
// error. Failures come back as AppError texts chosen here.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Lives on https_get's stack and borrows the sink, which works because curl_easy_perform returns
// only when the transfer is over.
struct TransferState {
  const BodySink* sink = nullptr;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool too_large = false;
  bool sink_refused = false;
};

// Returning less than n makes libcurl abort. The count is checked before the sink is called, so
// the sink never receives more than max_bytes: with a limit of 100 and 90 received, a block of 20
// is refused whole.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  const std::size_t n = size * count;
  state->received += n;
  if (state->received > state->max_bytes) {
    state->too_large = true;
    return 0;
  }
  if (!(*state->sink)(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(data), n))) {
    state->sink_refused = true;
    return 0;
  }
  return n;
}

// The flag is set in the socket call itself, leaving no moment in which another thread could fork
// and exec with the descriptor open. A failed call returns -1, which libcurl takes as a bad
// socket.
curl_socket_t open_socket(void*, curlsocktype, struct curl_sockaddr* address) {
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Only whole multiples are shown in MB: 52428800 gives "50 MB", while 1572864 (one and a half)
// stays "1572864 bytes".
std::string size_text(std::uint64_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

Result<void> https_get(const std::string& url, const Transport& transport, std::uint64_t max_bytes,
                       std::string_view what, const BodySink& sink) {
  if (!url.starts_with("https://"))
    return fail(AppError::io("the update address is not an https address: " + url, AppError::Code::InvalidArgument));
  static std::once_flag init;
  // Global setup must happen once, before the first easy handle, even when several threads make
  // their first request together.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(AppError::io("could not start a connection to the update server"));

  TransferState state{&sink, max_bytes};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!transport.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, transport.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, transport.connect_timeout_seconds);
  // Together with the next option this limits stalls, not total time: a slow but steady download
  // may take as long as it needs.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, transport.stall_seconds);
  // Lets libcurl stop early when the server announces a length above the limit. A body without an
  // announced length is caught by the count in on_body.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  // Turns HTTP statuses of 400 and above into an error, so an error page is not passed to the sink
  // as if it were the download.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for timeouts, which would affect the whole multithreaded
  // process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "vesk-dashboard-updater");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_socket);

  const CURLcode code = curl_easy_perform(h);
  if (code == CURLE_OK) return {};
  const std::string limit = std::string(what) + " is larger than " + size_text(max_bytes);
  // The size limit has two sources: on_body's own count, or libcurl's check of the announced
  // length.
  if (state.too_large || code == CURLE_FILESIZE_EXCEEDED) return fail(AppError::io(limit));
  if (state.sink_refused) return fail(AppError::io("could not write the " + std::string(what)));
  switch (code) {
    case CURLE_HTTP_RETURNED_ERROR: {
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      return fail(AppError::io("update server answered " + std::to_string(status)));
    }
    // The first address already passed the https test, so this code points to a redirect.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return fail(AppError::io("the update server redirected to an address that is not https"));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return fail(AppError::io("could not reach the update server securely: certificate rejected"));
    // Covers both the connect timeout and the low-speed limit.
    case CURLE_OPERATION_TIMEDOUT: return fail(AppError::io("the update server stopped answering"));
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return fail(AppError::io("the connection to the update server broke off before the " + std::string(what) +
                               " was complete"));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return fail(AppError::io("could not reach the update server"));
    case CURLE_TOO_MANY_REDIRECTS: return fail(AppError::io("the update server redirected too many times"));
    default:
      return fail(AppError::io("the update transfer failed (error " + std::to_string(static_cast<int>(code)) + ")"));
  }
}

}  // namespace vesk::updater
