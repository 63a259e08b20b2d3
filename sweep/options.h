/*
** The command line of rmacsweep: options, their defaults and their checks.
**
** Parsing has two stages.  The first reads the words: an unknown option, an
** option without its value or a missing required option is misuse (usage,
** status 2).  The second checks the values in a fixed order (users, request
** slots, grid size, frame length, request-slot time, data-slot time, the
** subframes' span, seed, transient time, simulation time (also against the
** frame length), replications, precision, maximum replications, exact-only, the seed's room
** for the replications, jobs, shard, output, plot name, panels, replication values); the first bad one is
** reported (status 1).
**
** Every value must be complete: a number followed by anything (`500ms`,
** `1,5`, `-1.9` for a whole number) is refused with a message that shows the
** accepted form.  Values that are numbers rmacsim also takes then pass
** rmacsim's own checks, whose messages follow the option name.
*/
#ifndef RMAC_SWEEP_OPTIONS_H
#define RMAC_SWEEP_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

#include "cli/gnuplot.h"
#include "point/checks.h"
#include "point/grid.h"
#include "point/runner.h"
#include "sweep/plot_options.h"


/* Defaults of the run parameters, as option text so they pass the same checks. */
inline constexpr const char* DEFAULT_SEED = "-1";
inline constexpr const char* DEFAULT_TRANSIENT = "0.1";
inline constexpr const char* DEFAULT_TIME = "1";

/* What the words ask for. */
enum sweep_mode {
    MODE_RUN,   /* compute the grid (or a shard of it) */
    MODE_MERGE, /* put the parts of a run together: `rmacsweep merge OPTIONS PART...` */
};

struct sweep_options {
    sweep_mode mode;
    sweep_grid grid;             /* the three value lists */
    run_parameters parameters;   /* seed and times */
    replication_plan plan;       /* replications, precision target, exact-only */
    std::string output;          /* CSV destination; empty for standard output (also `-`) */
    std::string plot;            /* picture destination; empty for none */
    std::string replication_values; /* destination of the replications' own values; empty for none */
    plot_format format;          /* of `plot`, when there is one */
    plot_style style;            /* panels and scales of the picture */
    int jobs;                    /* threads, 1..MAX_JOBS */
    std::size_t shard_index;     /* 0 <= shard_index < shard_count */
    std::size_t shard_count;     /* >= 1; 1 means the whole grid */
    bool header;                 /* write the CSV header line */
    bool resume;                 /* continue from the journal beside `output` */
    std::vector<std::string> parts; /* MODE_MERGE: the part files, at least one */
};

enum parse_outcome {
    PARSE_RUN,       /* options complete and valid */
    PARSE_HELP,      /* --help was asked for */
    PARSE_VERSION,   /* --version was asked for (and --help was not) */
    PARSE_MISUSE,    /* message set; print it and the usage, status 2 */
    PARSE_BAD_VALUE, /* message set; print it, status 1 */
};

/*
** Parses argv[1..argc-1] into `options`; `default_jobs` >= 1 is the thread
** count without --jobs.  `message` (one line, no program name, arguments
** escaped) is set for misuse and bad values.
*/
parse_outcome parse_sweep_arguments(int argc, const char* const* argv, int default_jobs,
                                    sweep_options* options, std::string* message);

/*
** Parses `base` (option words, such as a provenance gives) as if they came
** before argv[1..] (after `merge`, when argv[1] is that): a word of argv
** overrides them.
*/
parse_outcome parse_sweep_arguments(int argc, const char* const* argv,
                                    const std::vector<std::string>& base, int default_jobs,
                                    sweep_options* options, std::string* message);

/* What the words name, read before they are parsed, so that a provenance can be found for them. */
struct sweep_words {
    bool merge = false;                 /* argv[1] is `merge` */
    std::vector<std::string> given;     /* the options given, by name ("--seed"), in order */
    std::string like;                   /* value of --like, empty when not given */
    std::string output;                 /* value of --output; empty when not given or `-` */
    std::vector<std::string> parts;     /* merge: the part files */
};

/* Reads the words without checking them: a fault is left to parse_sweep_arguments. */
void scan_sweep_words(int argc, const char* const* argv, sweep_words* words);

/* Whether `name` ("--seed") is one of rmacsweep's options. */
bool is_sweep_option(const std::string& name);

/* The short usage shown after misuse. */
extern const char* const USAGE_TEXT;

/* The full --help text. */
extern const char* const HELP_TEXT;

#endif
