/*
 * Fetches one web address into memory with a libcurl handle that lives for a single call. get()
 * blocks in curl_easy_perform, which calls receiveBytes() for the body and progress() for the stop
 * question. Both callbacks share a Transfer on the stack of get(), where they note why they ended
 * the transfer. get() reads those notes first, then libcurl's own result, and the HTTP status
 * last.
 */
#include "WebDownload.h"

#include <curl/curl.h>
#include <strings.h>

#include <mutex>

#include "WholeFile.h"

namespace QuorvaneHost {

namespace {

// What the callbacks need from get(). The pointers refer to its arguments, so the record is valid
// only while get() runs.
struct Transfer {
    std::vector<uint8_t>* bytes;
    std::size_t maximumBytes;
    const std::function<bool()>* shouldStop;
    bool tooLarge = false;
    bool stopped = false;
};

// Appends one piece of the body. The size is tested before the insert, so bytes never grows beyond
// the maximum; a body of exactly the maximum is accepted.
size_t receiveBytes(char* data, size_t size, size_t count, void* userData) {
    auto* transfer = static_cast<Transfer*>(userData);
    const std::size_t length = size * count;
    if (transfer->bytes->size() + length > transfer->maximumBytes) {
        transfer->tooLarge = true;
        return 0;  // ends the transfer
    }
    transfer->bytes->insert(transfer->bytes->end(), data, data + length);
    return length;
}

int progress(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(userData);
    // An empty function would throw when called, so it is tested first. Once set, stopped stays
    // set.
    if (*transfer->shouldStop && (*transfer->shouldStop)()) transfer->stopped = true;
    return transfer->stopped ? 1 : 0;  // non-zero aborts
}

// libcurl's global set-up has to be done before handles are used; call_once also makes a second
// thread wait until the first has finished it.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool WebDownload::isWebAddress(const std::string& url) {
    return ::strncasecmp(url.c_str(), "http://", 7) == 0 || ::strncasecmp(url.c_str(), "https://", 8) == 0;
}

WebDownload::Result WebDownload::get(const std::string& url, const Limits& limits,
                                     const std::function<bool()>& shouldStop, std::vector<uint8_t>& bytes,
                                     long& status, std::string& error) {
    bytes.clear();
    status = 0;
    if (!isWebAddress(url)) {
        error = "not an http or https address";
        return Result::kFailed;
    }
    initialiseCurlOnce();
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        error = "libcurl cannot make a transfer";
        return Result::kFailed;
    }
    Transfer transfer{&bytes, limits.maximumBytes, &shouldStop};
    char curlError[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits.maximumRedirects);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutInMS);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limits.totalTimeoutInMS);
    // Less than a byte a second over the inactivity time: the transfer has stalled.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl takes whole seconds here, so the limit is rounded up: 1500 ms becomes 2 s, and 1 ms
    // becomes 1 s instead of 0, which would switch the check off.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, (limits.inactivityTimeoutInMS + 999) / 1000);
    // This refuses a body whose announced length is too large before it is received;
    // receiveBytes() covers a body of unknown length.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maximumBytes));
    // Keeps libcurl from using signals for its timeouts, which would be unsuitable in a program
    // with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBytes);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls the progress function only when this option is 0.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "quorvane-player/" QUORVANE_PLAYER_VERSION);
    const CURLcode result = curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    // The flags go before the result, because libcurl reports both cases only as a general abort
    // or write error.
    if (transfer.stopped) {
        error = "stopped";
        return Result::kFailed;
    }
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        error = "larger than " + WholeFile::sizeText(limits.maximumBytes);
        return Result::kFailed;
    }
    if (result != CURLE_OK) {
        // libcurl does not fill the buffer for every error; the general text for the code stands
        // in when it is empty.
        error = *curlError ? curlError : curl_easy_strerror(result);
        return Result::kFailed;
    }
    if (status < 200 || status >= 300) {
        error = "the server answered status " + std::to_string(status);
        // An error page's body must not pass for the content that was asked for.
        bytes.clear();
        return Result::kRefusedByServer;
    }
    return Result::kReceived;
}

}  // namespace QuorvaneHost
