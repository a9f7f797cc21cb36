/*
 * Forks one child for each task and gathers its result text over a pipe of its own. start() waits
 * in collect_one() while all places are taken; the child then sends one text, tagged 'R' for a
 * result or 'E' for an exception, and exits. Nothing runs in the background: pipes are read and
 * done is called only inside start() and wait_all(). A caller must end with wait_all(), as the
 * destructor kills the children still running and drops their results.
 */
#include "testing/process_pool.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace sim {

namespace {

// write() may take only part of the text, so the loop goes on from where it stopped. An
// interrupted call is repeated; any other error ends the sending.
void write_all(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string how_it_ended(int status)
{
    if (WIFSIGNALED(status))
        return std::string("the run crashed: ") + strsignal(WTERMSIG(status));
    return "the run ended with status " + std::to_string(WEXITSTATUS(status)) +
           " before giving its result";
}

} // namespace

unsigned core_count()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

// Zero jobs becomes one: with a limit of zero, start() would wait for a child when none is
// running, and poll() would never return.
ProcessPool::ProcessPool(unsigned jobs, Done done) : jobs_(jobs ? jobs : 1), done_(std::move(done))
{
}

ProcessPool::~ProcessPool()
{
    for (const Child& c : running_) {
        ::kill(c.pid, SIGKILL);
        ::waitpid(c.pid, nullptr, 0);
        ::close(c.fd);
    }
}

size_t ProcessPool::start(const std::function<std::string()>& task)
{
    while (running_.size() >= jobs_)
        collect_one();
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    std::fflush(nullptr); // nothing buffered is written twice
    const int pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error(std::string("cannot start a process: ") + std::strerror(errno));
    }
    if (pid == 0) {
        ::close(fds[0]);
        // fork() copied the read ends of the siblings' pipes too. Left open here, they would keep
        // those pipes readable after the parent had closed them.
        for (const Child& c : running_)
            ::close(c.fd);
        std::string text;
        int status = 0;
        try {
            text = "R" + task();
        } catch (const std::exception& e) {
            text = std::string("E") + e.what();
            status = 1;
        }
        write_all(fds[1], text);
        ::close(fds[1]);
        // _exit() flushes no stdio buffers, hence the call here. It also runs no destructors, so
        // the child's copy of the pool cannot kill its siblings.
        std::fflush(nullptr);
        ::_exit(status);
    }
    ::close(fds[1]);
    // The parent has given up its write end by now, before any later fork can copy it; otherwise
    // the pipe would never reach its end.
    running_.push_back({pid, fds[0], started_, {}});
    return started_++;
}

// Drains all the pipes while it waits, since a child whose text is larger than the pipe's buffer
// blocks until someone reads. Needs at least one running child.
void ProcessPool::collect_one()
{
    for (;;) {
        std::vector<pollfd> fds;
        for (const Child& c : running_)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("cannot wait for the runs: ") +
                                     std::strerror(errno));
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Child& c = running_[i];
            char buf[4096];
            const ssize_t n = ::read(c.fd, buf, sizeof buf);
            if (n > 0) {
                c.text.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // End of the pipe: the child is done.
            int status = 0;
            ::waitpid(c.pid, &status, 0);
            ::close(c.fd);
            Outcome outcome;
            outcome.task = c.task;
            // A result counts only with a clean exit: a child that sent 'R' and then crashed is
            // reported by how it ended.
            if (!c.text.empty() && c.text[0] == 'R' && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0) {
                outcome.ended = true;
                outcome.text = c.text.substr(1);
            } else if (!c.text.empty() && c.text[0] == 'E') {
                outcome.text = c.text.substr(1);
            } else {
                outcome.text = how_it_ended(status);
            }
            // Erasing invalidates c and shifts the later children away from their places in fds,
            // so the outcome is copied beforehand and the function returns without going on with
            // the loop.
            running_.erase(running_.begin() + static_cast<long>(i));
            done_(outcome);
            return;
        }
    }
}

void ProcessPool::wait_all()
{
    while (!running_.empty())
        collect_one();
}

} // namespace sim
