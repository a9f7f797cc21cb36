/*
 * Carries bytes from either kind of stream to a descriptor and decides at the end whether they
 * become the named file. place_of() settles where they go, and the constructor opens that device
 * or a temporary file. C++ output passes through StreamBuffer into the C stream, whose flushes
 * reach write_out(). The first failure stays in error_ and stops later writes; commit() reads it
 * to choose between renaming and removing the temporary file, while destruction without commit()
 * removes it.
 */
#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace sim {
namespace {

// Reads errno, so it has to be called before another call can change it.
std::string reason() { return std::strerror(errno); }

// "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Without a slash rfind gives npos, and adding 1 wraps to 0: the whole path is the name.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// path with the links at its end followed (a link to a link, relative or absolute): the file
// a write through it reaches, existing or not.
std::string follow_links(const std::string& path)
{
    std::string file = path;
    // The limit ends a cycle of links, which would otherwise be followed for ever.
    for (int hops = 0; hops < 40; ++hops) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(file.c_str(), link, sizeof link);
        // readlink fails on what is not a link and on what does not exist; either ends the walk. A
        // result filling the buffer may be cut short, so it is not followed.
        if (n < 0 || n == sizeof link)
            return file;
        std::string next(link, static_cast<size_t>(n));
        // A relative link counts from the folder holding it: "out/a" linking to "b" leads to
        // "out/b".
        if (next[0] != '/' && file.find('/') != std::string::npos)
            next = folder_of(file) + "/" + next;
        file = next;
    }
    throw OutputError(path + ": too many symbolic links");
}

// Where a write to path goes: written directly (a FIFO, a character device) or, for a
// regular file or a new one, beside the file its links name. Throws OutputError.
struct Place {
    bool direct;
    std::string target;
};

Place place_of(const std::string& path)
{
    if (path.empty())
        throw OutputError("an output wants a file name");
    // Always throws, so the code after a call to it runs only when the check passed.
    const auto refuse = [&](const std::string& why) { throw OutputError(path + ": " + why); };
    struct stat st {};
    // stat follows links, so the kind judged is that of the file at their end. ENOENT is let
    // through: it is a new file, or a link to one.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
            if (::access(path.c_str(), W_OK) != 0)
                refuse(reason());
            return {true, path};
        }
        if (S_ISDIR(st.st_mode))
            refuse("is a folder");
        if (!S_ISREG(st.st_mode))
            refuse("is neither a regular file, a FIFO nor a character device: not written");
        if (::access(path.c_str(), W_OK) != 0)
            refuse(reason());
    } else if (errno != ENOENT) {
        refuse(reason());
    }
    Place place{false, follow_links(path)};
    const std::string folder = folder_of(place.target);
    if (::stat(folder.c_str(), &st) != 0)
        refuse(errno == ENOENT ? "there is no folder " + folder : folder + ": " + reason());
    if (!S_ISDIR(st.st_mode))
        refuse(folder + " is not a folder");
    // Needed even when the file exists and is writable, since the temporary file is created in
    // this folder and renamed there.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        refuse("cannot write in the folder " + folder + ": " + reason());
    return place;
}

// A C++ stream over the C stream, so both kinds of writer share its buffer and its errors.
class StreamBuffer : public std::streambuf {
public:
    // Sets up no buffer of its own, so single characters go through overflow() and the C stream
    // does all the buffering. Output through both streams therefore stays in the order it was
    // written.
    explicit StreamBuffer(std::FILE* file) : file_(file) {}

protected:
    int_type overflow(int_type c) override
    {
        // An eof here carries no character to write; not_eof reports success.
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        return std::fputc(c, file_) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), file_));
    }
    int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

private:
    std::FILE* file_;
};

} // namespace

std::string output_problem(const std::string& path)
{
    try {
        place_of(path);
        return "";
    } catch (const OutputError& e) {
        return e.what();
    }
}

