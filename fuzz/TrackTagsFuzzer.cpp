// libFuzzer entry for the player's tag reading: the input's first byte picks the kind of file
// (by its extension, as the player picks it), the rest is the file. TagLib reads it; our side
// picks the cover and the lyrics and checks both as the track loader does before passing them on.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CoverImage.h"
#include "LyricsText.h"
#include "TrackTags.h"
#include "UTF8Text.h"

namespace {

using QuorvaneHost::CoverImage;
using QuorvaneHost::LyricsText;
using QuorvaneHost::TrackTags;
using QuorvaneHost::UTF8Text;

const char* const kExtensions[] = {"mp3", "flac", "ogg", "opus", "wav", "aiff", "m4a", "wv", "ape", "spx"};
constexpr std::size_t kNumberOfExtensions = sizeof(kExtensions) / sizeof(kExtensions[0]);

std::string theFolder;

bool writeWhole(const std::string& path, const uint8_t* data, std::size_t size) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) return false;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = ::write(descriptor, data + written, size - written);
        if (count <= 0) break;
        written += static_cast<std::size_t>(count);
    }
    return ::close(descriptor) == 0 && written == size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Memory-backed where there is such a folder: the file is written once per input.
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/quorvane-fuzz-tags-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    theFolder = folder.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string path = theFolder + "/track." + kExtensions[data[0] % kNumberOfExtensions];
    if (!writeWhole(path, data + 1, size - 1)) std::abort();
    TrackTags tags = TrackTags::readFromFile(path);
    ::unlink(path.c_str());
    if (!tags.coverBytes.empty()) {
        CoverImage cover;
        std::string error;
        if (cover.assign(std::move(tags.coverBytes), error)) {
            if (cover.getWidth() == 0 || cover.getHeight() == 0 || cover.getWidth() > CoverImage::kMaximumSide ||
                cover.getHeight() > CoverImage::kMaximumSide) {
                std::fprintf(stderr, "tags: a cover of %ux%u was taken\n", cover.getWidth(), cover.getHeight());
                std::abort();
            }
        }
    }
    // Embedded lyrics go on as the loader passes them: checked, with normalised line ends.
    if (tags.lyrics.size() <= LyricsText::kMaximumFileBytes && UTF8Text::isValid(tags.lyrics))
        (void)LyricsText::normalised(tags.lyrics);
    return 0;
}
