#ifndef QuorvaneHost_CoverSource_h
#define QuorvaneHost_CoverSource_h

#include <string>

namespace QuorvaneHost {

/// Where the cover of a followed track comes from: the picture its player names (mpris:artUrl),
/// or, when it names none, the local audio file it plays (xesam:url), whose tags or folder may
/// hold one as our own files' do. Both are URLs a bus peer chose, so the kind travels with them:
/// a file:// picture and a file:// audio file are read differently.
struct CoverSource {
    std::string url;
    bool isAudioFile = false;

    bool isEmpty() const { return url.empty(); }
    bool operator==(const CoverSource& other) const { return url == other.url && isAudioFile == other.isAudioFile; }
    bool operator!=(const CoverSource& other) const { return !(*this == other); }
};

}  // namespace QuorvaneHost

#endif
