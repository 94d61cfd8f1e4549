/*
 * Finds a release's front cover in a local cache or on a web server and remembers the outcome.
 * isWantedFor() decides whether to ask at all, and fetch() wraps lookUp() to report failures.
 * lookUp() tries the kept cover, then the kept "none" marker and last the network, and keep()
 * stores what the network said. The cache is optional: without a folder for it each path is empty,
 * reads miss and nothing is stored.
 */
#include "CoverArtArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Folder.h"
#include "PreferenceFile.h"
#include "UserFolders.h"
#include "WholeFile.h"

namespace QuorvaneHost {

namespace {

// The update check's limits: a server that connects within 5 s and answers within 15 s, with no
// pause of 4 s or more.
constexpr long kConnectTimeoutInMS = 5000;
constexpr long kTotalTimeoutInMS = 15000;
constexpr long kInactivityTimeoutInMS = 4000;
constexpr long kMaximumRedirects = 3;
constexpr long kNotFoundStatus = 404;

std::string cacheFolder() {
    const std::string folder = UserFolders::cacheFolder();
    return folder.empty() ? std::string() : folder + "/covers";
}

// Used for file names and the URL, so an id in capitals shares the cache entry of the same id in
// small letters. The cast is needed because std::tolower is undefined for negative char values.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// The cache file of the release with the ending; empty without a cache folder.
std::string cachePath(const std::string& releaseId, const char* ending) {
    const std::string folder = cacheFolder();
    return folder.empty() ? std::string() : folder + "/" + lowerCase(releaseId) + ending;
}

// The marker's content is not read: its modification time is the time of the answer, and it counts
// for 604800 seconds. lstat() does not follow a link, so only a regular file in that place is
// accepted.
bool noAnswerIsRecent(const std::string& releaseId) {
    const std::string path = cachePath(releaseId, ".none");
    struct stat status;
    return !path.empty() && ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           std::time(nullptr) - status.st_mtime < CoverArtArchive::kNoAnswerLifetimeInSeconds;
}

/// Puts the bytes into the cache file whole: a temporary file of a name of its own, renamed.
void keep(const std::string& releaseId, const char* ending, const std::vector<uint8_t>& bytes) {
    const std::string path = cachePath(releaseId, ending);
    std::string error;
    if (path.empty() || !Folder::makeWithParents(cacheFolder(), 0700, error)) return;
    // The temporary file lies in the same folder so that rename() stays within one file system and
    // replaces the old entry in one step. mkostemp() writes the chosen name into this string.
    std::string temporaryPath = path + ".XXXXXX";
    const int descriptor = ::mkostemp(&temporaryPath[0], O_CLOEXEC);
    if (descriptor < 0) return;
    const bool written = WholeFile::writeAll(descriptor, bytes.data(), bytes.size());
    // The order counts: the descriptor is closed in any case, and the rename happens only after a
    // complete write and a clean close. Otherwise the temporary file is removed and the old entry
    // stays.
    if (::close(descriptor) != 0 || !written || ::rename(temporaryPath.c_str(), path.c_str()) != 0)
        ::unlink(temporaryPath.c_str());
}

}  // namespace

WebDownload::Limits CoverArtArchive::limits() {
    return WebDownload::Limits{kMaximumBytes, kConnectTimeoutInMS, kTotalTimeoutInMS, kInactivityTimeoutInMS,
                               kMaximumRedirects};
}

std::string CoverArtArchive::server() {
    const char* server = std::getenv(kServerVariable);
    // Trailing slashes are cut because lookUp() appends a path that begins with one. A value made
    // only of slashes becomes empty and so turns lookups off.
    std::string text = server ? server : kDefaultServer;
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

bool CoverArtArchive::isReleaseId(const std::string& text) {
    // The positions of the dashes: 8 digits, then a dash at 8, four digits at 9 to 12, a dash at
    // 13 and so on; 32 digits and 4 dashes make the 36 characters.
    static const std::size_t kGroupEnds[] = {8, 13, 18, 23};
    if (text.size() != 36) return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        bool dash = false;
        for (std::size_t end : kGroupEnds) dash = dash || index == end;
        if (dash ? text[index] != '-' : !std::isxdigit(static_cast<unsigned char>(text[index]))) return false;
    }
    return true;
}

bool CoverArtArchive::findCached(const std::string& releaseId, CoverImage& cover) {
    if (!isReleaseId(releaseId)) return false;
    const std::string path = cachePath(releaseId, ".cover");
    std::vector<uint8_t> bytes;
    std::string ignored;
    // The reason is dropped since a miss is no error here. A kept file that no longer decodes is
    // also a miss, so lookUp() can go on to the server and replace it.
    return !path.empty() && WholeFile::read(path, kMaximumBytes, bytes, ignored) && cover.assign(std::move(bytes), ignored);
}

bool CoverArtArchive::isWantedFor(const LoadedTrack& track,
                                  const std::vector<std::pair<std::string, std::string>>& runPreferences) {
    // The checks on the track come first, so the preference file is read only for a track that
    // could use a cover. With no setting anywhere the answer is no.
    return track.cover.isEmpty() && isReleaseId(track.releaseId) &&
           PreferenceFile::boolValue(PreferenceFile::folderPath(QUORVANE_DOMAIN_IDENTIFIER), runPreferences,
                                     "kOnlineCoverArtPref", false);
}

CoverArtArchive::Result CoverArtArchive::fetch(const std::string& releaseId, CoverImage& cover,
                                               const std::function<bool()>& shouldStop) {
    std::string error;
    const Result result = lookUp(releaseId, cover, shouldStop, error);
    // Calling an empty std::function throws, hence the test before the call.
    if (result == Result::kFailed && !(shouldStop && shouldStop()))
        std::fprintf(stderr, "quorvane-player: no cover from the Cover Art Archive: %s\n", error.c_str());
    return result;
}

CoverArtArchive::Result CoverArtArchive::lookUp(const std::string& releaseId, CoverImage& cover,
                                                const std::function<bool()>& shouldStop, std::string& error) {
    if (!isReleaseId(releaseId)) {
        error = "the release id of the tags is not a MusicBrainz id";
        return Result::kFailed;
    }
    // Checked before the marker and the server, so a kept cover is found even when lookups are
    // turned off.
    if (findCached(releaseId, cover)) return Result::kFound;
    if (noAnswerIsRecent(releaseId)) return Result::kNone;
    const std::string serverURL = server();
    if (serverURL.empty()) return Result::kNone;
    std::vector<uint8_t> bytes;
    long status = 0;
    const WebDownload::Result answer = WebDownload::get(serverURL + "/release/" + lowerCase(releaseId) + "/front-500",
                                                        limits(), shouldStop, bytes, status, error);
    // Only a 404 is remembered as "none". Other refusals, such as a 500, fall through to kFailed
    // and leave no marker, so the next call asks again.
    if (answer == WebDownload::Result::kRefusedByServer && status == kNotFoundStatus) {
        keep(releaseId, ".none", {});
        return Result::kNone;
    }
    if (answer != WebDownload::Result::kReceived) return Result::kFailed;
    // Decoded into a local image, so a broken answer leaves the caller's cover as it was. The
    // bytes are not moved from, as keep() still needs them.
    CoverImage received;
    if (!received.assign(bytes, error)) return Result::kFailed;
    // Only a picture that decodes is kept: a broken answer is asked for again next time.
    keep(releaseId, ".cover", bytes);
    cover = std::move(received);
    return Result::kFound;
}

}  // namespace QuorvaneHost
