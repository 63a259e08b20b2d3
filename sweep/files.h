/*
** Output files that appear only when complete.  A pending file is a
** temporary file beside its destination (same directory, so the final rename
** is atomic); it replaces the destination on commit and is removed on
** discard, so a failed or interrupted run never leaves a half-written file
** under the name the user gave.
*/
#ifndef RMAC_SWEEP_FILES_H
#define RMAC_SWEEP_FILES_H

#include <string>

struct pending_file {
    std::string path;      /* the destination the user named */
    std::string temporary; /* the file being written, in the destination's directory */
    int fd;                /* open descriptor of `temporary`, or -1 once closed */
};

/*
** Creates the temporary file for `path` (created afresh, permissions as the
** umask allows).  False with a message naming `option` when that is
** impossible: no such directory, no permission, a directory at `path`.
*/
bool open_pending_file(const std::string& path, const char* option, pending_file* file,
                       std::string* message);

/* Checks that open_pending_file would succeed, leaving nothing behind. */
bool probe_pending_file(const std::string& path, const char* option, std::string* message);

/* Writes all of `content` to the open temporary file. */
bool write_pending_file(pending_file* file, const std::string& content, std::string* message);

/* Closes the temporary file, if still open. */
bool close_pending_file(pending_file* file, std::string* message);

/* Closes the temporary file and renames it to the destination. */
bool commit_pending_file(pending_file* file, std::string* message);

/* Closes and removes the temporary file; the destination is left as it was. */
void discard_pending_file(pending_file* file);

#endif
