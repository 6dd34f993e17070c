/*
 * Runs one blocking GET on a libcurl handle of its own and turns the outcome into a result. During
 * curl_easy_perform libcurl hands the body piece by piece to OnBody, which fills the result
 * through a Sink, and polls OnProgress when there is a cancel flag. Afterwards the cap, the
 * transfer code and the HTTP status are judged in that order.
 */
#include "platform/net/HttpGet.h"

#include <curl/curl.h>

#include <mutex>

namespace {

struct Sink {
  std::string* body;
  std::size_t maxBytes;
  bool tooLarge = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto* sink = static_cast<Sink*>(context);
  const std::size_t bytes = size * count;
  // With a cap of 100 and 90 bytes held, 10 more fit exactly, while 11 more are refused.
  if (sink->body->size() + bytes > sink->maxBytes) {
    sink->tooLarge = true;
    return 0;  // a short count makes libcurl end the transfer
  }
  sink->body->append(data, bytes);
  return bytes;
}

// libcurl asks at least about once a second, also while nothing arrives; non-zero ends the transfer.
int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(context);
  return cancel->load() ? 1 : 0;
}

// Global set-up has to come before the first handle; call_once makes threads that arrive together
// wait until it is done.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpGetResult HttpGet(const std::string& url, std::size_t maxBytes, long timeoutMs,
                      const std::atomic<bool>* cancel) {
  HttpGetResult result;
  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.error = "curl_easy_init failed";
    return result;
  }
  Sink sink{&result.body, maxBytes};
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // direct, whatever the environment says
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // callers may be on any thread
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  if (cancel != nullptr) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    // Progress callbacks are off by default; without this line the cancel flag would not be looked
    // at.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_cleanup(curl);
  result.tooLarge = sink.tooLarge;
  // Tested before code, because the short count also fails the transfer and would hide the real
  // reason.
  if (result.tooLarge) {
    result.body.clear();
    result.error = "answer larger than " + std::to_string(maxBytes) + " bytes";
    return result;
  }
  if (code != CURLE_OK) {
    result.body.clear();
    result.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    return result;
  }
  // A 404 leaves ok false with an empty error, but its status and body are kept.
  result.ok = result.status >= 200 && result.status < 300;
  return result;
}
