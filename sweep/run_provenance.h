/*
** The provenance of rmacsweep's results: the run parameters of a sweep as
** sidecar entries, and back as the option words that repeat the run.
**
** The parameters are the words of the run's identity (the journal's: grid,
** seed, times, replications, precision, shard and whatever else decides the
** rows), each named as the option that sets it, then those that the
** identity leaves out while they hold their defaults (the confidence level),
** then `header` (yes or no).  Numbers are written in the shortest form that
** reads back as the same double.
*/
#ifndef RMAC_SWEEP_RUN_PROVENANCE_H
#define RMAC_SWEEP_RUN_PROVENANCE_H

#include <string>
#include <utility>
#include <vector>

#include "options.h"
#include "provenance.h"

/* What a sidecar of rmacsweep's CSV says it describes. */
extern const char* const SWEEP_RESULTS_KIND;

using parameter_list = std::vector<std::pair<std::string, std::string>>;

/* The run parameters of `o` (not `header`), in their order. */
parameter_list run_parameter_list(const sweep_options& o);

/* The provenance of the CSV that `o` writes, whose bytes gave `content`. */
provenance sweep_provenance(const sweep_options& o, const std::string& command,
                            const content_digest& content);

/* The entries "key=value key=value ..." of a run identity (a journal's `run` line). */
parameter_list identity_parameters(const std::string& identity);

/*
** Parameters as option words, leaving out the shard unless `with_shard`,
** `header` unless `with_header`, and those that an option in `given`
** replaces: its own, and for --exact-only the other replication options
** (--replications, --precision, --max-replications, --confidence), for one
** of those --exact-only.  False with
** a message for a key that is no option of this rmacsweep.
*/
bool parameter_words(const parameter_list& parameters, const std::vector<std::string>& given,
                     bool with_shard, bool with_header, std::vector<std::string>* words,
                     std::string* message);

/*
** The first parameter (the shard left out unless `with_shard`) in which two
** runs differ, as "KEY A" and "KEY B" in `a_text` and `b_text`; false when
** they agree.
*/
bool parameters_differ(const parameter_list& a, const parameter_list& b, bool with_shard,
                       std::string* a_text, std::string* b_text);

/*
** The run that the provenance `p` (read from the sidecar `name`) gives;
** false with a message when it is not of rmacsweep's results or its
** parameters are not a valid run.
*/
bool sweep_run_of(const provenance& p, const std::string& name, sweep_options* run,
                  std::string* message);

/*
** Reads the provenance of the rmacsweep CSV `path` and the run it gives:
** `*present` false (and true returned) when the file has none.  False with
** a message naming the sidecar when it is damaged, foreign, not of this
** file's content (`content`, or when null the file read again), or gives
** options that are not a valid run.
*/
bool read_sweep_provenance(const std::string& path, const content_digest* content, bool* present,
                           provenance* p, sweep_options* run, std::string* message);

#endif
