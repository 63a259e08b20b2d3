/*
** Output files that appear only when complete, and never at the cost of
** something else the user has.
**
** A pending file is a temporary file that is written first and put in place
** on commit:
**   - a regular file (or a name not yet taken) is replaced by renaming the
**     temporary file over it; the temporary file lies in the same directory
**     (so the rename is atomic), is synced before the rename, and takes the
**     permission bits of the file it replaces;
**   - a symbolic link is followed: its final target is replaced, the link
**     stays a link;
**   - anything else (a device such as /dev/null, a FIFO, /dev/stdout, a
**     process substitution /dev/fd/N, or any path that leads through /dev or
**     /proc) is written straight into on commit, from a temporary file in
**     the temporary directory; it is never removed or replaced.
** A failed or interrupted run never leaves a half-written file under the
** name the user gave, nor a temporary file (temporary files are tracked for
** removal on SIGINT and SIGTERM, see interrupt.h).  A temporary name longer
** than the directory allows is shortened, so a name close to the limit works.
*/
#ifndef RMAC_SWEEP_FILES_H
#define RMAC_SWEEP_FILES_H

#include <cstddef>
#include <string>

struct pending_file {
    std::string path;      /* the destination the user named */
    std::string temporary; /* the file being written; a regular file while pending */
    int fd;                /* open descriptor of `temporary`, or -1 once closed */
    std::string target = "";  /* what commit replaces or writes into: `path` with links followed */
    bool direct = false;      /* target is not a regular file: written into, not replaced */
    int alias = -1;           /* for /dev/stdout, /dev/fd/N and the like: the descriptor N */
    int slot = -1;            /* interrupt tracking of `temporary` */
};

/*
** Creates the temporary file for `path`.  False with a message naming
** `option` when that is impossible: no such directory, no permission, a
** directory at `path`, a link loop.
*/
bool open_pending_file(const std::string& path, const char* option, pending_file* file,
                       std::string* message);

/*
** Checks that open_pending_file would succeed and that the destination's
** name fits its directory (its temporary file's name is shortened, the
** destination's cannot be), leaving nothing behind.
*/
bool probe_pending_file(const std::string& path, const char* option, std::string* message);

/* Writes all of `content` to the open temporary file. */
bool write_pending_file(pending_file* file, const std::string& content, std::string* message);

/* Closes the temporary file, if still open. */
bool close_pending_file(pending_file* file, std::string* message);

/* Closes the temporary file and puts its content in place of (or into) the destination. */
bool commit_pending_file(pending_file* file, std::string* message);

/* Closes and removes the temporary file; the destination is left as it was. */
void discard_pending_file(pending_file* file);

/*
** Where writing `path` lands: its final target after symbolic links, and
** whether that is written straight into (see above), and for a name of one
** of this process's descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N)
** that descriptor, else -1.  False with a message
** naming `option` for a link loop or an unreadable link.
*/
bool resolve_destination(const std::string& path, const char* option, std::string* target,
                         bool* direct, int* alias, std::string* message);

/* Whether two destinations are the same file (or would be, once created). */
bool same_destination(const std::string& a, const std::string& b);

/*
** A name for a companion of `file` in its directory: `file` with `suffix`
** appended (and a leading dot when `hidden`), the last component shortened (and told apart by a hash of the
** whole name) when it would exceed the directory's name limit.
*/
std::string companion_name(const std::string& file, const std::string& suffix, bool hidden);

/* Writes all `size` bytes to `fd`, going on after interrupted and short writes. */
bool write_fully(int fd, const char* data, std::size_t size);

/*
** Writes all of `text` to standard output (the stdio stream) and flushes it.
** False with a message giving the reason when a write failed, now or
** earlier on the stream: a full disk, no descriptor 1, a reader gone with
** SIGPIPE ignored.
*/
bool write_standard_output(const std::string& text, std::string* message);

/* Syncs the directory holding `file`, so that a rename or removal in it survives a power cut. */
bool sync_directory_of(const std::string& file);

#endif
