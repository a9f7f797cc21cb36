/*
 * Serves one TCP peer at a time without blocking on its socket: bytes it does not take stay in
 * queued_ and are tried again by the next send() or poll(). listen() comes first, since poll()
 * returns empty-handed without a listener. A poll then flushes, closes a peer that is finished,
 * accepts and reads, in that order, so a place just freed can go to a waiting peer at once.
 */
#include "ui/loopback_port.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/loopback.h"

namespace sim {

LoopbackPort::~LoopbackPort()
{
    flush(); // the last answers, as far as the peer takes them now
    close_peer();
    if (listener_ >= 0)
        ::close(listener_);
}

std::string LoopbackPort::listen(uint16_t port)
{
    std::string error;
    listener_ = listen_on_loopback(port, 4, port_, error);
    return error;
}

void LoopbackPort::accept_peers(Arrivals& arrivals)
{
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (peer_ >= 0) {
            // Best effort: a peer turned away gets one line, then the connection closes.
            [[maybe_unused]] const ssize_t n =
                ::send(fd, busy_line_.data(), busy_line_.size(), MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        peer_ = fd;
        queued_.clear();
        arrivals.connected = true;
    }
}

LoopbackPort::Arrivals LoopbackPort::poll(int timeout_ms, size_t max_bytes)
{
    Arrivals arrivals;
    if (listener_ < 0)
        return arrivals;
    pollfd fds[2] = {{listener_, POLLIN, 0}, {peer_, POLLIN, 0}};
    // A peer whose input has ended stays readable, as does one with unread bytes when max_bytes is
    // 0; watching it would cut every wait short.
    const bool reading = peer_ >= 0 && !peer_done_ && max_bytes > 0;
    // Only POLLIN is watched, so queued bytes or a finished peer need the steps below even when
    // nothing arrived.
    if (::poll(fds, reading ? 2 : 1, timeout_ms) <= 0 && queued_.empty() && !peer_done_)
        return arrivals;
    flush();
    if (peer_done_ && queued_.empty() && input_end_ == InputEnd::Close && max_bytes > 0)
        close_peer(); // it has had every answer (with max_bytes 0 the owner has more to give)
    accept_peers(arrivals);
    char buffer[4096];
    while (peer_ >= 0 && !peer_done_ && arrivals.bytes.size() < max_bytes) {
        // With max_bytes 5000, a full first read takes 4096 bytes and the next asks for at most
        // 904.
        const size_t room = std::min(sizeof buffer, max_bytes - arrivals.bytes.size());
        const ssize_t n = ::recv(peer_, buffer, room, 0);
        if (n > 0) {
            arrivals.bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        // The peer has sent all it will; it may still read what its last lines get.
        peer_done_ = true;
        arrivals.closed = true;
    }
    return arrivals;
}

void LoopbackPort::send(std::string_view bytes)
{
    if (peer_ < 0)
        return;
    queued_.append(bytes);
    flush();
    // Checked after the flush, so only bytes the socket refused count.
    if (queued_.size() > MAX_QUEUED)
        close_peer(); // it has stopped reading
}

void LoopbackPort::flush()
{
    while (peer_ >= 0 && !queued_.empty()) {
        const ssize_t n = ::send(peer_, queued_.data(), queued_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            queued_.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full socket keeps the peer and its queue; other errors drop both.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                close_peer();
            return;
        }
    }
}

bool LoopbackPort::wait_for_peer(int timeout_ms)
{
    pollfd fd{listener_, POLLIN, 0};
    if (peer_ < 0 && ::poll(&fd, 1, timeout_ms) > 0) {
        // The arrival is discarded here, so a later poll() does not report this peer as connected.
        Arrivals ignored;
        accept_peers(ignored);
    }
    return peer_ >= 0;
}

void LoopbackPort::close_peer()
{
    if (peer_ >= 0)
        ::close(peer_);
    peer_ = -1;
    peer_done_ = false;
    // Unsent bytes must not reach the next peer.
    queued_.clear();
}

} // namespace sim
