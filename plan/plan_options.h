/*
** The command line of rmacplan: a command word, then options.
**
** As in rmacsweep, parsing has two stages.  The first reads the words: no or
** an unknown command, an unknown option, an option the command does not
** take, an option without its value or a missing required option is misuse
** (usage, status 2).  The second checks the values in a fixed order (users,
** request slots, data slots, objective, loss limit, delay limit, quantile
** limits, output, picture, the frame and slot times and their delay grid,
** then seed, transient time, simulation time and replications of --verify,
** read as rmacsweep reads them); the first bad one is reported (status 1).
**
** Options are described by one table (name, value or flag, the commands
** that take it), so a new option is one row and one check.
*/
#ifndef RMAC_PLAN_OPTIONS_H
#define RMAC_PLAN_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli/gnuplot.h"
#include "plan/plan_search.h"
#include "point/runner.h"

enum plan_command {
    COMMAND_POINT,
    COMMAND_BEST,
    COMMAND_CAPACITY,
    COMMAND_DATA_SLOTS,
    PLAN_COMMANDS
};

/* The command word ("data-slots"), for messages. */
const char* command_name(plan_command command);

enum plan_format {
    FORMAT_TEXT,  /* labelled lines for people */
    FORMAT_CSV,   /* header and the answer row */
    FORMAT_TABLE, /* the CSV, then every candidate evaluated */
};

/* Defaults of the simulation options of --verify, as option text so they pass the same checks. */
inline constexpr const char* DEFAULT_PLAN_SEED = "-1";
inline constexpr const char* DEFAULT_PLAN_TRANSIENT = "0.1";
inline constexpr const char* DEFAULT_PLAN_TIME = "1";
inline constexpr const char* DEFAULT_PLAN_REPLICATIONS = "6";

struct plan_options {
    plan_command command;
    int users;                      /* N, for point, best and data-slots */
    std::vector<int> request_slots; /* one value, or for best a list (empty: all) */
    std::vector<int> data_slots;    /* likewise */
    plan_objective objective;       /* for best */
    plan_constraints limits;
    plan_format format;
    std::string output;  /* destination; empty for standard output (also `-`) */
    std::string plot;    /* best: picture destination; empty for none */
    plot_format picture_format; /* of `plot`, when there is one */
    bool verify;         /* simulate the answer */
    bool check_constraints = false; /* with verify: judge every constraint by the simulation */
    run_parameters run;  /* of --verify: seed (room for every replication below it) and times */
    int replications;    /* of --verify: 2..MAX_REPLICATIONS */
    double confidence = DEFAULT_CONFIDENCE; /* of --verify's intervals: LOWEST_..HIGHEST_CONFIDENCE */
    frame_timing timing; /* the frame and slot times, with a delay grid; also run.timing */
};

enum plan_parse_outcome {
    PLAN_PARSE_RUN,       /* options complete and valid */
    PLAN_PARSE_HELP,      /* --help was asked for */
    PLAN_PARSE_VERSION,   /* --version was asked for */
    PLAN_PARSE_MISUSE,    /* message set; print it and the usage, status 2 */
    PLAN_PARSE_BAD_VALUE, /* message set; print it, status 1 */
};

/* Parses argv[1..argc-1]; `message` (one line, no program name) is set for misuse and bad values. */
plan_parse_outcome parse_plan_arguments(int argc, const char* const* argv, plan_options* options,
                                        std::string* message);

/* The short usage shown after misuse. */
extern const char* const PLAN_USAGE_TEXT;

/* The full --help text. */
extern const char* const PLAN_HELP_TEXT;

#endif
