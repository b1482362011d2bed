// One HTTPS GET through libcurl, restricted to HTTPS (redirects included) with peer and host checks on, bounded
// in size and in stall time. Its error texts are ours, never libcurl's: the update panel reads "signature" and
// "verif" in a text as a signature failure, and libcurl's own texts for certificate problems contain the latter.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/app_error.h"

namespace vesk::updater {

struct Transport {
  std::string ca_file;  // empty: the system's certificate store (a throwaway CA in tests)
  long connect_timeout_seconds = 15;
  long stall_seconds = 30;  // fail when less than one byte a second arrives for this long
};

// Receives the body as it arrives; false aborts the transfer.
using BodySink = std::function<bool(std::span<const unsigned char>)>;

// `what` names the thing fetched in the size-limit text ("update manifest", "update download").
Result<void> https_get(const std::string& url, const Transport& transport, std::uint64_t max_bytes,
                       std::string_view what, const BodySink& sink);

}  // namespace vesk::updater
