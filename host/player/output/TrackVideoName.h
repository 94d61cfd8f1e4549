#ifndef QuorvaneHost_TrackVideoName_h
#define QuorvaneHost_TrackVideoName_h

#include <string>

namespace QuorvaneHost {

/// The file name of one track's video in an export of one video per track: "NN - Title.mp4",
/// NN the track's place in the playlist in two digits (three from the hundredth on). People
/// copy such videos to other systems and upload them, so the title loses every character that a
/// file name cannot hold on the common ones (/ \ : * ? " < > | and control characters), each
/// replaced by '_', as well as spaces and dots at its ends; malformed UTF-8 is replaced the same
/// way, and a long title is cut at a character so that the name stays within 255 bytes.
class TrackVideoName {
public:
    static constexpr const char* kExtension = ".mp4";
    /// The longest file name most file systems take, in bytes.
    static constexpr std::size_t kMaximumNameBytes = 255;

    /// The name for the track at position (from 1) with the title; "Track" stands in for a
    /// title with nothing left.
    static std::string forTrack(int position, const std::string& title);
};

}  // namespace QuorvaneHost

#endif