OutputFile::OutputFile(const std::string& path) : path_(path)
{
    const Place place = place_of(path);
    target_ = place.target;
    if (place.direct) {
        // Without O_CREAT or O_TRUNC nothing is made or emptied. O_NOCTTY keeps a terminal from
        // becoming the process's controlling one.
        fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            throw OutputError(path + ": " + reason());
        struct stat st {};
        // The path may name something else since place_of() looked, so the kind is checked again
        // on the descriptor actually opened.
        if (::fstat(fd_, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
            ::close(fd_);
            throw OutputError(path + ": changed while it was opened: not written");
        }
    } else {
        // In the target's own folder, because rename cannot cross file systems. mkostemp replaces
        // the X's in name itself.
        std::string name = folder_of(target_) + "/." + name_of(target_) + ".XXXXXX";
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw OutputError(path + ": cannot write in the folder " + folder_of(target_) + ": " +
                              reason());
        temporary_ = name;
        // The file keeps its mode and, where we may change it, its owner; a new one gets the
        // mode a shell's redirection would give it.
        struct stat st {};
        if (::stat(target_.c_str(), &st) == 0) {
            ::fchmod(fd_, st.st_mode & 07777);
            if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            }
        } else {
            // The mask can only be read by setting it, so it is put back at once. mkostemp creates
            // the file for its owner alone; with a mask of 022 it becomes 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd_, 0666 & ~mask);
        }
    }
    // The stream holds this object's address, so the object must stay where it is. No close
    // function is given: fclose flushes but leaves fd_ open, to be closed separately.
    stream_ = ::fopencookie(this, "w", cookie_io_functions_t{nullptr, write_out, nullptr, nullptr});
    if (!stream_) {
        ::close(fd_);
        if (!temporary_.empty())
            ::unlink(temporary_.c_str());
        throw OutputError(path + ": " + reason());
    }
    buffer_ = std::make_unique<StreamBuffer>(stream_);
    ostream_ = std::make_unique<std::ostream>(buffer_.get());
}

OutputFile::~OutputFile()
{
    if (committed_)
        return;
    // The stream goes first, as closing it flushes through write_out(), which still needs fd_.
    std::fclose(stream_);
    ::close(fd_);
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

// Called by the C library with buffered bytes. It reports failure as 0, as fopencookie expects,
// never as a negative number. A partial write is continued: of 10 bytes, if 6 are taken, the next
// call offers the other 4. An interrupted one is tried again.
ssize_t OutputFile::write_out(void* file, const char* data, size_t size)
{
    OutputFile& out = *static_cast<OutputFile*>(file);
    if (!out.error_.empty())
        return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(out.fd_, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            out.fail("a write came up short");
            return 0;
        } else if (errno != EINTR) {
            out.fail(reason());
            return 0;
        }
    }
    return static_cast<ssize_t>(size);
}

void OutputFile::write(std::string_view bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream_);
}

bool OutputFile::flush()
{
    ostream_->flush();
    // error_ is tested as well, since a write that failed before this flush is recorded there.
    return std::fflush(stream_) == 0 && error_.empty();
}

void OutputFile::fail(const std::string& why)
{
    // Later failures mostly follow from the first, so they do not replace its reason.
    if (error_.empty())
        error_ = path_ + ": " + why;
}

bool OutputFile::commit()
{
    if (committed_)
        return error_.empty();
    // Set before anything can fail: a second call only answers, and the destructor will not close
    // the stream and descriptor again.
    committed_ = true;
    ostream_->flush();
    // Closing writes out the last buffered bytes. If that fails in write_out(), its reason is
    // already in error_ and this one is ignored.
    if (std::fclose(stream_) != 0)
        fail(reason());
    if (::close(fd_) != 0)
        fail(reason());
    if (temporary_.empty())
        return error_.empty();
    // What took the path's place meanwhile is not replaced unless it is a regular file.
    struct stat st {};
    // lstat does not follow links, so a link now standing at the target also counts as not
    // regular.
    if (error_.empty() && ::lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        fail("is no longer a regular file: not replaced");
    if (error_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail(reason());
    if (!error_.empty())
        ::unlink(temporary_.c_str());
    return error_.empty();
}

std::string write_output(const std::string& path, std::string_view bytes)
{
    try {
        OutputFile file(path);
        // The result is not checked here because commit() reports a failed write.
        file.write(bytes);
        return file.commit() ? "" : file.error();
    } catch (const OutputError& e) {
        return e.what();
    }
}

} // namespace sim
