#include "session/monitor_input.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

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
    if (port_) {
        const LoopbackPort::Arrivals a = port_->poll(timeout_ms);
        if (a.connected)
            monitor.restart();
        bytes = a.bytes;
        return true;
    }
    if (!quit_key_)
        quit_key_ = std::make_unique<QuitKeyEndsLines>(0);
    pollfd in{0, POLLIN, 0};
    if (::poll(&in, 1, timeout_ms) <= 0)
        return true;
    char buf[4096];
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0)
        return false;
    bytes.assign(buf, static_cast<size_t>(n));
    return bytes.find(static_cast<char>(QUIT_KEY)) == std::string::npos;
}

void MonitorInput::answer(const std::string& text)
{
    if (port_) {
        port_->send(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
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
