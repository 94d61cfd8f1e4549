#ifndef VisualHTTPClient_h
#define VisualHTTPClient_h

#include <cstddef>
#include <cstdint>

namespace Orbel {

/// Concurrent HTTP GET transfers, all moved on by one thread. The platform's client lives in
/// source/linux/; the download queue sees only this interface.
///
/// Every operation except wakeUp() belongs to the one thread that drives the transfers.
class VisualHTTPClient {
public:
    /// Bounds every transfer; each limit is measured by the client on a monotonic clock of its
    /// own, never on the plug-in's clock (which only moves with host messages).
    struct Limits {
        /// A body longer than this fails the transfer.
        uint64_t maximumBodyBytes;
        uint32_t connectTimeoutInMS;
        /// From the start of the transfer to its last byte, redirects included.
        uint32_t totalTimeoutInMS;
        /// Redirects followed (only to http and https); one more fails the transfer.
        uint32_t maximumRedirects;
    };

    /// Receives what the transfers bring, during perform().
    class Receiver {
    public:
        virtual ~Receiver() = default;
        /// Body bytes of the transfer; answering false fails it.
        virtual bool receiveBytes(uint32_t transfer, const void* bytes, std::size_t length) = 0;
        /// The transfer is over: completed means the whole body arrived with a status of 2xx;
        /// any error, status of 300 and above, short body or exceeded limit is a failure.
        /// httpStatus is the status of the server's whole answer; 0 when no whole answer came, a
        /// failure the client reports itself. A failure only the status tells (404 may be an
        /// answer in its own right) is the receiver's to report.
        virtual void transferEnded(uint32_t transfer, bool completed, int32_t httpStatus) = 0;
    };

    /// The platform's client sending the user agent text with every request; null (logged)
    /// when it cannot be made.
    static VisualHTTPClient* createPlatformClient(const Limits& limits, const char* userAgent);

    virtual ~VisualHTTPClient() = default;

    /// Starts a GET of the absolute http or https URL under the caller's transfer number;
    /// false (logged) when the client refuses it.
    virtual bool start(uint32_t transfer, const char* url) = 0;
    /// Ends the transfer without reporting it to a receiver; unknown numbers are ignored.
    virtual void cancel(uint32_t transfer) = 0;
    /// Does the work that is ready without waiting, reporting bytes and ended transfers.
    virtual void perform(Receiver& receiver) = 0;
    /// Sleeps until a transfer has work, wakeUp() is called, or the time has passed.
    virtual void wait(uint32_t maximumMilliseconds) = 0;
    /// Ends a wait early (also one that has not begun yet); callable from any thread.
    virtual void wakeUp() = 0;
};

}  // namespace Orbel

#endif
