/*
** The journal of a run: the rows of finished points, kept beside the output
** while the run lasts, so that an interrupted run can go on where it stopped.
**
** It is a text file:
**   rmacsweep journal 1   (the version of the format)
**   run <the run's identity: grid, seed, times, replications, shard>
**   <checksum> <row>      one per finished point, in the order they finished,
**                         the row followed by its replication values when asked
** The checksum (8 hex digits) covers the row, so a line torn by a crash or
** a power cut is recognised and never taken for a result.  Rows are written
** as points finish and synced in batches; the journal is removed once the
** output is in place.
*/
#ifndef RMAC_SWEEP_JOURNAL_H
#define RMAC_SWEEP_JOURNAL_H

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "sweep/options.h"
#include "point/runner.h"

/* Seconds between two syncs of the journal while rows come in. */
inline constexpr double JOURNAL_SYNC_INTERVAL = 1.0;

struct journal {
    std::string path;                  /* beside the output */
    int fd = -1;                       /* open for appending; -1 when closed */
    std::atomic<std::size_t> points{0}; /* rows it holds */
    std::atomic<std::size_t> unsynced{0}; /* rows written since the last sync */
};

/* The journal's name for an output's (resolved) target: TARGET.journal. */
std::string journal_path_for(const std::string& target);

/*
** The identity of a run: everything that decides which points it has and
** what their rows hold (not --jobs, --output, --plot or --no-header).
*/
std::string run_identity(const sweep_options& options);

/* Whether a file (of any kind) exists at `path`. */
bool journal_exists(const std::string& path);

/* Creates a new journal (it must not exist yet) holding only its header, synced. */
bool create_journal(const std::string& path, const std::string& identity, journal* j,
                    std::string* message);

/*
** Opens an existing journal for `identity` and reads its rows back: for each
** row of one of `points`, results[i] is set and done[i] = 1.  Refused, with
** the journal left as it is: anything but a regular file (a FIFO, say: it is
** opened without blocking); a journal of another version or of a different
** run, naming the version or the first option that differs; a row whose
** seed, times or replication count are not those of `parameters` and
** `plan`, or whose values no sweep writes, naming its line.  Damage (a torn
** line, a bad checksum, zeros a power cut left) ends the good part: the rows
** before it are kept, the rest is cut off with a `note` for the user that
** says how many rows after the damage were dropped.  When `values` is not
** null, every row must carry its point's replication values (see
** replication_values.h), which values[i] then holds as the file's text; a
** row without them is refused.  The journal is then open for appending.
*/
bool load_journal(const std::string& path, const std::string& identity,
                  const run_parameters& parameters, const replication_plan& plan,
                  const std::vector<sweep_point>& points, std::vector<point_result>* results,
                  std::vector<char>* done, std::vector<std::string>* values, journal* j,
                  std::string* note, std::string* message);

/* Appends one row (csv_row's text, with its newline). */
bool append_journal(journal* j, const std::string& row, std::string* message);

/* Syncs what was appended. */
bool sync_journal(journal* j, std::string* message);

/* Closes the journal and removes it (after the output is safely in place). */
void remove_journal(journal* j);

/* Closes the journal, keeping it. */
void close_journal(journal* j);

/*
** The identity that the journal at `path` was created for, or false when it
** cannot be read or is no journal (loading it then says why).
*/
bool read_journal_identity(const std::string& path, std::string* identity);

#endif
