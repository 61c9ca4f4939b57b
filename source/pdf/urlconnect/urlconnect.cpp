/*
 * Asks a time-stamp authority over plain HTTP for a time-stamp of a SHA-256 digest and returns the
 * reply body. Host, port and path settings are kept in one global record behind a mutex:
 * ws_tsa_update_settings checks values and replaces them, ws_tsa_current_settings returns a copy,
 * and ws_tsa_reset_settings clears it. getTSAResult takes its host, port and path as arguments. It
 * checks them, resolves the host, tries each address in turn, sends one POST made of a header and
 * the request bytes, reads until the peer closes, and copies the body of a 200 reply whose
 * Content-Length matches. Connecting, sending and receiving all share one overall deadline.
 */
#include "urlconnect.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <strings.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// All three settings functions lock this mutex, so a reader never sees a record that is only half
// updated.
std::mutex settingsMutex;
ws_tsa_settings settings = {};

// Host and path go into the request line and the Host header: anything that could end a line
// or split a field is refused.
bool plainText(const char* s, size_t limit)
{
    const size_t n = strlen(s);
    // limit is the size of the target buffer including the terminator, so with a limit of 128 at
    // most 127 characters pass and snprintf never truncates.
    if (n >= limit)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A CR or LF would end the request line and a space would split "POST path HTTP/1.1", so
        // both are refused. Bytes of 0x80 and above pass.
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

const unsigned char requestHead[24] = {
    0x30, 0x39, // TimeStampReq, 57 bytes
    0x02, 0x01, 0x01, // version 1
    0x30, 0x31, // messageImprint
    0x30, 0x0d, // hashAlgorithm
    0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, // sha256
    0x05, 0x00, // parameters NULL
    0x04, 0x20 // hashedMessage, 32 bytes
};
const unsigned char requestTail[3] = { 0x01, 0x01, 0xff }; // certReq TRUE

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // poll treats a negative timeout as "wait forever", so a deadline that has passed gives 0 and
    // poll returns at once.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects to one address without blocking longer than the connect timeout or the deadline.
int connectWithTimeout(const addrinfo* ai, Clock::time_point deadline)
{
    // A non-blocking socket makes connect return EINPROGRESS, so the wait below can be bounded.
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0)
        return -1;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    // Waits for whichever is shorter: the per-address connect timeout or the time left before the
    // deadline.
    int wait = msLeft(deadline);
    if (wait > WS_TSA_CONNECT_TIMEOUT_MS)
        wait = WS_TSA_CONNECT_TIMEOUT_MS;
    pollfd p = { fd, POLLOUT, 0 };
    int err = 0;
    socklen_t len = sizeof err;
    // Being writable only means the attempt finished; SO_ERROR tells whether it succeeded. A
    // timeout makes poll return 0, and the socket is closed.
    if (::poll(&p, 1, wait) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, size_t length, Clock::time_point deadline)
{
    size_t sent = 0;
    while (sent < length) {
        pollfd p = { fd, POLLOUT, 0 };
        if (::poll(&p, 1, msLeft(deadline)) != 1)
            return false;
        // MSG_NOSIGNAL turns a peer that has closed into an error return instead of SIGPIPE. A
        // partial send moves the offset forward and loops.
        const ssize_t n = ::send(fd, data + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the peer closes, the reply limit is reached, a receive waits longer than the
// receive timeout, or the overall deadline passes. Returns the byte count, -1 on an error or a
// reply that does not fit.
long receiveAll(int fd, char* reply, size_t limit, Clock::time_point deadline)
{
    size_t total = 0;
    for (;;) {
        int wait = msLeft(deadline);
        if (wait > WS_TSA_RECEIVE_TIMEOUT_MS)
            wait = WS_TSA_RECEIVE_TIMEOUT_MS;
        pollfd p = { fd, POLLIN, 0 };
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            return -1; // silent authority or deadline passed
        // Checked only after poll reports data or a close. A reply that fills the buffer exactly
        // is refused too, because the close that follows still reads as ready.
        if (total == limit)
            return -1; // more than any time-stamp reply needs
        size_t chunk = limit - total;
        if (chunk > 1024)
            chunk = 1024;
        const ssize_t n = ::recv(fd, reply + total, chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0)
            return -1;
        // The request asked for Connection: close, so a close from the peer marks the end of the
        // reply.
        if (n == 0)
            return static_cast<long>(total);
        total += static_cast<size_t>(n);
    }
}

// Case-insensitive search for a header name at the start of a line inside [head, head+len).
const char* findHeader(const char* head, size_t len, const char* name)
{
    const size_t nameLen = strlen(name);
    for (size_t i = 0; i + nameLen <= len; ++i) {
        // Matches only at the start of a line, without regard to case, and returns a pointer just
        // past the name, where the value begins.
        if ((i == 0 || head[i - 1] == '\n') && strncasecmp(head + i, name, nameLen) == 0)
            return head + i + nameLen;
    }
    return nullptr;
}

// Body of a complete HTTP/1.x 200 reply whose Content-Length matches what arrived.
long parseReply(const char* reply, size_t total, size_t* bodyStart)
{
    // "HTTP/1.1 200" is 12 bytes, the shortest status line that can pass.
    if (total < 12 || strncmp(reply, "HTTP/1.", 7) != 0)
        return -1;
    const char* sp = static_cast<const char*>(memchr(reply, ' ', total));
    // The status must be exactly "200" followed by a space or a line end: "HTTP/1.1 200 OK"
    // passes, but "HTTP/1.1 2001" does not.
    if (!sp || static_cast<size_t>(sp - reply) + 4 > total || strncmp(sp + 1, "200", 3) != 0
        || (sp[4] != ' ' && sp[4] != '\r' && sp[4] != '\n'))
        return -1;
    size_t headEnd = 0;
    // Finds the first blank line, with LF LF or CRLF CRLF endings. A header whose "\r\n\r\n"
    // starts at i = 36 gives headEnd 40, the start of the body.
    for (size_t i = 0; i + 1 < total; ++i) {
        if (reply[i] == '\n' && reply[i + 1] == '\n') {
            headEnd = i + 2;
            break;
        }
        if (i + 3 < total && memcmp(reply + i, "\r\n\r\n", 4) == 0) {
            headEnd = i + 4;
            break;
        }
    }
    if (headEnd == 0)
        return -1;
    const char* value = findHeader(reply, headEnd, "Content-Length:");
    // Replies without Content-Length, chunked ones among them, are refused.
    if (!value)
        return -1;
    const char* end = reply + headEnd;
    while (value < end && (*value == ' ' || *value == '\t'))
        ++value;
    unsigned long length = 0;
    int digits = 0;
    while (value < end && *value >= '0' && *value <= '9') {
        // At most nine digits keeps the value below 10^9, so it cannot overflow.
        if (++digits > 9)
            return -1;
        length = length * 10 + static_cast<unsigned long>(*value - '0');
        ++value;
    }
    if (digits == 0 || (value < end && *value != '\r' && *value != '\n' && *value != ' '))
        return -1;
    // With headEnd 40 and total 1540, the header must announce exactly 1500.
    if (length != total - headEnd)
        return -1; // truncated, or more bytes than announced
    *bodyStart = headEnd;
    return static_cast<long>(length);
}

} // namespace

int ws_tsa_update_settings(const char* host, int port, const char* path)
{
    // Every value is checked before the lock is taken, so one bad field leaves all settings
    // unchanged. The path must also start with '/'.
    if (host && !plainText(host, sizeof settings.host))
        return 0;
    if (path && (!plainText(path, sizeof settings.path) || path[0] != '/'))
        return 0;
    if (port < 0 || port > 65535)
        return 0;
    std::lock_guard<std::mutex> lock(settingsMutex);
    if (host)
        snprintf(settings.host, sizeof settings.host, "%s", host);
    if (path)
        snprintf(settings.path, sizeof settings.path, "%s", path);
    // A port of 0 keeps the current port, so ws_tsa_update_settings(nullptr, 8080, nullptr)
    // changes only the port.
    if (port != 0)
        settings.port = port;
    return 1;
}

ws_tsa_settings ws_tsa_current_settings()
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settings;
}

void ws_tsa_reset_settings()
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    settings = ws_tsa_settings {};
}

void ws_tsa_build_request(const unsigned char* digest, unsigned char request[WS_TSA_REQUEST_LENGTH])
{
    // The digest is placed right after the 24-byte head and the tail at offset 56, so digest must
    // hold at least 32 bytes.
    memcpy(request, requestHead, sizeof requestHead);
    memcpy(request + sizeof requestHead, digest, 32);
    memcpy(request + sizeof requestHead + 32, requestTail, sizeof requestTail);
}

void generate_asn1_request_struct(const unsigned char* digest, int length,
                                  unsigned char request[WS_TSA_REQUEST_LENGTH])
{
    (void)length;
    // Builds the same request as ws_tsa_build_request, reading 32 digest bytes.
    ws_tsa_build_request(digest, request);
}

int getTSAResult(const char* host, int port, const char* path, const unsigned char* digest, int digestLength,
                 unsigned char* out, size_t outSize)
{
    // Returns 0 for any argument that fails a check. Unlike the settings, a port of 0 is refused
    // here, and only 32-byte digests are accepted.
    if (!host || !*host || !path || !digest || digestLength != 32 || !out || port <= 0 || port > 65535)
        return 0;
    // Same limits as the settings buffers use: a host of up to 127 characters and a path of up to
    // 255.
    if (!plainText(host, 128) || !plainText(path, 256) || path[0] != '/')
        return 0;

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(WS_TSA_DEADLINE_MS);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    char portText[8];
    snprintf(portText, sizeof portText, "%d", port);
    // AF_UNSPEC returns both IPv4 and IPv6 addresses. They are tried in order until one connects
    // or the deadline passes.
    if (::getaddrinfo(host, portText, &hints, &found) != 0 || !found)
        return 0;
    int fd = -1;
    for (const addrinfo* ai = found; ai && fd < 0 && msLeft(deadline) > 0; ai = ai->ai_next)
        fd = connectWithTimeout(ai, deadline);
    ::freeaddrinfo(found);
    if (fd < 0) {
        fprintf(stderr, "time-stamp authority %s:%d: cannot connect\n", host, port);
        return 0;
    }

    // Header and body go out from one buffer. With the host and path limits above, the header
    // stays well under 2048 bytes.
    char request[2048];
    const int headLen = snprintf(request, sizeof request,
                                 "POST %s HTTP/1.1\r\n"
                                 "Host: %s:%d\r\n"
                                 "Content-Type: application/timestamp-query\r\n"
                                 "Content-Length: %d\r\n"
                                 "Connection: close\r\n"
                                 "\r\n",
                                 path, host, port, WS_TSA_REQUEST_LENGTH);
    // Refuses an snprintf error as well as a header that leaves no room for the request bytes
    // behind it.
    if (headLen <= 0 || static_cast<size_t>(headLen) + WS_TSA_REQUEST_LENGTH > sizeof request) {
        ::close(fd);
        return 0;
    }
    ws_tsa_build_request(digest, reinterpret_cast<unsigned char*>(request) + headLen);
    if (!sendAll(fd, request, static_cast<size_t>(headLen) + WS_TSA_REQUEST_LENGTH, deadline)) {
        ::close(fd);
        return 0;
    }

    static_assert(WS_TSA_REPLY_LIMIT > 0, "reply limit");
    // nothrow turns an allocation failure into a return of 0 instead of an exception.
    char* reply = new (std::nothrow) char[WS_TSA_REPLY_LIMIT];
    if (!reply) {
        ::close(fd);
        return 0;
    }
    const long total = receiveAll(fd, reply, WS_TSA_REPLY_LIMIT, deadline);
    ::close(fd);
    int result = 0;
    size_t bodyStart = 0;
    // A close with no data (0) or a receive error (-1) both count as no usable reply.
    const long length = total > 0 ? parseReply(reply, static_cast<size_t>(total), &bodyStart) : -1;
    // A body larger than outSize is not copied in part; the call returns 0, which always means
    // failure, and otherwise returns the body length.
    if (length > 0 && static_cast<size_t>(length) <= outSize) {
        memcpy(out, reply + bodyStart, static_cast<size_t>(length));
        result = static_cast<int>(length);
    } else {
        fprintf(stderr, "time-stamp authority %s:%d: no usable reply\n", host, port);
    }
    delete[] reply;
    return result;
}
