#ifndef QuorvaneHost_WebDownload_h
#define QuorvaneHost_WebDownload_h

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QuorvaneHost {

/// One GET of an http or https address with libcurl, for addresses that come from outside (a
/// followed player's cover, a web service): only http and https are spoken, also after a
/// redirect (a redirect to file: or another scheme fails), the body is held to a size cap, and
/// the transfer to its time limits. The request says nothing of the user beyond the user agent
/// "quorvane-player/<version>".
class WebDownload {
public:
    struct Limits {
        std::size_t maximumBytes;
        long connectTimeoutInMS;
        /// From the start to the last byte, redirects included.
        long totalTimeoutInMS;
        /// A transfer that brings no byte for this long fails (a trickle that stalls).
        long inactivityTimeoutInMS;
        long maximumRedirects;
    };

    enum class Result {
        kReceived,         ///< the whole body, with a status of 2xx
        kRefusedByServer,  ///< the server answered with another status (in status)
        kFailed            ///< no answer: refused address, network, limits, or a stop (error says)
    };

    /// Asks for the URL. shouldStop (may be empty) is asked now and then during the transfer; true
    /// ends it with kFailed.
    static Result get(const std::string& url, const Limits& limits, const std::function<bool()>& shouldStop,
                      std::vector<uint8_t>& bytes, long& status, std::string& error);
    /// Whether the URL is an absolute http or https address (any letter case in the scheme).
    static bool isWebAddress(const std::string& url);
};

}  // namespace QuorvaneHost

#endif
