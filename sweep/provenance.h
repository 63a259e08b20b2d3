/*
** Provenance: how a results file was made, kept in a sidecar beside it so
** that the results file itself stays a plain CSV that any reader takes.
**
** The sidecar of RESULTS is RESULTS.provenance (beside the file a symbolic
** link leads to).  It is a text file of lines:
**   rmacsim provenance 1
**   KEY=VALUE            one per line, each key at most once
** Keys are lower-case letters, digits and '-'.  A value is any text with a
** backslash written "\\", a line feed "\n", a carriage return "\r", a tab
** "\t" and every other control byte "\xHH", so that it stays on its line.
** The keys every sidecar has come first, in this order:
**   program   the program that wrote the file ("rmacsweep", "rmacplan")
**   version   its version
**   made      when the file was completed, UTC, as 2026-12-26T12:34:56Z
**             (SOURCE_DATE_EPOCH, when set, is taken for the time)
**   command   the full command line, its words quoted as a POSIX shell reads them
**   file      what the file holds ("rmacsweep results", ...)
**   bytes     the file's length in bytes
**   fnv1a64   the 64-bit FNV-1a hash of its bytes, 16 lower-case hex digits
** The run parameters follow, named as the options that set them.  The length
** and the hash tie the sidecar to the file's content: a sidecar left beside
** another file, or beside a file changed since, is recognised and refused.
*/
#ifndef RMAC_SWEEP_PROVENANCE_H
#define RMAC_SWEEP_PROVENANCE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/* The first line of every sidecar, without its newline. */
extern const char* const PROVENANCE_FIRST_LINE;

/* A results file's length and hash, taken as its bytes are written or read. */
struct content_digest {
    uint64_t bytes = 0;                   /* bytes seen so far */
    uint64_t hash = 14695981039346656037u; /* FNV-1a of them; this start value when none */
};

/* Adds `text` to the digest. */
void add_to_digest(content_digest* digest, const std::string& text);

struct provenance {
    std::string program;  /* "rmacsweep" */
    std::string version;  /* "1.2.0" */
    std::string made;     /* UTC, "2026-12-26T12:34:56Z" */
    std::string command;  /* the command line as shell words */
    std::string file;     /* what the file holds */
    content_digest content;
    std::vector<std::pair<std::string, std::string>> parameters; /* in the order written */
};

/* The sidecar's name for a results file's (resolved) target. */
std::string provenance_path_for(const std::string& target);

/* The command line `argv[0..argc-1]` as shell words, each quoted where a shell would need it. */
std::string command_line_text(int argc, const char* const* argv);

/* The current time (or SOURCE_DATE_EPOCH) as `made` writes it. */
std::string provenance_time();

/* A number in the shortest text that reads back as the same double ("nan" for NaN). */
std::string provenance_number(double x);

/* The sidecar's text. */
std::string format_provenance(const provenance& p);

/*
** Reads a sidecar's text; false with a message (naming `name`, the sidecar)
** when it is not a sidecar, a newer format, or damaged.
*/
bool parse_provenance(const std::string& text, const std::string& name, provenance* p,
                      std::string* message);

/* The value of `key` among the parameters, or null. */
const std::string* provenance_parameter(const provenance& p, const std::string& key);

/*
** The provenance of the results file `path`: false with a message when its
** sidecar cannot be read, is damaged or foreign, or does not describe the
** file as it is now (`content`, the file's digest, or when null the digest
** of the file read again).  `*present` is false, and the result true, when
** the file has no sidecar; a file that is not a regular one (a pipe, a
** device) never has one and is not read.
*/
bool read_provenance_of(const std::string& path, const content_digest* content, bool* present,
                        provenance* p, std::string* message);

/*
** The text of the sidecar `name`; false with a message when it is missing,
** not a regular file, unreadable or far longer than any sidecar.
*/
bool read_sidecar_text(const std::string& name, std::string* text, std::string* message);

/* Whether the regular file `path` starts as a sidecar of any format does. */
bool is_sidecar_file(const std::string& path);

/* The digest of the file at `path`; false with a message when it cannot be read. */
bool digest_of_file(const std::string& path, content_digest* digest, std::string* message);

#endif
