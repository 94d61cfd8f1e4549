#ifndef QuorvaneHost_TrackDescription_h
#define QuorvaneHost_TrackDescription_h

#include <cstdint>
#include <memory>
#include <string>

#include "iTunesVisualAPI.h"

namespace QuorvaneHost {

/// The track the player announces with 'Vply' and 'Ctrk', in the player's own terms. Zero
/// numbers mean unknown or unset, as in the protocol.
struct TrackDescription {
    std::string name;  // UTF-8; each text is cut to 255 UTF-16 code units in the record
    std::string artist;
    std::string album;
    std::string composer;
    uint16_t year = 0;
    uint32_t totalTimeInMS = 0;
    uint32_t startTimeInMS = 0;
    uint32_t stopTimeInMS = 0;
    uint64_t sizeInBytes = 0;

    /// The zero-filled protocol record with these fields.
    std::unique_ptr<ITTrackInfo> makeTrackInfo() const;
};

}  // namespace QuorvaneHost

#endif
