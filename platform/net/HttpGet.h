#pragma once
// HTTP requests of the program (update check, ingest-server list, banners): one GET over libcurl, direct (no
// proxy from the environment, no agent name), that keeps the whole body up to a cap the caller sets.
#include <atomic>
#include <cstddef>
#include <string>

struct HttpGetResult {
  bool ok = false;         // a full answer with a 2xx status arrived, within the cap
  long status = 0;         // the HTTP status, 0 without an answer
  bool tooLarge = false;   // the body passed the cap; body then holds nothing
  std::string body;
  std::string error;       // libcurl's words when the transfer failed
};

// Blocks for at most timeoutMs. A body longer than maxBytes is refused whole rather than cut, so a reader
// never parses half an answer. A request whose cancel flag becomes true ends within about a second, as a
// failed one.
HttpGetResult HttpGet(const std::string& url, std::size_t maxBytes, long timeoutMs,
                      const std::atomic<bool>* cancel = nullptr);
