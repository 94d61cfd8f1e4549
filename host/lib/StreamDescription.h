#ifndef QuorvaneHost_StreamDescription_h
#define QuorvaneHost_StreamDescription_h

#include <memory>
#include <string>

#include "iTunesVisualAPI.h"

namespace QuorvaneHost {

/// The stream the player announces with 'Vply' and 'Ctrk' while it plays a stream. The plug-in
/// treats it as a stream only when the title, URL or message is set.
struct StreamDescription {
    std::string title;  // UTF-8; each text is cut to 255 UTF-16 code units in the record
    std::string url;
    std::string message;
    std::string name;

    /// The zero-filled protocol record with these fields.
    std::unique_ptr<ITStreamInfo> makeStreamInfo() const;
};

}  // namespace QuorvaneHost

#endif
