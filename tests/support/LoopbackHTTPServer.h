#ifndef LoopbackHTTPServer_h
#define LoopbackHTTPServer_h

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace QuorvaneTest {

/// A small HTTP/1.1 server on 127.0.0.1 (a port the system picks) that answers each path the
/// way a test says, honest or hostile, and records every request it receives. Each connection
/// has a thread of its own, so a trickling answer holds up nothing else; the destructor stops
/// and joins them all.
class LoopbackHTTPServer {
public:
    enum class Kind {
        kBody,              // status, extra headers and body, with Content-Length
        kBodyWithoutLength, // status 200 and body, ended by closing the connection
        kShortBody,         // announces more bytes than it sends, then closes
        kTrickle,           // status 200, then one byte every trickleIntervalInMS, forever
        kSilent,            // reads the request and sends nothing, ever
        kLateBody,          // as kBody, after delayInMS of silence (a slow server)
    };
    struct Response {
        Kind kind = Kind::kBody;
        int status = 200;
        std::string headers;  // extra header lines, each ending in "\r\n"
        std::string body;
        uint32_t trickleIntervalInMS = 100;
        uint32_t delayInMS = 0;  // kLateBody
    };

    LoopbackHTTPServer();
    ~LoopbackHTTPServer();
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    bool isRunning() const { return listenDescriptor >= 0; }
    uint16_t port() const { return listenPort; }
    /// "http://127.0.0.1:<port>"
    std::string origin() const;
    /// "https://127.0.0.1:<port>": the server speaks no TLS, but it counts the connections that
    /// open with a TLS handshake (and closes them), so a test sees that a client spoke HTTPS.
    std::string secureOrigin() const;
    std::string url(const std::string& path) const { return origin() + path; }

    /// Paths without an answer get 404.
    void answer(const std::string& path, const Response& response);
    static Response body(const std::string& text, int status = 200);
    static Response redirect(const std::string& location, int status = 302);
    /// An answer of another kind (a trickle, silence, a body cut short ...).
    static Response withKind(Kind kind, const std::string& body = "", uint32_t trickleIntervalInMS = 100);

    /// The request heads received so far (request line and headers, CR LF kept).
    std::vector<std::string> requests();
    std::size_t numberOfRequests();
    std::size_t numberOfTLSHellos();

private:
    void acceptLoop();
    void serve(int connection);
    bool readRequestHead(int connection, std::string& head);
    bool sendAll(int connection, const std::string& bytes);
    /// Sleeps up to the time, or less when the server stops; false when it stops.
    bool pause(uint32_t milliseconds);
    Response responseFor(const std::string& head);

    int listenDescriptor = -1;
    int wakePipe[2] = {-1, -1};
    uint16_t listenPort = 0;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::map<std::string, Response> responses;
    std::vector<std::string> receivedRequests;
    std::size_t receivedTLSHellos = 0;
    std::vector<std::thread> connectionThreads;
    std::thread acceptThread;
};

/// An answer that a client of an outside server must survive, named for the test's report.
struct HostileAnswer {
    const char* name;
    LoopbackHTTPServer::Response response;
};

/// Shows the answer by its name (in the name of a test that takes it as its parameter).
inline void PrintTo(const HostileAnswer& answer, std::ostream* out) { *out << answer.name; }

}  // namespace QuorvaneTest

#endif
