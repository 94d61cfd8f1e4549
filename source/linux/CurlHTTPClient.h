#ifndef CurlHTTPClient_h
#define CurlHTTPClient_h

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "VisualHTTPClient.h"

namespace Orbel {

/// The HTTP client on Linux: libcurl's multi interface, one easy handle per transfer.
///
/// Only http and https are spoken, also after a redirect; no compressed bodies are asked for, no
/// cookies kept, and the request carries no header beyond Host and the user agent. Time limits
/// are libcurl's own, measured on its monotonic clock.
class CurlHTTPClient : public VisualHTTPClient {
public:
    /// A new client, or null (logged) when libcurl cannot make a multi handle.
    static CurlHTTPClient* create(const Limits& limits, const char* userAgent);
    ~CurlHTTPClient() override;
    CurlHTTPClient(const CurlHTTPClient&) = delete;
    CurlHTTPClient& operator=(const CurlHTTPClient&) = delete;

    bool start(uint32_t transfer, const char* url) override;
    void cancel(uint32_t transfer) override;
    void perform(Receiver& receiver) override;
    void wait(uint32_t maximumMilliseconds) override;
    void wakeUp() override;

private:
    struct Transfer;

    CurlHTTPClient(CURLM* multi, const Limits& limits, const char* userAgent);
    bool configure(Transfer& transfer, const char* url);
    void finish(CURL* handle, CURLcode result, Receiver& receiver);
    static size_t receiveBody(char* bytes, size_t size, size_t count, void* transfer);

    CURLM* multi;
    Limits limits;
    std::string userAgent;
    curl_slist* requestHeaders = nullptr;
    std::map<uint32_t, std::unique_ptr<Transfer>> transfers;
    Receiver* currentReceiver = nullptr;  // set during perform(), where the body arrives
};

}  // namespace Orbel

#endif
