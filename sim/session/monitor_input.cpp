/*
 * Brings command lines to the monitor, from standard input or a loopback port, and runs the board
 * between them. read() collects bytes in pending_ and gives out at most one line a call;
 * run_monitor feeds it to the monitor and answers through the same input, or advances the board
 * when nothing came. With a port, open() comes before the first read().
 */
#include "session/monitor_input.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string_view>

namespace sim {

MonitorInput::MonitorInput(std::optional<uint16_t> port)
    : port_(port ? std::make_unique<LoopbackPort>("error: the monitor is busy with another connection\n",
                                                  LoopbackPort::InputEnd::Close)
                 : nullptr)
{
}

std::string MonitorInput::open(uint16_t port)
{
    const std::string error = port_->listen(port);
    if (error.empty())
        std::fprintf(stderr, "s3cev40-sim: monitor on 127.0.0.1:%u\n", port_->port());
    return error;
}

bool MonitorInput::read(Monitor& monitor, std::string& bytes, int timeout_ms)
{
    const bool whole_line = pending_.find('\n') != std::string::npos;
    if (port_) {
        // Polled even with a line in hand, for no time and no bytes, so that a new connection is
        // still noticed.
        const LoopbackPort::Arrivals a =
            port_->poll(whole_line ? 0 : timeout_ms, whole_line ? 0 : READ_PIECE);
        if (a.connected) {
            pending_.clear(); // a line begun by the peer before
            monitor.restart();
        }
        pending_ += a.bytes;
    } else if (!whole_line) {
        if (!quit_key_)
            quit_key_ = std::make_unique<QuitKeyEndsLines>(0);
        pollfd in{0, POLLIN, 0};
        if (::poll(&in, 1, timeout_ms) > 0) {
            char buf[READ_PIECE];
            const ssize_t n = ::read(0, buf, sizeof buf);
            // An unfinished last line is given out first; the call after it finds pending_ empty
            // and reports the end.
            if (n <= 0 && pending_.empty())
                return false;
            if (n > 0 && std::string_view(buf, static_cast<size_t>(n))
                                 .find(static_cast<char>(QUIT_KEY)) != std::string_view::npos)
                return false;
            if (n > 0)
                pending_.append(buf, static_cast<size_t>(n));
        }
    }
    const size_t end = pending_.find('\n');
    // From step, a line feed and pau, the first five characters go out and pau stays; without a
    // line feed all of it goes.
    const size_t take = end == std::string::npos ? pending_.size() : end + 1;
    bytes = pending_.substr(0, take);
    pending_.erase(0, take);
    return true;
}

void MonitorInput::answer(const std::string& text)
{
    if (port_) {
        port_->send(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Through a pipe stdout is buffered, and a program waiting for its answer would not see
        // it.
        std::fflush(stdout);
    }
}

void run_monitor(Monitor& monitor, const Controller& control, MonitorInput& input,
                 const std::function<bool()>& step, const std::function<bool()>& hold)
{
    for (std::string bytes;;) {
        bytes.clear();
        if (!input.read(monitor, bytes, 0))
            return;
        if (!bytes.empty()) {
            std::ostringstream answers;
            const bool go_on = monitor.feed(bytes, answers);
            input.answer(answers.str());
            if (!go_on)
                return;
        } else if (!(control.paused() ? hold() : step())) {
            return;
        }
    }
}

} // namespace sim
