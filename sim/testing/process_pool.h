// Runs tasks side by side, each in a child process forked from this one, so that every task
// starts from this process's state as it is when the task is started (a board already set up,
// say) and a task that crashes takes only itself down. A task's result is the text it returns;
// it travels back on a pipe.

#ifndef SIM_TESTING_PROCESS_POOL_H
#define SIM_TESTING_PROCESS_POOL_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class ProcessPool {
public:
    // What a task's child left: its text, and whether it ended by returning it (else it
    // crashed or was killed: the text says how).
    struct Outcome {
        size_t task = 0; // the number start() gave it
        bool ended = false;
        std::string text;
    };
    using Done = std::function<void(const Outcome&)>;

    // At most jobs children at once; done is called in this process as each ends.
    ProcessPool(unsigned jobs, Done done);
    ~ProcessPool();
    ProcessPool(const ProcessPool&) = delete;
    ProcessPool& operator=(const ProcessPool&) = delete;

    // Forks the task's child, first waiting for a free place. Returns the task's number.
    size_t start(const std::function<std::string()>& task);
    // Waits for every child.
    void wait_all();

private:
    struct Child {
        int pid = -1;
        int fd = -1;
        size_t task = 0;
        std::string text;
    };
    // Reads what the children send; reaps those that ended. Blocks until one ends.
    void collect_one();

    unsigned jobs_;
    Done done_;
    std::vector<Child> running_;
    size_t started_ = 0;
};

// The machine's cores, the default job count.
unsigned core_count();

} // namespace sim

#endif
