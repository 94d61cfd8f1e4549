/*
 * Gets cover art either from an image address or from what belongs to a local audio file. An image
 * address is first tried as a file URL and then as a web address; both ways collect the bytes
 * under the same size limit before the cover takes them over. For an audio file the URL is turned
 * into a path, its tags are read, and the cover search works from path and tags.
 */
#include "ArtworkLoader.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "TrackLoader.h"
#include "TrackTags.h"
#include "WebDownload.h"
#include "WholeFile.h"

namespace QuorvaneHost {

namespace {

// The prefix must be given in lower case, as only the text is lowered.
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

}  // namespace

bool ArtworkLoader::pathOfFileURL(const std::string& url, std::string& path) {
    if (!startsWithIgnoringCase(url, "file://")) return false;
    std::string rest = url.substr(7);
    // Cuts 9 of the 10 characters so that the slash stays: "localhost/a.png" becomes "/a.png".
    if (startsWithIgnoringCase(rest, "localhost/")) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') return false;  // a remote host, or no absolute path
    std::string decoded;
    for (std::size_t index = 0; index < rest.size(); ++index) {
        // Tested before decoding, so a bare '?' or '#' ends the path while "%3F" and "%23" put
        // those characters into it.
        if (rest[index] == '?' || rest[index] == '#') break;
        if (rest[index] != '%') {
            decoded += rest[index];
            continue;
        }
        // Both digits must still be there: "/a%4" is refused.
        if (index + 2 >= rest.size()) return false;
        const int high = hexDigit(rest[index + 1]), low = hexDigit(rest[index + 2]);
        // "%00" is refused too, since a zero byte would cut the path short where it is passed on
        // as a C string.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
        // Escapes are decoded byte by byte: "%20" gives 2 * 16 + 0 = 32, a space, and a UTF-8
        // character comes together from several escapes.
        decoded += static_cast<char>(high * 16 + low);
        index += 2;
    }
    // Set only on success; a refused URL leaves the caller's path as it was.
    path = decoded;
    return true;
}

bool ArtworkLoader::download(const std::string& url, std::size_t maximumBytes, long timeLimitInMS,
                             const std::atomic<bool>* cancelled, std::vector<uint8_t>& bytes, std::string& error) {
    const WebDownload::Limits limits{maximumBytes, timeLimitInMS, timeLimitInMS, timeLimitInMS, kMaximumRedirects};
    long status = 0;
    // Without a flag the download cannot be cancelled; with one, the flag must stay alive until
    // this call returns.
    const auto isCancelled = [cancelled] { return cancelled != nullptr && cancelled->load(); };
    return WebDownload::get(url, limits, isCancelled, bytes, status, error) == WebDownload::Result::kReceived;
}

void ArtworkLoader::loadOfAudioFile(const std::string& trackUrl, CoverImage& cover, std::string& releaseId) {
    std::string path;
    struct stat status;
    // The bus peer names the file: only a regular file is opened, never a pipe or a device.
    if (!pathOfFileURL(trackUrl, path) || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    const TrackTags tags = TrackTags::readFromFile(path);
    std::string warnings;
    TrackLoader::findCover(path, tags, cover, warnings);
    if (!warnings.empty()) std::fprintf(stderr, "quorvane-player: %s: %s", path.c_str(), warnings.c_str());
    // Reached only for a regular file; otherwise the early return leaves both cover and release id
    // untouched.
    releaseId = tags.releaseId;
}

bool ArtworkLoader::load(const std::string& url, CoverImage& cover, std::string& error, std::size_t maximumBytes,
                         long timeLimitInMS, const std::atomic<bool>* cancelled) {
    std::vector<uint8_t> bytes;
    std::string path;
    // The time limit and the cancel flag apply to downloads alone; a local file is bound just by
    // the size limit.
    if (pathOfFileURL(url, path)) {
        if (!WholeFile::read(path, maximumBytes, bytes, error)) return false;
    } else if (WebDownload::isWebAddress(url)) {
        if (!download(url, maximumBytes, timeLimitInMS, cancelled, bytes, error)) return false;
    } else {
        error = "not a file, http or https address";
        return false;
    }
    // Having the bytes is not enough: the result is whether the cover accepts them.
    return cover.assign(std::move(bytes), error);
}

}  // namespace QuorvaneHost
