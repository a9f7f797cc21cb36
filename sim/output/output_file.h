// The one way the board writes a file it is told to (states, recordings, waveforms, traces,
// profiles, logs, reports, pictures), so that no output ever replaces what it should not:
//   - a symbolic link is followed: the file it names is written, the link stays;
//   - a FIFO or a character device (a terminal, /dev/null, /dev/full) is written directly,
//     never truncated, created or removed; any other kind (a folder, a block device, a
//     socket) is refused;
//   - a regular file, or a new one, is written to a temporary file beside it and renamed
//     over it only once all of it was written: a reader never sees half a file, and an
//     output not finished (a run that fails or ends before) leaves the path as it was.
// A write that fails or comes up short is kept, with the path and the reason, for commit().

#ifndef SIM_OUTPUT_OUTPUT_FILE_H
#define SIM_OUTPUT_OUTPUT_FILE_H

#include <cstddef>
#include <cstdio>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace sim {

// "PATH: reason".
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why `path` cannot be written, as "PATH: reason" ("" when it can): a missing folder, no
// permission, a kind of file that is never written. Creates nothing; a run checks each of
// its outputs so before it starts.
std::string output_problem(const std::string& path);

class OutputFile {
public:
    // Throws OutputError when the path cannot be written.
    explicit OutputFile(const std::string& path);
    // Not committed: a temporary file is removed, the path keeps what it had.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The file as a C stream and as a C++ stream (both buffered the same way).
    std::FILE* stream() { return stream_; }
    std::ostream& ostream() { return *ostream_; }
    void write(std::string_view bytes);
    // Everything written so far pushed to the file: false once a write failed.
    bool flush();

    // Everything written out and, for a regular file, renamed in place. False when any write
    // failed or came up short, or the file could not be closed or renamed: error() says why.
    bool commit();
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    // The stream's write: all of the bytes, or the first failure kept.
    static ssize_t write_out(void* file, const char* data, size_t size);
    void fail(const std::string& why);

    std::string path_;      // as named
    std::string target_;    // the file written: path_ with its links followed
    std::string temporary_; // the file beside target_ renamed over it ("": written directly)
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    std::unique_ptr<std::streambuf> buffer_;
    std::unique_ptr<std::ostream> ostream_;
    std::string error_;
    bool committed_ = false;
};

// bytes as the whole of path: "" or "PATH: reason".
std::string write_output(const std::string& path, std::string_view bytes);

} // namespace sim

#endif
