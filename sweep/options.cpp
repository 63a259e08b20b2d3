/*
** Option words and value checks.  Options take their value as the next word
** or after '='; a repeated option keeps its last value.  `merge` as the first
** word makes the remaining words that are not options the part files.
*/
#include "sweep/options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "cli/arguments.h"
#include "point/csv.h"
#include "sim/run_limits.h"
#include "cli/option_words.h"
#include "cli/parallel.h"
#include "cli/text.h"

namespace {

// The values index three parallel arrays: OPTIONS, and the text and given arrays of
// parse_sweep_arguments. A new option therefore needs its table row at the same position, or a
// word would set a neighbouring option. OPTION_COUNT sizes the arrays and also serves as the
// answer "no such option", so it has to stay last.
enum option_id {
    OPT_USERS, OPT_REQUEST_SLOTS, OPT_DATA_SLOTS, OPT_SEED, OPT_TRANSIENT, OPT_TIME,
    OPT_REPLICATIONS, OPT_PRECISION, OPT_MAX_REPLICATIONS, OPT_EXACT_ONLY, OPT_OUTPUT,
    OPT_PLOT, OPT_METRICS, OPT_LOG_Y, OPT_X, OPT_PLOT_USERS, OPT_PLOT_REQUEST_SLOTS,
    OPT_PLOT_DATA_SLOTS, OPT_Y_RANGE, OPT_SIZE, OPT_LEGEND, OPT_KEEP_SCRIPT, OPT_JOBS, OPT_SHARD,
    OPT_NO_HEADER, OPT_RESUME, OPT_HELP, OPT_VERSION, OPT_CONFIDENCE, OPT_LIKE,
    OPT_FRAME_LENGTH, OPT_REQUEST_SLOT_TIME, OPT_DATA_SLOT_TIME, OPT_QUANTILES,
    OPT_REPLICATION_VALUES,
    OPTION_COUNT
};

// Both passes over the command line, read_words and scan_sweep_words, take takes_value from this
// table, so they agree on which word is an option's value and which is a part file.
struct option_spec {
    const char* name;  /* as written, "--users" */
    bool takes_value;  /* false for flags */
};

/* Indexed by option_id; the three grid options come first, in grid_axis order. */
const option_spec OPTIONS[OPTION_COUNT] = {
    {"--users", true},        {"--request-slots", true},    {"--data-slots", true},
    {"--seed", true},         {"--transient", true},        {"--time", true},
    {"--replications", true}, {"--precision", true},        {"--max-replications", true},
    {"--exact-only", false},  {"--output", true},           {"--plot", true},
    {"--metrics", true},      {"--log-y", true},            {"--x", true},
    {"--plot-users", true},   {"--plot-request-slots", true}, {"--plot-data-slots", true},
    {"--y-range", true},      {"--size", true},             {"--legend", true},
    {"--keep-script", false},
    {"--jobs", true},         {"--shard", true},            {"--no-header", false},
    {"--resume", false},      {"--help", false},            {"--version", false},
    {"--confidence", true},   {"--like", true},             {"--frame-length", true},
    {"--request-slot-time", true}, {"--data-slot-time", true},
    {"--quantiles", true},        {"--replication-values", true},
};

/* The option a word names (with any "=value" cut off), or OPTION_COUNT. */
int find_option(const std::string& name)
{
    // The short form has no row in the table, so it is mapped before the search; callers then see
    // the same id as for --help.
    if (name == "-h") return OPT_HELP;
    // The match is exact: an abbreviation such as --user finds nothing, and a name still carrying
    // "=value" would not match either.
    for (int i = 0; i < OPTION_COUNT; ++i)
        if (name == OPTIONS[i].name) return i;
    return OPTION_COUNT;
}

/* First stage: the words into one text per option (null when absent) and the positional words. */
parse_outcome read_words(int argc, const char* const* argv, bool positional_allowed,
                         const char** text, bool* given, std::vector<std::string>* positional,
                         std::string* message)
{
    // The word reader is shared and knows nothing of this table; the callbacks below give it the
    // lookup, the kind of each option and the place to store values. The function returns
    // PARSE_MISUSE for badly formed command lines and leaves the values themselves to
    // check_values.
    option_word_rules rules;
    // OPTION_COUNT is one past the table's end, so an unknown name is handed on as -1 and not as
    // something that looks like an index.
    rules.find = [](const std::string& name) {
        int id = find_option(name);
        return id == OPTION_COUNT ? -1 : id;
    };
    rules.takes_value = [](int id) { return OPTIONS[id].takes_value; };
    // A lone "-" is a word and not an option, which matches how scan_sweep_words treats it.
    rules.dash_is_word = true;
    // given records that the user wrote the option, while text may already hold a default. A flag
    // without a value leaves text alone, and a later value replaces an earlier one: --seed -1
    // --seed -2 ends with "-2".
    auto take = [&](int id, const char* value) {
        given[id] = true;
        if (value != nullptr) text[id] = value;
    };
    // Reading starts at word 2 for merge, past the program name and "merge", and at word 1 for a
    // run. A run passes a null list, since it takes no positional words.
    if (!read_option_words(argc, argv, positional_allowed ? 2 : 1, rules, take,
                           positional_allowed ? positional : nullptr, message))
        return PARSE_MISUSE;
    // Help and version are answered before the required options are looked at, so --help alone
    // succeeds. They come after the reading, however, so a word the reader refuses still ends in
    // misuse, and help wins when both are given.
    if (given[OPT_HELP]) return PARSE_HELP;
    if (given[OPT_VERSION]) return PARSE_VERSION;
    // The axis number doubles as an option id here, which works because the three grid options
    // hold the first ids. The first absent one, in axis order, is the one named.
    for (int a = 0; a < GRID_AXES; ++a)
        if (text[a] == nullptr) {
            *message = std::string("option ") + OPTIONS[a].name + " is required";
            return PARSE_MISUSE;
        }
    if (positional_allowed && positional->empty()) {
        *message = "merge needs at least one part file";
        return PARSE_MISUSE;
    }
    return PARSE_RUN;
}


// Splits the text at its first slash: "3/16" gives index 3 and count 16. "16/16" is refused
// because indexes run from 0 to 15, and "0/1" stands for the whole grid. The outputs are written
// after all checks pass, so a refused text leaves them as they were.
bool check_shard(const char* text, std::size_t* index, std::size_t* count, std::string* message)
{
    std::string s = text;
    std::size_t slash = s.find('/');
    // Without a slash the first part is the whole text and the second is empty. A second slash
    // stays in the second part, so "1/2/3" leaves "2/3" to be refused as not being digits.
    std::string i = s.substr(0, slash), n = slash == std::string::npos ? "" : s.substr(slash + 1);
    int_argument ia = convert_int_argument(i.c_str()), na = convert_int_argument(n.c_str());
    // The digit and range tests come before the comparisons, so converted values are compared
    // after both texts have proved to be numbers that fit.
    if (!is_digits(i) || !is_digits(n) || !ia.in_range || !na.in_range || na.value < 1 ||
        ia.value >= na.value) {
        *message = "--shard: expected I/N with whole numbers 0 <= I < N: " + escape_for_message(s);
        return false;
    }
    *index = static_cast<std::size_t>(ia.value);
    *count = static_cast<std::size_t>(na.value);
    return true;
}

// Accepts a share above 0 and up to 1 inclusive. Zero must be refused because a plan with
// precision 0.0 means that no target was set, which is how check_plan tells the two kinds of run
// apart.
bool check_precision(const char* text, double* precision, std::string* message)
{
    // Text that is not a decimal number becomes NAN, so one range test below handles both
    // malformed and out-of-range input.
    double value = is_decimal_number(text) ? std::strtod(text, nullptr) : NAN;
    // The condition is a negated "inside the range" on purpose: comparisons with NAN are false, so
    // NAN is refused. Written as value <= 0.0 || value > 1.0 it would let NAN through.
    if (!(value > 0.0 && value <= 1.0)) {
        *message = std::string("--precision: expected a share above 0 and at most 1 as a "
                               "decimal number, such as 0.01 for 1 %: ") +
                   escape_for_message(text);
        return false;
    }
    *precision = value;
    return true;
}

// Starts from the defaults and lets the options overwrite them one by one. The order matters:
// --max-replications is checked against the replications already stored, and the conflicts with
// --exact-only are tested on texts that have passed their own checks.
bool check_plan(const char* const* text, const bool* given, replication_plan* plan,
                std::string* message)
{
    *plan = {DEFAULT_REPLICATIONS, 0.0, DEFAULT_MAX_REPLICATIONS, given[OPT_EXACT_ONLY]};
    // The lower bound is 2 because the interval rests on a standard deviation with R-1 degrees of
    // freedom, which a single replication cannot give.
    if (text[OPT_REPLICATIONS] != nullptr &&
        !check_whole_number("--replications", text[OPT_REPLICATIONS], 2, MAX_REPLICATIONS,
                     &plan->replications, message))
        return false;
    if (text[OPT_PRECISION] != nullptr && !check_precision(text[OPT_PRECISION], &plan->precision,
                                                           message))
        return false;
    // The cap must not lie below the first round. A written cap is held to that by its lower
    // bound: 50 replications with a cap of 20 is refused. Without one, the else branch compares
    // the default cap, 100 by the help text, so --precision with 200 replications is refused until
    // a larger cap is given.
    if (text[OPT_MAX_REPLICATIONS] != nullptr) {
        if (text[OPT_PRECISION] == nullptr) {
            *message = "--max-replications: only a run with --precision adds replications";
            return false;
        }
        if (!check_whole_number("--max-replications", text[OPT_MAX_REPLICATIONS], plan->replications,
                         MAX_REPLICATIONS, &plan->max_replications, message))
            return false;
    } else if (plan->precision > 0 && plan->replications > plan->max_replications) {
        *message = "--replications: more than the " + std::to_string(plan->max_replications) +
                   " of --max-replications";
        return false;
    }
    // A non-null text means the user wrote the option, because these two have no preset default.
    // --max-replications needs no mention: without --precision it was refused above, and with it
    // this test applies.
    if (plan->exact_only && (text[OPT_REPLICATIONS] != nullptr || text[OPT_PRECISION] != nullptr)) {
        *message = "--exact-only: runs no replications; leave out --replications and --precision";
        return false;
    }
    if (text[OPT_CONFIDENCE] != nullptr) {
        // A confidence level shapes the intervals over replications, which an exact-only run
        // lacks. Quantile levels are still accepted below, since each of them also has an exact
        // column.
        if (plan->exact_only) {
            *message = "--exact-only: runs no replications, so no interval takes --confidence";
            return false;
        }
        if (!check_confidence(text[OPT_CONFIDENCE], &plan->confidence, message)) return false;
    }
    if (text[OPT_QUANTILES] != nullptr &&
        !check_quantiles("--quantiles", text[OPT_QUANTILES], plan, message))
        return false;
    return true;
}

/* Second stage: the values, in the documented order. */
bool check_values(const char* const* text, const bool* given, sweep_options* o,
                  std::string* message)
{
    // Values keep the order of their list, and the casts rely on the axis numbers matching the ids
    // of the grid options.
    for (int a = 0; a < GRID_AXES; ++a)
        if (!parse_value_list(text[a], static_cast<grid_axis>(a), &o->grid.values[a], message))
            return false;
    // The grid's size is the product of the list lengths: 20 users, 2 request-slot and 3 data-slot
    // values make 120 points. Testing the limit after each factor keeps the running product small
    // before the next multiplication.
    std::size_t points = 1;
    for (const std::vector<int>& v : o->grid.values) {
        /* Each list has at most MAX_GRID_POINTS values, so the product cannot overflow. */
        points *= v.size();
        if (points > MAX_GRID_POINTS) {
            *message = "the grid has more than " + std::to_string(MAX_GRID_POINTS) +
                       " points; split it into several runs";
            return false;
        }
    }
    run_parameters& p = o->parameters;
    frame_timing timing;
    // These three texts have no preset and are null when the option is absent. The span check
    // needs both the grid and the timing, so it can come no earlier than this.
    if (!check_timing(text[OPT_FRAME_LENGTH], text[OPT_REQUEST_SLOT_TIME], text[OPT_DATA_SLOT_TIME],
                      &timing, message) ||
        !check_subframe_span(o->grid, timing, message))
        return false;
    // The three texts are non-null even when the user gave none, because parse_sweep_arguments
    // presets them.
    if (!check_run_parameters(text[OPT_SEED], text[OPT_TRANSIENT], text[OPT_TIME], &p, message))
        return false;
    // The timing is stored after check_run_parameters, which gets the whole structure to fill, and
    // before the next check, which reads the end time and the frame together from p.
    p.timing = timing;
    if (!check_time_for_frame(p, message)) return false;
    if (!check_plan(text, given, &o->plan, message)) return false;
    // Needs the finished plan, because the seeds used depend on the number of replications:
    // replication r takes S - 1000*r, so seed -1 with 6 replications reaches down to -5001.
    if (!check_seed_room(p.seed, o->plan, message)) return false;
    // When the option is absent, jobs keeps the default the caller passed, which
    // parse_sweep_arguments stored before this stage.
    if (text[OPT_JOBS] != nullptr &&
        !check_whole_number("--jobs", text[OPT_JOBS], 1, MAX_JOBS, &o->jobs, message))
        return false;
    // Shard 0 of 1 is the whole grid. Setting it here also clears any values left in the structure
    // by an earlier parse.
    o->shard_index = 0;
    o->shard_count = 1;
    if (text[OPT_SHARD] != nullptr &&
        !check_shard(text[OPT_SHARD], &o->shard_index, &o->shard_count, message))
        return false;
    o->output = text[OPT_OUTPUT] != nullptr ? text[OPT_OUTPUT] : "";
    // An empty name has to be refused before "-" is turned into an empty string, because from then
    // on an empty output means standard output.
    if (text[OPT_OUTPUT] != nullptr && o->output.empty()) {
        *message = "--output: the file name is empty";
        return false;
    }
    if (o->output == "-") o->output.clear();
    o->plot = text[OPT_PLOT] != nullptr ? text[OPT_PLOT] : "";
    // A format is stored even without --plot so that the field has a defined value;
    // check_plot_name replaces it when there is a picture.
    o->format = PLOT_PNG;
    if (text[OPT_PLOT] != nullptr && !check_plot_name(o->plot, "--plot", &o->format, message))
        return false;
    // Collects the words of the picture's options, null where absent, so that their parsing can be
    // left to helpers that know nothing of this file's ids.
    plot_option_words picture;
    picture.x = text[OPT_X];
    picture.metrics = text[OPT_METRICS];
    picture.log_y = text[OPT_LOG_Y];
    picture.only[AXIS_USERS] = text[OPT_PLOT_USERS];
    picture.only[AXIS_REQUEST_SLOTS] = text[OPT_PLOT_REQUEST_SLOTS];
    picture.only[AXIS_DATA_SLOTS] = text[OPT_PLOT_DATA_SLOTS];
    picture.y_range = text[OPT_Y_RANGE];
    picture.size = text[OPT_SIZE];
    picture.legend = text[OPT_LEGEND];
    picture.keep_script = given[OPT_KEEP_SCRIPT];
    const char* shaping = first_plot_option(picture);
    // A shaping option without a picture is an error and is not ignored. The test comes before the
    // words are parsed, so the missing --plot is reported even if the shaping value is wrong as
    // well.
    if (text[OPT_PLOT] == nullptr && shaping != nullptr) {
        *message = std::string(shaping) + ": needs --plot, whose picture it shapes";
        return false;
    }
    if (!parse_plot_options(picture, &o->style, message)) return false;
    o->header = !given[OPT_NO_HEADER];
    o->resume = given[OPT_RESUME];
    // Tests the stored name and not the word, so --output - is refused along with a missing
    // --output: standard output has no file beside which a journal could be kept.
    if (o->resume && o->output.empty()) {
        *message = "--resume: needs --output naming a file, beside which the journal is kept";
        return false;
    }
    if (o->mode == MODE_MERGE && o->resume) {
        *message = "merge: --resume applies to a run, not to merge";
        return false;
    }
    // The name is checked but not stored in the options; scan_sweep_words is what delivers it to a
    // caller.
    if (text[OPT_LIKE] != nullptr && *text[OPT_LIKE] == '\0') {
        *message = "--like: the file name is empty";
        return false;
    }
    if (o->mode == MODE_MERGE && given[OPT_LIKE]) {
        *message = "merge: --like applies to a run; merge reads the provenance of its parts";
        return false;
    }
    o->replication_values = text[OPT_REPLICATION_VALUES] != nullptr ? text[OPT_REPLICATION_VALUES] : "";
    // The normal end for a run without this option. The checks below concern --replication-values
    // alone, so a check for any other option has to go above this line.
    if (text[OPT_REPLICATION_VALUES] == nullptr) return true;
    // Unlike --output, this option does not accept "-", so an empty stored name can mean "not
    // wanted" without ambiguity.
    if (o->replication_values.empty() || o->replication_values == "-") {
        *message = o->replication_values.empty()
                       ? "--replication-values: the file name is empty"
                       : "--replication-values: needs a file; standard output holds the CSV";
        return false;
    }
    if (o->mode == MODE_MERGE) {
        *message = "merge: --replication-values applies to a run; the parts hold no replications";
        return false;
    }
    if (o->plan.exact_only) {
        *message = "--exact-only: runs no replications, so there are no --replication-values";
        return false;
    }
    return true;
}

} // namespace

