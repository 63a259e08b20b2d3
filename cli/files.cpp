/*
** Pending files on POSIX: temporary files opened with O_EXCL under names no
** other run uses (process id and a counter), synced and renamed to commit;
** destinations that are not regular files get the content copied in.
*/
#include "cli/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/arguments.h"
#include "cli/interrupt.h"
#include "cli/text.h"

namespace {

/* Mode of a new output file before the umask, as for any file a tool writes. */
constexpr mode_t OUTPUT_MODE = 0666;

/* Links followed before a path counts as a loop, as the kernel counts (MAXSYMLINKS). */
constexpr int MAX_LINKS = 40;

/* Name limit where the directory does not say (NAME_MAX of the common file systems). */
constexpr long DEFAULT_NAME_MAX = 255;

/* Bytes copied at a time into a destination that is written straight into. */
constexpr std::size_t COPY_BLOCK = 1 << 16;

/* Tells this process's temporary files apart. */
std::atomic<unsigned> temporary_counter{0};

std::string shown(const std::string& path)
{
    return quoted(path);
}

std::string system_error(const std::string& what, const std::string& path)
{
    return what + " " + shown(path) + ": " + std::strerror(errno);
}

std::string directory_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool starts_with(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

/* The descriptor a path names directly (/dev/stdout, /dev/fd/3, /proc/self/fd/3), or -1. */
int descriptor_alias(const std::string& path)
{
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    std::string digits;
    if (starts_with(path, "/dev/fd/")) digits = path.substr(8);
    else if (starts_with(path, "/proc/self/fd/")) digits = path.substr(14);
    else return -1;
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(digits.c_str());
}

/* 32-bit FNV-1a, to tell shortened names apart. */
unsigned name_hash(const std::string& s)
{
    unsigned h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

/* Creates a fresh temporary file named by `name_for(counter)`; -1 with errno set on failure. */
template <typename Namer>
int create_temporary(Namer name_for, mode_t mode, std::string* name)
{
    for (;;) {
        *name = name_for(temporary_counter.fetch_add(1));
        int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

/* Copies the finished temporary file into a destination that is written straight into. */
bool copy_into(const pending_file* file, std::string* message)
{
    int in = open(file->temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *message = system_error("cannot read", file->temporary);
        return false;
    }
    int out = file->alias >= 0 ? file->alias
                               : open(file->target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (out < 0) {
        *message = system_error("cannot write", file->path);
        close(in);
        return false;
    }
    std::string block(COPY_BLOCK, '\0');
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *message = system_error("cannot read", file->temporary);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!write_fully(out, block.data(), static_cast<std::size_t>(n))) {
            *message = system_error("cannot write", file->path);
            ok = false;
            break;
        }
    }
    close(in);
    if (file->alias < 0 && close(out) != 0 && ok) {
        *message = system_error("cannot write", file->path);
        ok = false;
    }
    return ok;
}

} // namespace

bool write_fully(int fd, const char* p, std::size_t left)
{
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_standard_output(const std::string& text, std::string* message)
{
    errno = 0;
    /* ferror too: an earlier write on the stream may have failed with its buffer dropped. */
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 &&
        std::ferror(stdout) == 0)
        return true;
    int error = errno;
    *message = "cannot write to standard output";
    if (error != 0) *message += std::string(": ") + std::strerror(error);
    return false;
}

bool resolve_destination(const std::string& path, const char* option, std::string* target,
                         bool* direct, int* alias, std::string* message)
{
    std::string current = path;
    *direct = false;
    *alias = -1;
    for (int hops = 0;; ++hops) {
        if (starts_with(current, "/dev/") || starts_with(current, "/proc/")) *direct = true;
        *alias = descriptor_alias(current);
        if (*alias >= 0) break;
        struct stat st;
        if (lstat(current.c_str(), &st) != 0) break; /* not there yet: created by the rename */
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) *direct = true;
            break;
        }
        if (hops == MAX_LINKS) {
            errno = ELOOP;
            *message = std::string(option) + ": " + system_error("cannot follow", path);
            return false;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(current.c_str(), link, sizeof link - 1);
        if (n < 0) {
            *message = std::string(option) + ": " + system_error("cannot read the link", current);
            return false;
        }
        link[n] = '\0';
        current = link[0] == '/' ? std::string(link) : directory_of(current) + "/" + link;
    }
    *target = current;
    return true;
}

bool same_destination(const std::string& a, const std::string& b)
{
    std::string ta, tb, ignored;
    bool da = false, db = false;
    int aa = -1, ab = -1;
    if (!resolve_destination(a, "", &ta, &da, &aa, &ignored)) ta = a;
    if (!resolve_destination(b, "", &tb, &db, &ab, &ignored)) tb = b;
    if (aa >= 0 || ab >= 0) return aa == ab;
    struct stat sa, sb;
    if (stat(ta.c_str(), &sa) == 0 && stat(tb.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    /* Not both there yet: the same name in the same directory. */
    char da_path[PATH_MAX], db_path[PATH_MAX];
    if (realpath(directory_of(ta).c_str(), da_path) == nullptr ||
        realpath(directory_of(tb).c_str(), db_path) == nullptr)
        return ta == tb;
    return std::string(da_path) == db_path && base_of(ta) == base_of(tb);
}

std::string companion_name(const std::string& file, const std::string& suffix, bool hidden)
{
    std::string directory = directory_of(file), base = base_of(file);
    long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = DEFAULT_NAME_MAX;
    std::string prefix = hidden ? "." : "";
    std::string name = prefix + base + suffix;
    if (static_cast<long>(name.size()) > limit) {
        char hash[16];
        std::snprintf(hash, sizeof hash, "~%08x", name_hash(base));
        long keep = limit - static_cast<long>(prefix.size() + suffix.size() + std::strlen(hash));
        name = prefix + base.substr(0, static_cast<std::size_t>(std::max(keep, 1L))) + hash + suffix;
    }
    std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? name : file.substr(0, slash + 1) + name;
}

bool sync_directory_of(const std::string& file)
{
    int fd = open(directory_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0 || errno == EINVAL; /* some file systems cannot sync a directory */
    close(fd);
    return ok;
}

bool open_pending_file(const std::string& path, const char* option, pending_file* file,
                       std::string* message)
{
    std::string target;
    bool direct = false;
    int alias = -1;
    if (!resolve_destination(path, option, &target, &direct, &alias, message)) return false;
    struct stat st;
    bool exists = alias < 0 && stat(target.c_str(), &st) == 0;
    if (base_of(path).empty() || (exists && S_ISDIR(st.st_mode))) {
        *message = std::string(option) + ": " + shown(path) + " is a directory, not a file name";
        return false;
    }
    std::string temporary;
    int fd;
    if (direct) {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string where = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
        fd = create_temporary(
            [&](unsigned n) {
                return where + "/rmacsweep-" + std::to_string(getpid()) + "-" + std::to_string(n) +
                       ".part";
            },
            0600, &temporary);
        if (fd < 0) {
            *message = std::string(option) + ": " +
                       system_error("cannot create a temporary file in", where);
            return false;
        }
    } else {
        fd = create_temporary(
            [&](unsigned n) {
                std::string suffix(1, '.');
                suffix += std::to_string(getpid()) + "-" + std::to_string(n) + ".part";
                return companion_name(target, suffix, true);
            },
            exists ? 0600 : OUTPUT_MODE, &temporary);
        if (fd < 0) {
            *message = std::string(option) + ": " +
                       system_error("cannot create a file beside", path);
            return false;
        }
        if (exists) {
            /* The replacement keeps the replaced file's permissions and, where allowed, owner. */
            if (fchown(fd, st.st_uid, st.st_gid) != 0) {
                /* Only the superuser may give a file away; the file is then the user's own. */
            }
            fchmod(fd, st.st_mode & 07777);
        }
    }
    *file = {path, temporary, fd, target, direct, alias, track_temporary(temporary, false)};
    return true;
}

bool probe_pending_file(const std::string& path, const char* option, std::string* message)
{
    pending_file file{"", "", -1};
    if (!open_pending_file(path, option, &file, message)) return false;
    bool ok = true;
    /* The temporary file's name is shortened to fit; the destination's own must fit as it is. */
    long limit = pathconf(directory_of(file.target).c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = DEFAULT_NAME_MAX;
    if (!file.direct &&
        (static_cast<long>(base_of(file.target).size()) > limit || file.target.size() >= PATH_MAX)) {
        errno = ENAMETOOLONG;
        *message = std::string(option) + ": " + system_error("cannot create", path) +
                   " (names in its directory take up to " + std::to_string(limit) + " bytes)";
        ok = false;
    } else if (file.alias >= 0) {
        int flags = fcntl(file.alias, F_GETFL);
        ok = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
        if (!ok) *message = std::string(option) + ": " + shown(path) + " is not open for writing";
    } else if (file.direct && access(file.target.c_str(), W_OK) != 0) {
        *message = std::string(option) + ": " + system_error("cannot write", path);
        ok = false;
    }
    discard_pending_file(&file);
    return ok;
}

bool write_pending_file(pending_file* file, const std::string& content, std::string* message)
{
    if (!write_fully(file->fd, content.data(), content.size())) {
        *message = system_error("cannot write", file->temporary);
        return false;
    }
    return true;
}

bool close_pending_file(pending_file* file, std::string* message)
{
    if (file->fd < 0) return true;
    /* Synced before it can replace anything: a power cut must not leave an empty file. */
    bool synced = file->direct || fsync(file->fd) == 0;
    int status = close(file->fd);
    file->fd = -1;
    if (!synced || status != 0) {
        *message = system_error("cannot write", file->temporary);
        return false;
    }
    return true;
}

bool commit_pending_file(pending_file* file, std::string* message)
{
    if (!close_pending_file(file, message)) return false;
    bool ok;
    if (file->direct) {
        ok = copy_into(file, message);
        unlink(file->temporary.c_str());
    } else {
        ok = std::rename(file->temporary.c_str(), file->target.c_str()) == 0;
        if (!ok) {
            *message = system_error("cannot replace", file->path);
            unlink(file->temporary.c_str());
        } else {
            sync_directory_of(file->target);
        }
    }
    untrack_temporary(file->slot);
    file->slot = -1;
    return ok;
}

void discard_pending_file(pending_file* file)
{
    if (file->fd >= 0) close(file->fd);
    file->fd = -1;
    unlink(file->temporary.c_str());
    untrack_temporary(file->slot);
    file->slot = -1;
}
