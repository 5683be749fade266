// A peer of a local server that writes the transport's messages itself, for the tests of what a server
// does with them.
#pragma once

#include "platform/com/DispatchWire.h"
#include "platform/com/LocalServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rawpeer {

// A connection to the class's socket; -1 when there is none.
inline int Connect(const CLSID& clsid) {
    const std::string path = platform::LocalServerSocketPath(clsid);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The body as one frame; false when it did not all go.
inline bool Send(int fd, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> frame;
    platform::wire::AppendFrameHeader(static_cast<std::uint32_t>(body.size()), frame);
    frame.insert(frame.end(), body.begin(), body.end());
    return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

// The next reply, or false once the server has closed the connection (waiting a while at most).
inline bool Receive(int fd, platform::wire::Reply& reply) {
    pollfd p{fd, POLLIN, 0};
    std::uint8_t header[4];
    std::uint32_t length = 0;
    if (::poll(&p, 1, 5000) != 1 || ::recv(fd, header, 4, MSG_WAITALL) != 4 ||
        !platform::wire::ReadFrameHeader(header, length))
        return false;
    std::vector<std::uint8_t> body(length);
    return ::recv(fd, body.data(), length, MSG_WAITALL) == static_cast<ssize_t>(length) &&
           platform::wire::DecodeReply(body, reply);
}

// True once the server has closed the connection (waiting a while at most).
inline bool Closed(int fd) {
    pollfd p{fd, POLLIN, 0};
    std::uint8_t byte;
    return ::poll(&p, 1, 5000) == 1 && ::recv(fd, &byte, 1, 0) <= 0;
}

// A connection whose object (export 1) was made for the interface; -1 when that failed.
inline int Created(const CLSID& clsid, const IID& iid) {
    const int fd = Connect(clsid);
    std::vector<std::uint8_t> body;
    platform::wire::EncodeCreate(body, iid);
    platform::wire::Reply reply;
    if (fd < 0 || !Send(fd, body) || !Receive(fd, reply) || reply.kind != platform::wire::Kind::CreateReply ||
        reply.hr != S_OK) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace rawpeer