// Takes a bare name without "=value". The short form -h is left out although find_option knows it,
// so the answer is true just for the long names in the table.
bool is_sweep_option(const std::string& name)
{
    return find_option(name) != OPTION_COUNT && name != "-h";
}

// A lenient first look at the words that reports no errors: unknown options are skipped and a
// missing value becomes empty. It finds the names of the given options, the files of --like and
// --output, and the parts of a merge. For "merge --output all.csv a.csv b.csv" it yields the
// output all.csv and the parts a.csv and b.csv. Judging the words is left to
// parse_sweep_arguments.
void scan_sweep_words(int argc, const char* const* argv, sweep_words* words)
{
    *words = {};
    words->merge = argc > 1 && std::string(argv[1]) == "merge";
    for (int i = words->merge ? 2 : 1; i < argc; ++i) {
        std::string word = argv[i];
        // An empty word fails the comparison with "-" and so counts as a positional word.
        // Positional words of a run are passed over here.
        if (word.compare(0, 1, "-") != 0 || word == "-") {
            if (words->merge) words->parts.push_back(word);
            continue;
        }
        std::size_t equals = word.find('=');
        int id = find_option(word.substr(0, equals));
        if (id == OPTION_COUNT) continue;
        // Records the table's spelling, so -h appears as --help. An option written twice is listed
        // twice.
        words->given.push_back(OPTIONS[id].name);
        std::string value;
        // The next word is consumed for an option that takes a value, even if it starts with a
        // dash, as the negative seed in "--seed -2" does. Without this step a value such as
        // all.csv would be counted among the parts.
        if (!OPTIONS[id].takes_value || equals != std::string::npos)
            value = equals != std::string::npos ? word.substr(equals + 1) : "";
        else if (i + 1 < argc)
            value = argv[++i];
        if (id == OPT_LIKE) words->like = value;
        // Follows check_values in turning "-" into an empty name for standard output. As
        // assignments repeat, the last value wins here too.
        if (id == OPT_OUTPUT) words->output = value == "-" ? "" : value;
    }
}

