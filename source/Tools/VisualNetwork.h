#ifndef VisualNetwork_h
#define VisualNetwork_h

#include <cstddef>

namespace Orbel {

class VisualItemIdentifier;
class VisualObject;
class VisualString;

/// The front through which the rest of the system reaches the download queue, and the rules
/// for the web addresses it accepts.
class VisualNetwork {
public:
    static bool addToDownloadQueue(const VisualString& url, VisualObject* target,
                                   const VisualItemIdentifier& requestIdentifier);
    static bool removeDownload(const VisualItemIdentifier& requestIdentifier);
    static bool removeDownloadForObject(const VisualItemIdentifier& objectIdentifier);
    static bool startDownloadThreadIfNeeded();
    static void dispose();

    /// The URL with every percent escape replaced by its character and then every character
    /// that may not stand in a URL escaped as UTF-8 bytes, so that an escaped and an unescaped
    /// space both come out escaped once. A new heap string owned by the caller, or null when the
    /// unescaped text is not UTF-8.
    static VisualString* createNormalizedURLString(const VisualString& url);

    /// An absolute http or https URL with a host, of at most maximumLength bytes, without control
    /// characters (C0, DEL, C1); so also never one that begins with '-'.
    static bool isAcceptableWebURL(const char* url, std::size_t maximumLength);
};

}  // namespace Orbel

#endif
