#ifndef QuorvaneHost_CoverArtLookup_h
#define QuorvaneHost_CoverArtLookup_h

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CoverImage.h"
#include "LoadedTrack.h"

namespace QuorvaneHost {

/// Looks covers up at the Cover Art Archive on a thread of its own, so that play in real time
/// never waits for the web: a track starts with its cover from the cache, or without one, and
/// the cover follows when it comes. A track that wants another release, or none, ends the
/// transfer of an earlier one, whose cover is never handed out; one that wants the release
/// already under way (a followed player announcing its track anew) lets it go on. The destructor
/// ends a transfer under way and joins the thread. The caller uses it from one thread.
class CoverArtLookup {
public:
    CoverArtLookup() = default;
    ~CoverArtLookup();
    CoverArtLookup(const CoverArtLookup&) = delete;
    CoverArtLookup& operator=(const CoverArtLookup&) = delete;

    /// A track starts (or its release became known): when the player asks for its cover
    /// (CoverArtArchive::isWantedFor), the cover comes from the cache into the track at once, or
    /// is asked for in the background.
    void beginTrack(LoadedTrack& track, const std::vector<std::pair<std::string, std::string>>& runPreferences);
    /// The cover of the track begun last, once, when it has come.
    bool takeCoverOfTrack(CoverImage& cover);

private:
    void want(const std::string& releaseId);
    void run();

    std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    std::thread worker;
    bool stopping = false;
    std::string wantedRelease;  // empty: nothing is looked for
    uint64_t generation = 0;    // changes with every change of what is wanted
    bool hasRequest = false;    // wantedRelease waits for the worker
    bool hasResult = false;
    CoverImage result;
};

}  // namespace QuorvaneHost

#endif