parse_outcome parse_sweep_arguments(int argc, const char* const* argv, int default_jobs,
                                    sweep_options* options, std::string* message)
{
    return parse_sweep_arguments(argc, argv, {}, default_jobs, options, message);
}

// Parses the command line on top of base, a list of words such as those recorded for an earlier
// run. The base words go in front, so the user's own words override them by the rule that the last
// value counts. With a non-empty base, argc must be at least 1, because the program name is copied
// first.
parse_outcome parse_sweep_arguments(int argc, const char* const* argv,
                                    const std::vector<std::string>& base, int default_jobs,
                                    sweep_options* options, std::string* message)
{
    if (!base.empty()) {
        bool merge = argc > 1 && std::string(argv[1]) == "merge";
        // The word merge is recognised as the first argument alone, so it has to keep that place
        // and the base words go behind it.
        int first = merge ? 2 : 1;
        std::vector<const char*> words(argv, argv + first);
        // The pointers refer to the strings in base, which the caller's reference keeps alive
        // until the nested parse has returned.
        for (const std::string& w : base) words.push_back(w.c_str());
        words.insert(words.end(), argv + first, argv + argc);
        // The joined words are parsed with an empty base, so the recursion goes one level deep.
        // With base "--seed -1" and the user's "--seed -2" the words read "--seed -1 --seed -2",
        // and the seed is -2.
        return parse_sweep_arguments(static_cast<int>(words.size()), words.data(), {},
                                     default_jobs, options, message);
    }
    const char* text[OPTION_COUNT] = {};
    bool given[OPTION_COUNT] = {};
    // Presetting the texts sends the defaults through the same checks as typed values. The given
    // entries stay false, so code that must know whether the user wrote one of these options has
    // to ask given and not text.
    text[OPT_SEED] = DEFAULT_SEED;
    text[OPT_TRANSIENT] = DEFAULT_TRANSIENT;
    text[OPT_TIME] = DEFAULT_TIME;
    // The mode must be known before the words are read, since it decides where reading starts and
    // whether part files are allowed. The parts are cleared because reading hands in the same list
    // to be filled.
    options->mode = argc > 1 && std::string(argv[1]) == "merge" ? MODE_MERGE : MODE_RUN;
    options->parts.clear();
    parse_outcome outcome = read_words(argc, argv, options->mode == MODE_MERGE, text, given,
                                       &options->parts, message);
    // Help, version and misuse end here, with just the mode and the parts touched in the options.
    if (outcome != PARSE_RUN) return outcome;
    options->jobs = default_jobs;
    // A failure at this stage is a bad value and not misuse, a difference the help text documents
    // as exit status 1 against 2. The options may then be partly filled and should not be used.
    return check_values(text, given, options, message) ? PARSE_RUN : PARSE_BAD_VALUE;
}

