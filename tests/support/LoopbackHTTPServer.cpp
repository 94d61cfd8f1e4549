/*
 * Serves prepared HTTP answers over loopback sockets. The constructor binds, listens and starts
 * the accept thread, which hands each connection to a thread running serve(): read the head,
 * record it, look up the answer by path, send it the way its kind asks. One mutex guards the
 * answers, the records and additions to the thread list. Each poll also watches the wake pipe, so
 * the byte the destructor writes there ends the wait.
 */
#include "LoopbackHTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace QuorvaneTest {

namespace {

constexpr std::size_t kLongestRequestHead = 16 * 1024;
// The first byte of a TLS record that carries a handshake (a client's hello).
constexpr char kTLSHandshakeRecord = 0x16;

// A status without a case still gets a phrase: 418 gives "HTTP/1.1 418 Status".
const char* reasonOf(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

std::string statusLine(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
}

}  // namespace

LoopbackHTTPServer::LoopbackHTTPServer() {
    // An early return leaves listenDescriptor at -1, so isRunning() answers false and no thread
    // exists to join.
    if (::pipe2(wakePipe, O_CLOEXEC) != 0) return;
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(descriptor, 16) != 0 ||
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(descriptor);
        return;
    }
    // getsockname() has overwritten the requested port 0 with the one the system chose, in network
    // byte order.
    listenPort = ntohs(address.sin_port);
    listenDescriptor = descriptor;
    // Starts last, because the accept thread reads listenDescriptor without a lock.
    acceptThread = std::thread([this]() { acceptLoop(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    // Set before the wake byte is written, so a thread that the byte wakes already sees it.
    stopping = true;
    // Nobody reads this byte: the pipe stays readable, so one write wakes all the polling threads,
    // however many there are.
    if (wakePipe[1] >= 0) {
        const char wake = 'x';
        (void)!::write(wakePipe[1], &wake, 1);
    }
    // Joined before the connection threads: once it has ended, connectionThreads can't grow while
    // the loop walks it without the lock.
    if (acceptThread.joinable()) acceptThread.join();
    for (auto& thread : connectionThreads)
        if (thread.joinable()) thread.join();
    // Closed only after the joins, so no thread polls a descriptor number that has been closed or
    // reused.
    if (listenDescriptor >= 0) ::close(listenDescriptor);
    for (int descriptor : wakePipe)
        if (descriptor >= 0) ::close(descriptor);
}

std::string LoopbackHTTPServer::origin() const { return "http://127.0.0.1:" + std::to_string(listenPort); }

std::string LoopbackHTTPServer::secureOrigin() const { return "https://127.0.0.1:" + std::to_string(listenPort); }

void LoopbackHTTPServer::answer(const std::string& path, const Response& response) {
    std::lock_guard<std::mutex> lock(mutex);
    responses[path] = response;
}

LoopbackHTTPServer::Response LoopbackHTTPServer::body(const std::string& text, int status) {
    Response response;
    response.status = status;
    response.body = text;
    return response;
}

// The kind stays kBody, so the redirect goes out with an empty body and Content-Length: 0.
LoopbackHTTPServer::Response LoopbackHTTPServer::redirect(const std::string& location, int status) {
    Response response;
    response.status = status;
    response.headers = "Location: " + location + "\r\n";
    return response;
}

// Status stays 200 and delayInMS stays 0; a kLateBody answer needs its delay set on the result.
LoopbackHTTPServer::Response LoopbackHTTPServer::withKind(Kind kind, const std::string& text,
                                                          uint32_t trickleIntervalInMS) {
    Response response;
    response.kind = kind;
    response.body = text;
    response.trickleIntervalInMS = trickleIntervalInMS;
    return response;
}

std::vector<std::string> LoopbackHTTPServer::requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return receivedRequests;
}

std::size_t LoopbackHTTPServer::numberOfRequests() {
    std::lock_guard<std::mutex> lock(mutex);
    return receivedRequests.size();
}

std::size_t LoopbackHTTPServer::numberOfTLSHellos() {
    std::lock_guard<std::mutex> lock(mutex);
    return receivedTLSHellos;
}

void LoopbackHTTPServer::acceptLoop() {
    while (!stopping) {
        pollfd descriptors[2] = {{listenDescriptor, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        if (::poll(descriptors, 2, -1) < 0) continue;
        if (stopping || (descriptors[1].revents & POLLIN)) break;
        const int connection = ::accept4(listenDescriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::lock_guard<std::mutex> lock(mutex);
        // The lambda owns the descriptor and closes it however serve() returns. Finished threads
        // stay in the list until the destructor joins them.
        connectionThreads.emplace_back([this, connection]() {
            serve(connection);
            ::close(connection);
        });
    }
}

// The poll serves as an interruptible sleep: with nothing in the pipe, it times out after the
// given milliseconds.
bool LoopbackHTTPServer::pause(uint32_t milliseconds) {
    pollfd wake = {wakePipe[0], POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(milliseconds));
    return !stopping;
}

bool LoopbackHTTPServer::readRequestHead(int connection, std::string& head) {
    char buffer[1024];
    // The whole head is searched again after each read, so a blank line split between two reads is
    // found. The limit is tested before reading: 16383 bytes may still grow by 1024 to 17407.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kLongestRequestHead) {
        pollfd descriptors[2] = {{connection, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        if (::poll(descriptors, 2, -1) < 0 || stopping) return false;
        const ssize_t received = ::recv(connection, buffer, sizeof(buffer), 0);
        if (received <= 0) return false;
        head.append(buffer, static_cast<std::size_t>(received));
        // A hello is counted but never reaches responseFor(), so it doesn't appear among the
        // requests.
        if (head[0] == kTLSHandshakeRecord) {
            std::lock_guard<std::mutex> lock(mutex);
            ++receivedTLSHellos;
            return false;
        }
    }
    return head.find("\r\n\r\n") != std::string::npos;
}

bool LoopbackHTTPServer::sendAll(int connection, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size() && !stopping) {
        pollfd descriptors[2] = {{connection, POLLOUT, 0}, {wakePipe[0], POLLIN, 0}};
        if (::poll(descriptors, 2, -1) < 0 || stopping) return false;
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that
        // hung up into an error return; SIGPIPE would end the test program.
        const ssize_t written = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) return false;
        sent += static_cast<std::size_t>(written);
    }
    return sent == bytes.size();
}

LoopbackHTTPServer::Response LoopbackHTTPServer::responseFor(const std::string& head) {
    const std::size_t pathStart = head.find(' ');
    const std::size_t pathEnd = head.find(' ', pathStart + 1);
    // "GET /a HTTP/1.1" has spaces at 3 and 6, so the path is the 2 characters from 4: "/a". A
    // query string stays part of it and must match the key given to answer().
    const std::string path = pathStart == std::string::npos || pathEnd == std::string::npos
                                 ? std::string()
                                 : head.substr(pathStart + 1, pathEnd - pathStart - 1);
    std::lock_guard<std::mutex> lock(mutex);
    // Recorded before the lookup, so requests that end in 404 count too.
    receivedRequests.push_back(head);
    auto found = responses.find(path);
    return found != responses.end() ? found->second : body("not here\n", 404);
}

void LoopbackHTTPServer::serve(int connection) {
    std::string head;
    if (!readRequestHead(connection, head)) return;
    // The + 4 keeps the closing blank line and cuts off whatever arrived behind it, such as the
    // start of a request body.
    const Response response = responseFor(head.substr(0, head.find("\r\n\r\n") + 4));
    // Leaves the header block open: each kind adds its own length, or none, and then the blank
    // line.
    const std::string start = statusLine(response.status) + response.headers + "Connection: close\r\n";
    switch (response.kind) {
        case Kind::kLateBody:
            if (!pause(response.delayInMS)) return;
            [[fallthrough]];
        case Kind::kBody:
            sendAll(connection, start + "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n" +
                                    response.body);
            break;
        case Kind::kBodyWithoutLength:
            sendAll(connection, start + "\r\n" + response.body);
            break;
        case Kind::kShortBody:
            // A body of 5 bytes is announced as 10, so the client waits for 5 that never come.
            // This takes a non-empty body: twice zero would be a complete answer.
            sendAll(connection, start + "Content-Length: " + std::to_string(response.body.size() * 2) + "\r\n\r\n" +
                                    response.body);
            break;
        case Kind::kTrickle:
            // The response's body isn't used here. The loop ends when the server stops or a send
            // fails because the client has gone.
            if (!sendAll(connection, start + "\r\n")) return;
            while (pause(response.trickleIntervalInMS) && sendAll(connection, "9")) {
            }
            break;
        case Kind::kSilent:
            while (pause(1000)) {
            }
            break;
    }
    ::shutdown(connection, SHUT_WR);
}

}  // namespace QuorvaneTest
