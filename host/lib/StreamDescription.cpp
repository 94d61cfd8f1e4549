/*
 * Converts a stream's four texts into the fixed record the plug-in reads; the caller owns it and
 * must keep it alive while a message points to it.
 */
#include "StreamDescription.h"

#include "HostText.h"

namespace QuorvaneHost {

std::unique_ptr<ITStreamInfo> StreamDescription::makeStreamInfo() const {
    auto streamInfo = std::make_unique<ITStreamInfo>();  // value-initialised: all zero
    HostText::storeInField(streamInfo->streamTitle, title);
    HostText::storeInField(streamInfo->streamURL, url);
    HostText::storeInField(streamInfo->streamMessage, message);
    HostText::storeInField(streamInfo->streamName, name);
    return streamInfo;
}

}  // namespace QuorvaneHost
