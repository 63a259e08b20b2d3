/*
** The command line of rmacsweep: options, their defaults and their checks.
**
** Parsing has two stages.  The first reads the words: an unknown option, an
** option without its value or a missing required option is misuse (usage,
** status 2).  The second checks the values in a fixed order (users, request
** slots, data slots, grid size, seed, transient time, simulation time, jobs,
** shard, plot name, panels); the first bad one is reported (status 1).  The seed and
** time checks are rmacsim's, with its messages behind the option name.
*/
#ifndef RMAC_SWEEP_OPTIONS_H
#define RMAC_SWEEP_OPTIONS_H

#include <cstddef>
#include <string>

#include "grid.h"
#include "plot.h"
#include "runner.h"

/* Most threads --jobs takes: far past any core count, short of exhausting the process. */
inline constexpr int MAX_JOBS = 1024;

/* Defaults of the run parameters, as option text so they pass the same checks. */
inline constexpr const char* DEFAULT_SEED = "-1";
inline constexpr const char* DEFAULT_TRANSIENT = "0.1";
inline constexpr const char* DEFAULT_TIME = "1";

struct sweep_options {
    sweep_grid grid;            /* the three value lists */
    run_parameters parameters;  /* seed and times, checked as rmacsim checks them */
    std::string output;         /* CSV destination; empty for standard output */
    std::string plot;           /* picture destination; empty for none */
    plot_format format;         /* of `plot`, when there is one */
    plot_style style;           /* panels and scales of the picture */
    int jobs;                   /* threads, 1..MAX_JOBS */
    std::size_t shard_index;    /* 0 <= shard_index < shard_count */
    std::size_t shard_count;    /* >= 1; 1 means the whole grid */
    bool header;                /* write the CSV header line */
};

enum parse_outcome {
    PARSE_RUN,       /* options complete and valid */
    PARSE_HELP,      /* --help was asked for */
    PARSE_MISUSE,    /* message set; print it and the usage, status 2 */
    PARSE_BAD_VALUE, /* message set; print it, status 1 */
};

/*
** Parses argv[1..argc-1] into `options`; `default_jobs` >= 1 is the thread
** count without --jobs.  `message` (one line, no program name) is set for
** misuse and bad values.
*/
parse_outcome parse_sweep_arguments(int argc, const char* const* argv, int default_jobs,
                                    sweep_options* options, std::string* message);

/* The short usage shown after misuse. */
extern const char* const USAGE_TEXT;

/* The full --help text. */
extern const char* const HELP_TEXT;

#endif
