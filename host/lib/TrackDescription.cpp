/*
 * Converts a track into the record the plug-in reads: texts go through HostText::storeInField,
 * numbers are copied unchanged, and fields not assigned here stay zero. The caller owns the result
 * and keeps it alive during the message.
 */
#include "TrackDescription.h"

#include "HostText.h"

namespace QuorvaneHost {

std::unique_ptr<ITTrackInfo> TrackDescription::makeTrackInfo() const {
    auto trackInfo = std::make_unique<ITTrackInfo>();  // value-initialised: all zero
    HostText::storeInField(trackInfo->name, name);
    HostText::storeInField(trackInfo->artist, artist);
    HostText::storeInField(trackInfo->album, album);
    HostText::storeInField(trackInfo->composer, composer);
    trackInfo->year = year;
    trackInfo->totalTimeInMS = totalTimeInMS;
    trackInfo->startTimeInMS = startTimeInMS;
    trackInfo->stopTimeInMS = stopTimeInMS;
    trackInfo->sizeInBytes = sizeInBytes;
    return trackInfo;
}

}  // namespace QuorvaneHost
