#include "CurlHTTPClient.h"

#include <mutex>

#include "VisualErrorHandling.h"

namespace Orbel {

namespace {

const char kWebProtocols[] = "http,https";
constexpr long kFirstSuccessStatus = 200;
constexpr long kFirstNonSuccessStatus = 300;

// No server was reached at all: no network, no name resolution, nothing listening, no connection
// in time. On a machine offline every show's update check ends so; that is the machine's state,
// not a fault worth a warning each time. A server that was reached and then failed is reported.
bool serverWasNotReached(CURL* handle, CURLcode result) {
    curl_off_t connectTime = 0;
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connectTime);
    return result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_RESOLVE_PROXY ||
           result == CURLE_COULDNT_CONNECT || (result == CURLE_OPERATION_TIMEDOUT && connectTime == 0);
}

/// libcurl's global set-up is not thread-safe before 7.84 and must run once per process.
bool initialiseLibcurlOnce() {
    static std::once_flag once;
    static bool initialised = false;
    std::call_once(once, []() { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return initialised;
}

}  // namespace

struct CurlHTTPClient::Transfer {
    CurlHTTPClient* client = nullptr;
    uint32_t number = 0;
    CURL* handle = nullptr;
    uint64_t bytesReceived = 0;
    bool refusedByReceiver = false;
    char errorText[CURL_ERROR_SIZE] = {0};
};

VisualHTTPClient* VisualHTTPClient::createPlatformClient(const Limits& limits, const char* userAgent) {
    return CurlHTTPClient::create(limits, userAgent);
}

CurlHTTPClient* CurlHTTPClient::create(const Limits& limits, const char* userAgent) {
    if (!initialiseLibcurlOnce()) {
        writeLog("Err: libcurl could not be initialised; no downloads");
        return nullptr;
    }
    CURLM* multi = curl_multi_init();
    if (!multi) {
        writeLog("Err: libcurl could not make a multi handle; no downloads");
        return nullptr;
    }
    return new CurlHTTPClient(multi, limits, userAgent);
}

CurlHTTPClient::CurlHTTPClient(CURLM* aMulti, const Limits& someLimits, const char* aUserAgent)
    : multi(aMulti), limits(someLimits), userAgent(aUserAgent ? aUserAgent : "") {
    // "Accept:" with no value removes libcurl's default header: the request says nothing about
    // the user beyond the user agent.
    requestHeaders = curl_slist_append(nullptr, "Accept:");
}

CurlHTTPClient::~CurlHTTPClient() {
    for (auto& entry : transfers) {
        curl_multi_remove_handle(multi, entry.second->handle);
        curl_easy_cleanup(entry.second->handle);
    }
    transfers.clear();
    curl_multi_cleanup(multi);
    curl_slist_free_all(requestHeaders);
}

bool CurlHTTPClient::configure(Transfer& transfer, const char* url) {
    CURL* handle = transfer.handle;
    bool ok = curl_easy_setopt(handle, CURLOPT_URL, url) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kWebProtocols) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kWebProtocols) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(limits.maximumRedirects)) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_HTTPHEADER, requestHeaders) == CURLE_OK;
    // Status 400 and above ends the transfer before its body.
    ok = ok && curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                                static_cast<curl_off_t>(limits.maximumBodyBytes)) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutInMS)) ==
                   CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeoutInMS)) == CURLE_OK;
    // Threads share the process: no signals for name look-up time-outs.
    ok = ok && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlHTTPClient::receiveBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_PRIVATE, &transfer) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.errorText) == CURLE_OK;
    return ok;
}

bool CurlHTTPClient::start(uint32_t number, const char* url) {
    if (!url || transfers.count(number) != 0) return false;
    auto transfer = std::make_unique<Transfer>();
    transfer->client = this;
    transfer->number = number;
    transfer->handle = curl_easy_init();
    if (!transfer->handle) {
        writeLog("Err: libcurl could not make a transfer handle");
        return false;
    }
    if (!configure(*transfer, url) || curl_multi_add_handle(multi, transfer->handle) != CURLM_OK) {
        writeLog("Err: libcurl refused a download request");
        curl_easy_cleanup(transfer->handle);
        return false;
    }
    transfers.emplace(number, std::move(transfer));
    return true;
}

void CurlHTTPClient::cancel(uint32_t number) {
    auto found = transfers.find(number);
    if (found == transfers.end()) return;
    curl_multi_remove_handle(multi, found->second->handle);
    curl_easy_cleanup(found->second->handle);
    transfers.erase(found);
}

size_t CurlHTTPClient::receiveBody(char* bytes, size_t size, size_t count, void* userData) {
    auto* transfer = static_cast<Transfer*>(userData);
    const size_t length = size * count;
    CurlHTTPClient* client = transfer->client;
    // The announced size is checked by libcurl; a body without one is counted here.
    if (transfer->bytesReceived + length > client->limits.maximumBodyBytes || !client->currentReceiver ||
        !client->currentReceiver->receiveBytes(transfer->number, bytes, length)) {
        transfer->refusedByReceiver = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    transfer->bytesReceived += length;
    return length;
}

void CurlHTTPClient::finish(CURL* handle, CURLcode result, Receiver& receiver) {
    Transfer* transfer = nullptr;
    curl_easy_getinfo(handle, CURLINFO_PRIVATE, &transfer);
    if (!transfer) return;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    const bool completed =
        result == CURLE_OK && status >= kFirstSuccessStatus && status < kFirstNonSuccessStatus;
    // The server's answer was whole and only its status says no: the receiver judges that.
    const bool failedByStatus = !completed && (result == CURLE_OK || result == CURLE_HTTP_RETURNED_ERROR);
    if (!completed && transfer->refusedByReceiver) {
        writeLogFormat("Warn: Download refused after %llu bytes (limit %llu)",
                       static_cast<unsigned long long>(transfer->bytesReceived),
                       static_cast<unsigned long long>(limits.maximumBodyBytes));
    } else if (!completed && !failedByStatus && !serverWasNotReached(handle, result)) {
        writeLogFormat("Warn: Download failed: %s (status %ld)",
                       transfer->errorText[0] ? transfer->errorText : curl_easy_strerror(result), status);
    }
    const uint32_t number = transfer->number;
    cancel(number);
    receiver.transferEnded(number, completed, completed || failedByStatus ? static_cast<int32_t>(status) : 0);
}

void CurlHTTPClient::perform(Receiver& receiver) {
    currentReceiver = &receiver;
    int running = 0;
    curl_multi_perform(multi, &running);
    int remaining = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &remaining)) {
        if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result, receiver);
    }
    currentReceiver = nullptr;
}

void CurlHTTPClient::wait(uint32_t maximumMilliseconds) {
    // libcurl shortens the wait to its own next time-out.
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(maximumMilliseconds), nullptr);
}

void CurlHTTPClient::wakeUp() { curl_multi_wakeup(multi); }

}  // namespace Orbel
