/*
** Pending files on POSIX: open with O_EXCL under a name no other run uses
** (process id and a counter), rename(2) to commit.
*/
#include "files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* Mode of a new output file before the umask, as for any file a tool writes. */
constexpr mode_t OUTPUT_MODE = 0666;

/* Tells this process's temporary files apart. */
std::atomic<unsigned> temporary_counter{0};

// Reads errno when called, so it has to come before any cleanup call that could change it.
std::string system_error(const std::string& what, const std::string& path)
{
    return what + " '" + path + "': " + std::strerror(errno);
}

} // namespace

bool open_pending_file(const std::string& path, const char* option, pending_file* file,
                       std::string* message)
{
    std::size_t slash = path.rfind('/');
    // The slash stays with the directory, so "/a.csv" gives "/" and "a.csv", while a bare "a.csv"
    // gives "./" after the line below.
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (directory.back() != '/') directory += '/';
    struct stat st;
    // The base is empty when the path ends in a slash. A stat that fails is no error here, since
    // the destination need not exist yet.
    if (base.empty() || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        *message = std::string(option) + ": '" + path + "' is a directory, not a file name";
        return false;
    }
    // O_EXCL makes open fail with EEXIST if the name is taken, for instance by a leftover file;
    // the counter has then moved on and the next name is tried. Any other error ends the loop.
    for (;;) {
        std::string temporary = directory + "." + base + "." + std::to_string(getpid()) + "-" +
                                std::to_string(temporary_counter.fetch_add(1)) + ".part";
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, OUTPUT_MODE);
        if (fd >= 0) {
            *file = {path, temporary, fd};
            return true;
        }
        if (errno != EEXIST) {
            *message = std::string(option) + ": " +
                       system_error("cannot create a file beside", path);
            return false;
        }
    }
}

// Goes through the real creation and then removes the file, so the checks and messages are those
// of open_pending_file itself.
bool probe_pending_file(const std::string& path, const char* option, std::string* message)
{
    pending_file file;
    if (!open_pending_file(path, option, &file, message)) return false;
    discard_pending_file(&file);
    return true;
}

bool write_pending_file(pending_file* file, const std::string& content, std::string* message)
{
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
        // interrupted before writing anything is repeated. On failure the file stays open and in
        // place, for the caller to discard.
        ssize_t n = write(file->fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *message = system_error("cannot write", file->temporary);
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool close_pending_file(pending_file* file, std::string* message)
{
    if (file->fd < 0) return true;
    int status = close(file->fd);
    // Cleared before the status is looked at, so that a failed close is not tried again on a
    // number the system may have given to another file.
    file->fd = -1;
    // Some write errors are reported only by close, so a failure here means the content may be
    // incomplete.
    if (status != 0) {
        *message = system_error("cannot write", file->temporary);
        return false;
    }
    return true;
}

// After a failed close the temporary file still exists; after a failed rename it has been removed.
// In both cases the destination is not replaced.
bool commit_pending_file(pending_file* file, std::string* message)
{
    if (!close_pending_file(file, message)) return false;
    if (std::rename(file->temporary.c_str(), file->path.c_str()) != 0) {
        *message = system_error("cannot replace", file->path);
        // Comes after the message is built, since unlink may change errno.
        unlink(file->temporary.c_str());
        return false;
    }
    return true;
}

void discard_pending_file(pending_file* file)
{
    if (file->fd >= 0) close(file->fd);
    file->fd = -1;
    unlink(file->temporary.c_str());
}
