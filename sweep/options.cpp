/*
** Option words and value checks.  Options take their value as the next word
** or after '='; a repeated option keeps its last value.
*/
#include "options.h"

#include "arguments.h"

namespace {

enum option_id {
    OPT_USERS, OPT_REQUEST_SLOTS, OPT_DATA_SLOTS, OPT_SEED, OPT_TRANSIENT, OPT_TIME,
    OPT_OUTPUT, OPT_PLOT, OPT_METRICS, OPT_LOG_Y, OPT_JOBS, OPT_SHARD, OPT_NO_HEADER, OPT_HELP,
    OPTION_COUNT
};

struct option_spec {
    const char* name;  /* as written, "--users" */
    bool takes_value;  /* false for flags */
};

/* Indexed by option_id; the three grid options come first, in grid_axis order. */
const option_spec OPTIONS[OPTION_COUNT] = {
    {"--users", true},  {"--request-slots", true}, {"--data-slots", true},
    {"--seed", true},   {"--transient", true},     {"--time", true},
    {"--output", true}, {"--plot", true},          {"--metrics", true},
    {"--log-y", true},  {"--jobs", true},
    {"--shard", true},  {"--no-header", false},    {"--help", false},
};

/* The option a word names (with any "=value" cut off), or OPTION_COUNT. */
int find_option(const std::string& name)
{
    if (name == "-h") return OPT_HELP;
    for (int i = 0; i < OPTION_COUNT; ++i)
        if (name == OPTIONS[i].name) return i;
    return OPTION_COUNT;
}

/* First stage: the words into one text per option (null when absent). */
parse_outcome read_words(int argc, const char* const* argv, const char** text, bool* given,
                         std::string* message)
{
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::size_t equals = word.find('=');
        std::string name = word.substr(0, equals);
        int id = find_option(name);
        if (id == OPTION_COUNT || word.compare(0, 1, "-") != 0) {
            *message = word.compare(0, 1, "-") == 0 ? "unknown option '" + word + "'"
                                                    : "unexpected argument '" + word + "'";
            return PARSE_MISUSE;
        }
        given[id] = true;
        if (!OPTIONS[id].takes_value) {
            if (equals != std::string::npos) {
                *message = "option " + name + " takes no value";
                return PARSE_MISUSE;
            }
            continue;
        }
        if (equals != std::string::npos) {
            text[id] = argv[i] + equals + 1;
        } else if (i + 1 < argc) {
            text[id] = argv[++i];
        } else {
            *message = "option " + name + " needs a value";
            return PARSE_MISUSE;
        }
    }
    if (given[OPT_HELP]) return PARSE_HELP;
    for (int a = 0; a < GRID_AXES; ++a)
        if (text[a] == nullptr) {
            *message = std::string("option ") + OPTIONS[a].name + " is required";
            return PARSE_MISUSE;
        }
    return PARSE_RUN;
}

bool is_digits(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

bool check_jobs(const char* text, int* jobs, std::string* message)
{
    int_argument a = convert_int_argument(text);
    if (!is_digits(text) || !a.in_range || a.value < 1 || a.value > MAX_JOBS) {
        *message = "--jobs: expected a whole number from 1 to " + std::to_string(MAX_JOBS) +
                   ": " + text;
        return false;
    }
    *jobs = a.value;
    return true;
}

bool check_shard(const char* text, std::size_t* index, std::size_t* count, std::string* message)
{
    std::string s = text;
    std::size_t slash = s.find('/');
    std::string i = s.substr(0, slash), n = slash == std::string::npos ? "" : s.substr(slash + 1);
    int_argument ia = convert_int_argument(i.c_str()), na = convert_int_argument(n.c_str());
    if (!is_digits(i) || !is_digits(n) || !ia.in_range || !na.in_range || na.value < 1 ||
        ia.value >= na.value) {
        *message = "--shard: expected I/N with whole numbers 0 <= I < N: " + s;
        return false;
    }
    *index = static_cast<std::size_t>(ia.value);
    *count = static_cast<std::size_t>(na.value);
    return true;
}

/* An rmacsim check whose message gets the option name in front. */
bool prefixed(bool ok, const char* option, std::string* message)
{
    if (!ok) *message = std::string(option) + ": " + *message;
    return ok;
}

/* Second stage: the values, in the documented order. */
bool check_values(const char* const* text, bool no_header, sweep_options* o, std::string* message)
{
    for (int a = 0; a < GRID_AXES; ++a)
        if (!parse_value_list(text[a], static_cast<grid_axis>(a), &o->grid.values[a], message))
            return false;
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
    if (!prefixed(check_seed(text[OPT_SEED], &p.seed, message), "--seed", message) ||
        !prefixed(check_transient_time(text[OPT_TRANSIENT], &p.transient_time, message),
                  "--transient", message) ||
        !prefixed(check_simulation_time(text[OPT_TIME], p.transient_time, &p.simulation_time,
                                        message),
                  "--time", message))
        return false;
    if (text[OPT_JOBS] != nullptr && !check_jobs(text[OPT_JOBS], &o->jobs, message)) return false;
    o->shard_index = 0;
    o->shard_count = 1;
    if (text[OPT_SHARD] != nullptr &&
        !check_shard(text[OPT_SHARD], &o->shard_index, &o->shard_count, message))
        return false;
    o->output = text[OPT_OUTPUT] != nullptr ? text[OPT_OUTPUT] : "";
    if (text[OPT_OUTPUT] != nullptr && o->output.empty()) {
        *message = "--output: the file name is empty";
        return false;
    }
    o->plot = text[OPT_PLOT] != nullptr ? text[OPT_PLOT] : "";
    o->format = PLOT_PNG;
    if (text[OPT_PLOT] != nullptr && !check_plot_name(o->plot, "--plot", &o->format, message))
        return false;
    if (text[OPT_PLOT] == nullptr && (text[OPT_METRICS] != nullptr || text[OPT_LOG_Y] != nullptr)) {
        *message = std::string(text[OPT_METRICS] != nullptr ? "--metrics" : "--log-y") +
                   ": needs --plot, whose picture it shapes";
        return false;
    }
    if (!parse_plot_style(text[OPT_METRICS], text[OPT_LOG_Y], &o->style, message)) return false;
    o->header = !no_header;
    return true;
}

} // namespace

