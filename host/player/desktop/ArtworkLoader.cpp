#include "ArtworkLoader.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "WholeFile.h"

namespace QuorvaneHost {

namespace {

bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    if (text.size() < length) return false;
    for (std::size_t index = 0; index < length; ++index)
        if (std::tolower(static_cast<unsigned char>(text[index])) != prefix[index]) return false;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct DownloadBuffer {
    std::vector<uint8_t>* bytes;
    std::size_t maximumBytes;
    bool tooLarge = false;
};

/// libcurl asks this now and then during a transfer: a non-zero answer ends it.
int transferGoesOn(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancelled = static_cast<const std::atomic<bool>*>(userData);
    return cancelled != nullptr && cancelled->load() ? 1 : 0;
}

size_t receiveBytes(char* data, size_t size, size_t count, void* userData) {
    auto* buffer = static_cast<DownloadBuffer*>(userData);
    const std::size_t length = size * count;
    if (buffer->bytes->size() + length > buffer->maximumBytes) {
        buffer->tooLarge = true;
        return 0;  // ends the transfer
    }
    buffer->bytes->insert(buffer->bytes->end(), data, data + length);
    return length;
}

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool ArtworkLoader::pathOfFileURL(const std::string& url, std::string& path) {
    if (!startsWithIgnoringCase(url, "file://")) return false;
    std::string rest = url.substr(7);
    if (startsWithIgnoringCase(rest, "localhost/")) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') return false;  // a remote host, or no absolute path
    std::string decoded;
    for (std::size_t index = 0; index < rest.size(); ++index) {
        if (rest[index] == '?' || rest[index] == '#') break;
        if (rest[index] != '%') {
            decoded += rest[index];
            continue;
        }
        if (index + 2 >= rest.size()) return false;
        const int high = hexDigit(rest[index + 1]), low = hexDigit(rest[index + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
        decoded += static_cast<char>(high * 16 + low);
        index += 2;
    }
    path = decoded;
    return true;
}

bool ArtworkLoader::download(const std::string& url, std::size_t maximumBytes, long timeLimitInMS,
                             const std::atomic<bool>* cancelled, std::vector<uint8_t>& bytes, std::string& error) {
    initialiseCurlOnce();
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        error = "libcurl cannot make a transfer";
        return false;
    }
    DownloadBuffer buffer{&bytes, maximumBytes};
    char curlError[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Only web addresses, also after a redirect: the URL comes from another program.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeLimitInMS);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maximumBytes));
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBytes);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "quorvane-player/" QUORVANE_PLAYER_VERSION);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, transferGoesOn);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancelled));
    const CURLcode result = curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    if (buffer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        error = "larger than " + WholeFile::sizeText(maximumBytes);
        return false;
    }
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        error = "cancelled";
        return false;
    }
    if (result != CURLE_OK) {
        error = *curlError ? curlError : curl_easy_strerror(result);
        return false;
    }
    return true;
}

bool ArtworkLoader::load(const std::string& url, CoverImage& cover, std::string& error, std::size_t maximumBytes,
                         long timeLimitInMS, const std::atomic<bool>* cancelled) {
    std::vector<uint8_t> bytes;
    std::string path;
    if (pathOfFileURL(url, path)) {
        if (!WholeFile::read(path, maximumBytes, bytes, error)) return false;
    } else if (startsWithIgnoringCase(url, "http://") || startsWithIgnoringCase(url, "https://")) {
        if (!download(url, maximumBytes, timeLimitInMS, cancelled, bytes, error)) return false;
    } else {
        error = "not a file, http or https address";
        return false;
    }
    return cover.assign(std::move(bytes), error);
}

}  // namespace QuorvaneHost