// The short reminder is written by hand and not built from OPTIONS, and it leaves out some
// options, such as --confidence and --quantiles, that the full help describes.
const char* const USAGE_TEXT =
    "Usage: rmacsweep --users LIST --request-slots LIST --data-slots LIST\n"
    "                 [--seed S] [--transient T] [--time T] [--replications R]\n"
    "                 [--precision REL [--max-replications M]] [--exact-only]\n"
    "                 [--frame-length F] [--request-slot-time R] [--data-slot-time D]\n"
    "                 [--output FILE] [--resume] [--plot FILE.png|FILE.svg|FILE.pdf]\n"
    "                 [--like RESULTS.csv]\n"
    "                 [--metrics LIST] [--log-y LIST]\n"
    "                 [--jobs J] [--shard I/N] [--no-header]\n"
    "       rmacsweep merge [THE RUN'S OPTIONS...] PART.csv...\n"
    "       rmacsweep plot RESULTS.csv... --plot FILE [--metrics LIST] [--log-y LIST]\n"
    "Try 'rmacsweep --help' for more information.\n";

// The defaults and limits quoted here are plain text, so a change to the DEFAULT_ constants, the
// bounds in check_plan or the table must be repeated here by hand. The sharding example can serve
// as a check: 100 user values times 1 times 10 data-slot values are 1000 points, of which shard
// 3/16 computes numbers 3, 19 and so on up to 995, 63 in all.
const char* const HELP_TEXT =
    "Usage: rmacsweep --users LIST --request-slots LIST --data-slots LIST [OPTION]...\n"
    "       rmacsweep --like RESULTS.csv [OPTION]...\n"
    "       rmacsweep merge [THE RUN'S OPTIONS...] PART.csv...\n"
    "\n"
    "Runs rmacsim's replications for every point of a grid of users (N),\n"
    "request slots (m) and data slots (k) and writes one CSV row per point: loss\n"
    "ratio, utilization and mean access delay, each as mean, lower and upper\n"
    "interval bound, the exact values of the model, the replications used and\n"
    "warning flags.\n"
    "\n"
    "A LIST is comma-separated items, each a value or a range first:last:step\n"
    "(first, first+step, ... not beyond last); values are positive whole numbers\n"
    "and none may appear twice.  Example: 10:200:10,500\n"
    "\n"
    "  --users LIST          numbers of users (required)\n"
    "  --request-slots LIST  request slots per frame (required)\n"
    "  --data-slots LIST     data slots per frame (required)\n"
    "  --seed S              seed of replication 0, a negative whole number;\n"
    "                        replication r uses S - 1000*r, as rmacsim does\n"
    "                        (default -1)\n"
    "  --transient T         warm-up time in seconds (default 0.1)\n"
    "  --time T              simulation end time in seconds, > T of --transient\n"
    "                        (default 1)\n"
    "  --frame-length F      seconds from one frame to the next (default 0.001)\n"
    "  --request-slot-time R seconds per request slot (default 2.4e-6)\n"
    "  --data-slot-time D    seconds per data slot (default 3.76e-5); subframes\n"
    "                        longer than the frame are simulated as rmacsim\n"
    "                        does and flagged frame\n"
    "  --replications R      replications per point, 2 to 100000 (default 6, as\n"
    "                        rmacsim); the interval is mean +- t*s/sqrt(R) with\n"
    "                        the Student t quantile at the --confidence level\n"
    "                        for R-1 degrees of freedom (2.57 for R = 6 at\n"
    "                        0.95, as rmacsim)\n"
    "  --confidence C        confidence level of every interval, 0.5 to\n"
    "                        0.999999 (default 0.95)\n"
    "  --quantiles LIST      also the delay quantiles at these levels, each pL\n"
    "                        (L per cent) or a level: p50,p99.9 or 0.5,0.999;\n"
    "                        default is p50,p90,p99,p99.9.  Each adds the\n"
    "                        columns delay_pL_mean, _low, _high (the interval\n"
    "                        over the replications' own quantiles) and _exact\n"
    "                        after the others (p999 for p99.9)\n"
    "  --precision REL       add replications in rounds until every defined\n"
    "                        interval's half-width is at most REL*|mean| and\n"
    "                        none rests on fewer than 5 replications that\n"
    "                        deviate from a value several share (R is then\n"
    "                        the first round); a row that misses it within\n"
    "                        --max-replications is flagged imprecise\n"
    "  --max-replications M  most replications under --precision (default 100)\n"
    "  --exact-only          only the exact columns: no simulation, the simulated\n"
    "                        columns empty, replications 0\n"
    "  --output FILE         write the CSV to FILE (- for standard output),\n"
    "                        replaced only once the run is complete; finished\n"
    "                        rows are kept meanwhile in FILE.journal\n"
    "  --replication-values FILE\n"
    "                        also write one row per point and replication to\n"
    "                        FILE: the point, the replication r and its seed,\n"
    "                        loss ratio, utilization, mean delay and the delay\n"
    "                        quantiles; journaled and put in place with the\n"
    "                        CSV (give it again with --resume)\n"
    "  --resume              continue an interrupted run from FILE.journal,\n"
    "                        computing only the missing points; the options\n"
    "                        left out are the journal's\n"
    "  --like RESULTS.csv    run again the run that made RESULTS.csv, with the\n"
    "                        parameters of its provenance (or of the sidecar\n"
    "                        RESULTS.csv.provenance named itself); the options\n"
    "                        given override them (the output is not taken\n"
    "                        from it)\n"
    "  --plot FILE           draw loss, utilization and delay into FILE.png,\n"
    "                        FILE.svg or FILE.pdf with gnuplot; the x axis is the\n"
    "                        parameter with the most values (users first on a\n"
    "                        tie), one curve per combination of the others\n"
    "  --metrics LIST        the panels of the picture and their order, from\n"
    "                        loss, utilization, delay (default: all three)\n"
    "  --log-y LIST          those panels on a log scale; zeros and undefined\n"
    "                        values are left out, with a note under the picture\n"
    "  --x AXIS              the picture's x axis: users, request-slots or\n"
    "                        data-slots (default: as for --plot)\n"
    "  --plot-users LIST, --plot-request-slots LIST, --plot-data-slots LIST\n"
    "                        draw only the points with these values (a LIST as\n"
    "                        for --users): which curves, or which part of the x\n"
    "                        axis\n"
    "  --y-range METRIC=LOW:HIGH,...\n"
    "                        fixed y ranges of panels, such as\n"
    "                        loss=0:0.2,delay=0:0.05 (the delay in seconds)\n"
    "  --size WxH            the picture's size in points (PNG: two pixels a\n"
    "                        point), or with a unit pt, in or cm: 600x300, 6x3in\n"
    "  --legend PLACE        above (default), right, below or none: always\n"
    "                        outside the panels\n"
    "  --keep-script         keep the gnuplot script and its data beside the\n"
    "                        picture (FILE.gp, FILE.dat), to redraw it by hand\n"
    "  --jobs J              threads (default: the cores this process may use)\n"
    "  --shard I/N           compute only the points whose index is I modulo N\n"
    "                        (0 <= I < N), for spreading a grid over many hosts\n"
    "  --no-header           leave out the CSV header line\n"
    "  -h, --help            show this help and exit\n"
    "  --version             show the name and version and exit\n"
    "\n"
    "A CSV written to a file comes with its provenance, FILE.provenance beside\n"
    "it: the program and version, the command line, every run parameter, when\n"
    "it was made, and the CSV's length and hash (see rmacsweep(1)).  Standard\n"
    "output and other files that are not regular files get none.\n"
    "\n"
    "merge takes its part files (the outputs of its shards, with or without\n"
    "header) and writes the whole run in grid order to standard output or\n"
    "--output, after checking that the parts hold every point of the grid\n"
    "exactly once, with the run's seed, times and replications.  The run's\n"
    "options are read from the parts' provenance; an option given must agree\n"
    "with it.  Parts without provenance need the run's options.\n"
    "\n"
    "Rows come in grid order: users outermost, then request slots, then data\n"
    "slots, each in the order of its list; points are numbered from 0 in that\n"
    "order.  The results do not depend on --jobs.  Numbers are written with\n"
    "17 significant digits; an undefined value is written as nan.  The flags\n"
    "column lists warmup, window, zero-width, frame and imprecise (see\n"
    "rmacsweep(1)); a summary of the flags raised goes to standard error.  A\n"
    "progress bar is drawn on standard error when it is a terminal.\n"
    "\n"
    "rmacsweep plot RESULTS.csv... --plot FILE draws saved results (one CSV, or\n"
    "the parts of a sharded run, with or without header) without simulating; it\n"
    "takes the picture's options too.  See 'rmacsweep plot --help'.\n"
    "\n"
    "Exit status: 0 on success, 1 for a bad option value or a failed run, 2 for\n"
    "misuse (unknown option, missing value, missing required option), 130 or\n"
    "143 when interrupted by SIGINT or SIGTERM.\n"
    "\n"
    "Examples:\n"
    "  rmacsweep --users 10:200:10 --request-slots 50 --data-slots 10 --output loss.csv\n"
    "  rmacsweep --users 5:60:5 --request-slots 20,40 --data-slots 8 --time 2 \\\n"
    "            --output sweep.csv --plot sweep.png\n"
    "  rmacsweep plot sweep.csv --plot sweep.pdf --metrics loss,delay --log-y loss\n"
    "  rmacsweep --users 10:1000:10 --request-slots 100 --data-slots 5:50:5 \\\n"
    "            --shard 3/16 --output part-03.csv\n"
    "  rmacsweep merge --output sweep.csv part-*.csv\n"
    "  rmacsweep --like sweep.csv --seed -2 --output again.csv\n";