parse_outcome parse_sweep_arguments(int argc, const char* const* argv, int default_jobs,
                                    sweep_options* options, std::string* message)
{
    const char* text[OPTION_COUNT] = {};
    bool given[OPTION_COUNT] = {};
    text[OPT_SEED] = DEFAULT_SEED;
    text[OPT_TRANSIENT] = DEFAULT_TRANSIENT;
    text[OPT_TIME] = DEFAULT_TIME;
    parse_outcome outcome = read_words(argc, argv, text, given, message);
    if (outcome != PARSE_RUN) return outcome;
    options->jobs = default_jobs;
    return check_values(text, given[OPT_NO_HEADER], options, message) ? PARSE_RUN
                                                                      : PARSE_BAD_VALUE;
}

const char* const USAGE_TEXT =
    "Usage: rmacsweep --users LIST --request-slots LIST --data-slots LIST\n"
    "                 [--seed S] [--transient T] [--time T] [--output FILE]\n"
    "                 [--plot FILE.png|FILE.svg|FILE.pdf] [--metrics LIST] [--log-y LIST]\n"
    "                 [--jobs J] [--shard I/N] [--no-header]\n"
    "       rmacsweep plot RESULTS.csv... --plot FILE [--metrics LIST] [--log-y LIST]\n"
    "Try 'rmacsweep --help' for more information.\n";

const char* const HELP_TEXT =
    "Usage: rmacsweep --users LIST --request-slots LIST --data-slots LIST [OPTION]...\n"
    "\n"
    "Runs rmacsim's six replications for every point of a grid of users (N),\n"
    "request slots (m) and data slots (k) and writes one CSV row per point: loss\n"
    "ratio, utilization and mean access delay, each as mean, lower and upper\n"
    "interval bound, and the exact values of the model.\n"
    "\n"
    "A LIST is comma-separated items, each a value or a range first:last:step\n"
    "(first, first+step, ... not beyond last); values are positive whole numbers\n"
    "and none may appear twice.  Example: 10:200:10,500\n"
    "\n"
    "  --users LIST          numbers of users (required)\n"
    "  --request-slots LIST  request slots per frame (required)\n"
    "  --data-slots LIST     data slots per frame (required)\n"
    "  --seed S              seed of replication 0, negative; replication r uses\n"
    "                        S - 1000*r, as rmacsim does (default -1)\n"
    "  --transient T         warm-up time in seconds (default 0.1)\n"
    "  --time T              simulation end time in seconds, > T of --transient\n"
    "                        (default 1)\n"
    "  --output FILE         write the CSV to FILE, replaced only once the run is\n"
    "                        complete (default: standard output)\n"
    "  --plot FILE           draw loss, utilization and delay into FILE.png,\n"
    "                        FILE.svg or FILE.pdf with gnuplot; the x axis is the\n"
    "                        parameter with the most values (users first on a\n"
    "                        tie), one curve per combination of the others\n"
    "  --metrics LIST        the panels of the picture and their order, from\n"
    "                        loss, utilization, delay (default: all three)\n"
    "  --log-y LIST          those panels on a log scale; zeros and undefined\n"
    "                        values are left out, with a note under the picture\n"
    "  --jobs J              threads (default: the cores this process may use)\n"
    "  --shard I/N           compute only the points whose index is I modulo N\n"
    "                        (0 <= I < N), for spreading a grid over many hosts\n"
    "  --no-header           leave out the CSV header line, so that shard outputs\n"
    "                        concatenate into one CSV\n"
    "  -h, --help            show this help and exit\n"
    "\n"
    "Rows come in grid order: users outermost, then request slots, then data\n"
    "slots, each in the order of its list; points are numbered from 0 in that\n"
    "order.  The results do not depend on --jobs.  Numbers are written with\n"
    "17 significant digits; an undefined value is written as nan.  A progress\n"
    "bar is drawn on standard error when it is a terminal.\n"
    "\n"
    "rmacsweep plot RESULTS.csv... --plot FILE draws saved results (one CSV, or\n"
    "the parts of a sharded run, with or without header) without simulating; it\n"
    "takes --metrics and --log-y too.  See 'rmacsweep plot --help'.\n"
    "\n"
    "Exit status: 0 on success, 1 for a bad option value or a failed run, 2 for\n"
    "misuse (unknown option, missing value, missing required option).\n"
    "\n"
    "Examples:\n"
    "  rmacsweep --users 10:200:10 --request-slots 50 --data-slots 10 --output loss.csv\n"
    "  rmacsweep --users 5:60:5 --request-slots 20,40 --data-slots 8 --time 2 \\\n"
    "            --output sweep.csv --plot sweep.png\n"
    "  rmacsweep plot sweep.csv --plot sweep.pdf --metrics loss,delay --log-y loss\n"
    "  rmacsweep --users 10:1000:10 --request-slots 100 --data-slots 5:50:5 \\\n"
    "            --shard 3/16 --no-header --output part-03.csv\n";
