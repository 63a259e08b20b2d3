/*
** Option words and value checks.  Options take their value as the next word
** or after '='; a repeated option keeps its last value, except
** --max-delay-quantile, of which every one given holds.
*/
#include "plan/plan_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "cli/arguments.h"
#include "point/grid.h"
#include "cli/gnuplot.h"
#include "point/checks.h"
#include "cli/option_words.h"
#include "cli/text.h"

namespace {

// Each value indexes a row of OPTIONS and a slot of option_words, so a new option goes at the same
// position in the enum and the table. OPT_DATA_SLOTS must directly follow OPT_REQUEST_SLOTS,
// because check_values reaches it as OPT_REQUEST_SLOTS + 1. OPTION_COUNT stays last: it is the
// array size and also find_option's answer for an unknown name.
enum option_id {
    OPT_USERS, OPT_REQUEST_SLOTS, OPT_DATA_SLOTS, OPT_OBJECTIVE, OPT_MAX_LOSS, OPT_MAX_DELAY,
    OPT_MAX_DELAY_QUANTILE, OPT_CSV, OPT_TABLE, OPT_OUTPUT, OPT_PLOT, OPT_VERIFY, OPT_SEED, OPT_TRANSIENT,
    OPT_TIME, OPT_REPLICATIONS, OPT_HELP, OPT_VERSION, OPT_CONFIDENCE, OPT_FRAME_LENGTH,
    OPT_REQUEST_SLOT_TIME, OPT_DATA_SLOT_TIME, OPT_CHECK_CONSTRAINTS, OPTION_COUNT
};

/* Sets of commands, one bit per plan_command. */
constexpr unsigned POINT = 1u << COMMAND_POINT, BEST = 1u << COMMAND_BEST,
                   CAPACITY = 1u << COMMAND_CAPACITY, DATA_SLOTS = 1u << COMMAND_DATA_SLOTS,
                   EVERY = POINT | BEST | CAPACITY | DATA_SLOTS;

// One row of the option table, which drives read_words: whether a word follows, and which commands
// accept or demand the option. commands and required are masks tested against the bit of the
// current command. --data-slots, for example, is accepted by point, best and capacity but demanded
// by point and capacity alone, so best may leave it out.
struct option_spec {
    const char* name;  /* as written, "--users" */
    bool takes_value;  /* false for flags */
    unsigned commands; /* the commands that take it */
    unsigned required; /* the commands that need it */
    bool verify_only;  /* meaningful only with --verify */
};

/* Indexed by option_id. */
const option_spec OPTIONS[OPTION_COUNT] = {
    {"--users", true, POINT | BEST | DATA_SLOTS, POINT | BEST | DATA_SLOTS, false},
    {"--request-slots", true, EVERY, POINT | CAPACITY | DATA_SLOTS, false},
    {"--data-slots", true, POINT | BEST | CAPACITY, POINT | CAPACITY, false},
    {"--objective", true, BEST, 0, false},
    {"--max-loss", true, EVERY, 0, false},
    {"--max-delay", true, EVERY, 0, false},
    {"--max-delay-quantile", true, EVERY, 0, false},
    {"--csv", false, EVERY, 0, false},
    {"--table", false, EVERY, 0, false},
    {"--output", true, EVERY, 0, false},
    {"--plot", true, BEST, 0, false},
    {"--verify", false, EVERY, 0, false},
    {"--seed", true, EVERY, 0, true},
    {"--transient", true, EVERY, 0, true},
    {"--time", true, EVERY, 0, true},
    {"--replications", true, EVERY, 0, true},
    {"--help", false, EVERY, 0, false},
    {"--version", false, EVERY, 0, false},
    {"--confidence", true, EVERY, 0, true},
    {"--frame-length", true, EVERY, 0, false},
    {"--request-slot-time", true, EVERY, 0, false},
    {"--data-slot-time", true, EVERY, 0, false},
    {"--check-constraints", false, EVERY, 0, true},
};

// Indexed by plan_command. The position found here is cast to the enum in read_words and used as a
// shift for the command masks, so the order must match the enum.
const char* const COMMAND_WORDS[PLAN_COMMANDS] = {"point", "best", "capacity", "data-slots"};

/* The words of one command line, per option: the last text given (null when absent). */
struct option_words {
    // Pointers to the words, not copies, so the words must outlive this struct.
    // parse_plan_arguments presets four entries with defaults, and those are non-null even when
    // the user typed nothing.
    const char* text[OPTION_COUNT] = {};
    // Kept apart from text for two reasons: a flag has no text to show that it was present, and a
    // preset default has text although it was not typed.
    bool given[OPTION_COUNT] = {};
    std::vector<const char*> quantiles; /* every --max-delay-quantile, in order */
};

// Exact match by linear search, with no abbreviations. The result for an unknown name is
// OPTION_COUNT, which is not a valid index into OPTIONS.
int find_option(const std::string& name)
{
    // The short form has no row of its own in the table, so it is mapped here.
    if (name == "-h") return OPT_HELP;
    for (int i = 0; i < OPTION_COUNT; ++i)
        if (name == OPTIONS[i].name) return i;
    return OPTION_COUNT;
}


/* First stage: the command and the words of its options. */
plan_parse_outcome read_words(int argc, const char* const* argv, plan_command* command,
                              option_words* w, std::string* message)
{
    // argv[1] is read just below, so its presence is settled first.
    if (argc < 2) {
        *message = "a command is required: point, best, capacity or data-slots";
        return PLAN_PARSE_MISUSE;
    }
    // Help and version are accepted in place of a command. Another option in this position, such
    // as --users, falls through to the command search and is reported as an unknown command.
    int first = find_option(argv[1]);
    if (first == OPT_HELP) return PLAN_PARSE_HELP;
    if (first == OPT_VERSION) return PLAN_PARSE_VERSION;
    // c ends as the index of the matching word, or as PLAN_COMMANDS when none matches.
    int c = 0;
    while (c < PLAN_COMMANDS && std::string(argv[1]) != COMMAND_WORDS[c]) ++c;
    if (c == PLAN_COMMANDS) {
        *message = "unknown command '" + escape_for_message(argv[1]) +
                   "'; the commands are point, best, capacity and data-slots";
        return PLAN_PARSE_MISUSE;
    }
    *command = static_cast<plan_command>(c);
    // The same encoding as POINT, BEST and the other masks: "best" has c = 1, so bit = 2, and a
    // row applies when its mask has that bit set.
    const unsigned bit = 1u << c;
    option_word_rules rules;
    rules.find = [](const std::string& name) {
        // OPTION_COUNT is turned into -1 for the word reader, so that the table size is not taken
        // for a row number by the rules below, which index OPTIONS without a range check.
        int id = find_option(name);
        return id == OPTION_COUNT ? -1 : id;
    };
    rules.takes_value = [](int id) { return OPTIONS[id].takes_value; };
    // Holds references to c and bit, so the rules must not be used after this function returns.
    rules.applies = [&](int id, const std::string& name, std::string* why) {
        if ((OPTIONS[id].commands & bit) != 0) return true;
        *why = "option " + name + " does not apply to " + COMMAND_WORDS[c];
        return false;
    };
    // Stores one accepted option. A null value marks a flag, which sets given alone. Otherwise the
    // new text replaces an earlier one or a preset default, while a quantile limit is also
    // appended so that repeats add up instead of replacing each other.
    auto take = [&](int id, const char* value) {
        w->given[id] = true;
        if (value == nullptr) return;
        w->text[id] = value;
        if (id == OPT_MAX_DELAY_QUANTILE) w->quantiles.push_back(value);
    };
    // Reading starts at index 2, past the program name and the command.
    if (!read_option_words(argc, argv, 2, rules, take, nullptr, message)) return PLAN_PARSE_MISUSE;
    // Tested after all words are read but before the required options: "best --help" shows the
    // help although --users is absent, while a misused word on the same line is still reported as
    // misuse.
    if (w->given[OPT_HELP]) return PLAN_PARSE_HELP;
    if (w->given[OPT_VERSION]) return PLAN_PARSE_VERSION;
    // Goes in table order, so the first option at fault is the one named: with both --users and
    // --request-slots absent for point, the message speaks of --users.
    for (int id = 0; id < OPTION_COUNT; ++id) {
        // Testing the text is enough here, since the required options all take a value and none of
        // them has a preset default.
        if ((OPTIONS[id].required & bit) != 0 && w->text[id] == nullptr) {
            *message = std::string("option ") + OPTIONS[id].name + " is required for " +
                       COMMAND_WORDS[c];
            return PLAN_PARSE_MISUSE;
        }
        // This must test given and not text: the presets make the text of --seed, --transient,
        // --time and --replications non-null on each run, and a plain command without --verify
        // would then be refused.
        if (OPTIONS[id].verify_only && w->given[id] && !w->given[OPT_VERIFY]) {
            *message = std::string("option ") + OPTIONS[id].name + " applies only with --verify";
            return PLAN_PARSE_MISUSE;
        }
    }
    return PLAN_PARSE_RUN;
}

/* A complete decimal number: nothing before or after it, finite. */
bool parse_number(const char* text, double* value)
{
    // strtod skips leading white space, and on an empty string it stops at once on the terminator
    // and returns 0, which would pass the test below as a valid zero. Both cases are refused
    // first.
    if (*text == '\0' || std::isspace(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    // A character left over refuses input such as "5ms". The finite test refuses "inf", "nan" and
    // overflowing input such as "1e999". *value is written only on success.
    if (*end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

/* Users and request slots beyond MAX_PLAN_USERS are refused: the model's tables grow with them. */
bool within_plan_range(const std::vector<int>& values, grid_axis axis, std::string* message)
{
    // Data slots pass through unchecked by this limit. For the other axes the first value above
    // the limit is the one reported.
    for (int v : values)
        if (axis != AXIS_DATA_SLOTS && v > MAX_PLAN_USERS) {
            *message = std::string(axis_option(axis)) + ": at most " + std::to_string(MAX_PLAN_USERS) +
                       ", the largest the exact model is computed for: " + std::to_string(v);
            return false;
        }
    return true;
}

/* One count in rmacsweep's list syntax, which must name a single value. */
bool check_count(const char* text, grid_axis axis, int* value, std::string* message)
{
    // Parsing goes through the list reader, so a single count obeys the same syntax and messages
    // as a list for best. *value is left alone on failure.
    std::vector<int> values;
    if (!parse_value_list(text, axis, &values, message)) return false;
    if (!within_plan_range(values, axis, message)) return false;
    // The number of values is tested after the range, so a list holding an oversized user count is
    // reported for its size, and "10,20" for being a list.
    if (values.size() != 1) {
        *message = std::string(axis_option(axis)) + ": expected one value, not a list: " +
                   escape_for_message(text);
        return false;
    }
    *value = values[0];
    return true;
}

// Both ends are allowed: 0 demands no loss at all, and 1 admits any loss ratio. *limit keeps its
// old value on failure.
bool check_loss_limit(const char* text, double* limit, std::string* message)
{
    double v = 0.0;
    if (!parse_number(text, &v) || v < 0.0 || v > 1.0) {
        *message = "--max-loss: expected a number from 0 to 1: " + escape_for_message(text);
        return false;
    }
    *limit = v;
    return true;
}

// Zero is refused along with negative numbers. The option name is passed in for the message alone.
bool check_seconds(const char* option, const char* text, double* seconds, std::string* message)
{
    double v = 0.0;
    if (!parse_number(text, &v) || !(v > 0.0)) {
        *message = std::string(option) + ": expected a number of seconds above 0: " +
                   escape_for_message(text);
        return false;
    }
    *seconds = v;
    return true;
}

// Splits at the first colon: "0.99:0.01" has it at index 4, giving level 0.99 and 0.01 seconds. A
// second colon stays in the seconds part, where parse_number refuses it as trailing text. The
// level excludes both 0 and 1.
bool check_quantile_limit(const char* text, quantile_limit* limit, std::string* message)
{
    std::string s = text;
    std::size_t colon = s.find(':');
    double level = 0.0, seconds = 0.0;
    // The missing colon must be tested first: npos + 1 wraps to 0, and the whole string would
    // otherwise be read as both parts.
    if (colon == std::string::npos || !parse_number(s.substr(0, colon).c_str(), &level) ||
        !(level > 0.0 && level < 1.0) || !parse_number(s.substr(colon + 1).c_str(), &seconds) ||
        !(seconds > 0.0)) {
        *message = "--max-delay-quantile: expected Q:SECONDS with 0 < Q < 1 and SECONDS above 0 "
                   "(0.99:0.01: 99 % of packets within 10 ms): " + escape_for_message(s);
        return false;
    }
    *limit = {level, seconds};
    return true;
}

/* Second stage: the values, in the documented order. */
bool check_values(const option_words& w, plan_options* o, std::string* message)
{
    // Results of an earlier parse into the same object are cleared. What the command does not take
    // stays at 0 or empty: capacity leaves users at 0, data-slots leaves its data slot list empty,
    // and best leaves a list empty when its option is absent.
    o->users = 0;
    o->request_slots.clear();
    o->data_slots.clear();
    if (w.text[OPT_USERS] != nullptr && !check_count(w.text[OPT_USERS], AXIS_USERS, &o->users, message))
        return false;
    // Two parallel arrays, with request slots at 0 and data slots at 1, matching the offset from
    // OPT_REQUEST_SLOTS in the loop.
    const grid_axis axes[2] = {AXIS_REQUEST_SLOTS, AXIS_DATA_SLOTS};
    std::vector<int>* lists[2] = {&o->request_slots, &o->data_slots};
    for (int i = 0; i < 2; ++i) {
        const char* text = w.text[OPT_REQUEST_SLOTS + i];
        if (text == nullptr) continue;
        // best keeps whole lists of candidates. The other commands accept one count, stored as a
        // list of one element so that both kinds of command share the same fields.
        if (o->command == COMMAND_BEST) {
            if (!parse_value_list(text, axes[i], lists[i], message) ||
                !within_plan_range(*lists[i], axes[i], message))
                return false;
        } else {
            int value = 0;
            if (!check_count(text, axes[i], &value, message)) return false;
            lists[i]->push_back(value);
        }
    }
    // The default also stands for point, capacity and data-slots, for which read_words refuses
    // --objective.
    o->objective = OBJECTIVE_THROUGHPUT;
    if (const char* text = w.text[OPT_OBJECTIVE]) {
        std::string s = text;
        if (s == "delay") {
            o->objective = OBJECTIVE_DELAY;
        } else if (s != "throughput") {
            *message = "--objective: expected throughput or delay: " + escape_for_message(s);
            return false;
        }
    }
    // Starts with nothing constrained, and each option present then narrows it. This also drops
    // limits left from an earlier parse.
    o->limits = no_constraints();
    if (w.text[OPT_MAX_LOSS] != nullptr && !check_loss_limit(w.text[OPT_MAX_LOSS], &o->limits.max_loss, message))
        return false;
    if (w.text[OPT_MAX_DELAY] != nullptr &&
        !check_seconds("--max-delay", w.text[OPT_MAX_DELAY], &o->limits.max_delay, message))
        return false;
    // Limits are kept in the order typed, without merging: two with the same level both remain in
    // the list.
    for (const char* text : w.quantiles) {
        quantile_limit q{};
        if (!check_quantile_limit(text, &q, message)) return false;
        o->limits.quantiles.push_back(q);
    }
    // An absent option and an empty name both give an empty string here, so the test below looks
    // at the pointer to refuse only the name that was typed empty.
    o->output = w.text[OPT_OUTPUT] != nullptr ? w.text[OPT_OUTPUT] : "";
    if (w.text[OPT_OUTPUT] != nullptr && o->output.empty()) {
        *message = "--output: the file name is empty";
        return false;
    }
    // From here on an empty output means standard output. This has to follow the test for an empty
    // name, or "-" would be refused by it.
    if (o->output == "-") o->output.clear();
    o->plot = w.text[OPT_PLOT] != nullptr ? w.text[OPT_PLOT] : "";
    o->picture_format = PLOT_PNG;
    if (w.text[OPT_PLOT] != nullptr && !check_plot_name(o->plot, "--plot", &o->picture_format, message))
        return false;
    // Equal names are caught even when the file does not exist yet; the second test covers
    // differing names of one existing file. With standard output the name is empty and there is
    // nothing to compare.
    if (!o->plot.empty() && !o->output.empty() &&
        (o->plot == o->output || same_existing_file(o->plot, o->output))) {
        *message = "--plot: names the file of --output";
        return false;
    }
    // Fills o->timing, which the delay grid, the run parameters and the frame check below all use,
    // so it comes before them.
    if (!check_timing(w.text[OPT_FRAME_LENGTH], w.text[OPT_REQUEST_SLOT_TIME],
                      w.text[OPT_DATA_SLOT_TIME], &o->timing, message))
        return false;
    // Zero units per second means that no usable common step was found. The default times pass:
    // 0.001, 2.4e-6 and 3.76e-5 s are 10000, 24 and 376 steps of 0.1 microseconds.
    if (make_delay_grid(o->timing).units_per_second == 0) {
        *message = "--frame-length, --request-slot-time, --data-slot-time: the exact delay law "
                   "needs times that are whole numbers of a common decimal step, picoseconds at "
                   "the finest, each at most 2^36 of them: " +
                   format_default(o->timing.frame_length) + ", " +
                   format_default(o->timing.request_slot_time) + " and " +
                   format_default(o->timing.data_slot_time) + " s";
        return false;
    }
    // Built locally and copied to o->run once its checks have passed.
    run_parameters run{};
    run.timing = o->timing;
    // The order matters: the seed room check needs both the parsed seed and the parsed
    // replications, and || stops at the first failure. These values are checked without --verify
    // too, since the defaults pass through the same code as typed words. At least two replications
    // are needed to estimate a spread for an interval.
    if (!check_run_parameters(w.text[OPT_SEED], w.text[OPT_TRANSIENT], w.text[OPT_TIME], &run, message) ||
        !check_whole_number("--replications", w.text[OPT_REPLICATIONS], 2, MAX_REPLICATIONS,
                            &o->replications, message) ||
        !check_seed_room(run.seed, {o->replications, 0.0, o->replications, false}, message))
        return false;
    // This default is a number and not a preset text, so unlike the run parameters it needs the
    // null test.
    o->confidence = DEFAULT_CONFIDENCE;
    if (w.text[OPT_CONFIDENCE] != nullptr &&
        !check_confidence(w.text[OPT_CONFIDENCE], &o->confidence, message))
        return false;
    run.timing = o->timing;
    if (!check_time_for_frame(run, message)) return false;
    o->run = run;
    // --table wins over --csv when both are given, in whichever order they were typed.
    o->format = w.given[OPT_TABLE] ? FORMAT_TABLE : (w.given[OPT_CSV] ? FORMAT_CSV : FORMAT_TEXT);
    o->verify = w.given[OPT_VERIFY];
    // Can be true only together with verify, because read_words refuses --check-constraints
    // without --verify.
    o->check_constraints = w.given[OPT_CHECK_CONSTRAINTS];
    return true;
}

} // namespace

// Plain indexing without a range check: the argument must be one of the real commands, not
// PLAN_COMMANDS. The string returned is static and need not be freed.
const char* command_name(plan_command command)
{
    return COMMAND_WORDS[command];
}

// Runs the two stages in turn: read_words sorts the words and yields help, version or misuse, then
// check_values converts them and yields a bad value or a run. *options is untouched unless the
// first stage asks for a run, and may be partly filled after a bad value, so it is meant for use
// after PLAN_PARSE_RUN.
plan_parse_outcome parse_plan_arguments(int argc, const char* const* argv, plan_options* options,
                                        std::string* message)
{
    option_words w;
    // The defaults go in before the words are read, so that a typed value replaces them. Their
    // given entries stay false, which keeps the --verify rule from firing on them.
    w.text[OPT_SEED] = DEFAULT_PLAN_SEED;
    w.text[OPT_TRANSIENT] = DEFAULT_PLAN_TRANSIENT;
    w.text[OPT_TIME] = DEFAULT_PLAN_TIME;
    w.text[OPT_REPLICATIONS] = DEFAULT_PLAN_REPLICATIONS;
    plan_command command = COMMAND_POINT;
    plan_parse_outcome outcome = read_words(argc, argv, &command, &w, message);
    if (outcome != PLAN_PARSE_RUN) return outcome;
    // Must be set before check_values, which chooses between lists and single counts by
    // o->command.
    options->command = command;
    return check_values(w, options, message) ? PLAN_PARSE_RUN : PLAN_PARSE_BAD_VALUE;
}

// Brackets follow the required column of OPTIONS: best shows its slot lists in brackets and
// --users without. A change to that column needs the same change here.
const char* const PLAN_USAGE_TEXT =
    "Usage: rmacplan point --users N --request-slots M --data-slots K [OPTION]...\n"
    "       rmacplan best --users N [--request-slots LIST] [--data-slots LIST]\n"
    "                     [--objective throughput|delay] [--plot FILE] [OPTION]...\n"
    "       rmacplan capacity --request-slots M --data-slots K [OPTION]...\n"
    "       rmacplan data-slots --users N --request-slots M [OPTION]...\n"
    "Try 'rmacplan --help' for more information.\n";

// Defaults and limits are written out as plain text, so they must be changed by hand along with
// the constants and the table. The frame rule can be tried on the first example: m = 120 and k =
// 18 take 24 * 120 + 376 * 18 = 9648 tenths of a microsecond and fit in 10000, while k = 19 would
// take 10024 and not fit.
const char* const PLAN_HELP_TEXT =
    "Usage: rmacplan COMMAND [OPTION]...\n"
    "\n"
    "Dimensions the reservation scheme on its exact model: N saturated users,\n"
    "m request slots (2.4 us) and k data slots (37.6 us) in a 1 ms frame, or\n"
    "the times of --frame-length, --request-slot-time and --data-slot-time.\n"
    "\n"
    "Commands:\n"
    "  point --users N --request-slots M --data-slots K\n"
    "        the loss ratio, utilization, throughput (k U / 1 ms, packets per\n"
    "        second), mean delay and delay quantiles p50, p90, p99, p99.9\n"
    "  best --users N [--request-slots LIST] [--data-slots LIST]\n"
    "        the layout with the highest throughput among those that fit the\n"
    "        frame (24 m + 376 k <= 10000 tenths of a microsecond); ties go to\n"
    "        the lower mean delay, then to fewer slots\n"
    "  capacity --request-slots M --data-slots K\n"
    "        the most users for which every constraint holds; needs a delay\n"
    "        limit, since the loss ratio alone does not bound the users\n"
    "  data-slots --users N --request-slots M\n"
    "        the fewest data slots for which every constraint holds\n"
    "\n"
    "A LIST is comma-separated items, each a value or a range first:last:step,\n"
    "as for rmacsweep.  Example: 10:200:10,500\n"
    "\n"
    "Constraints (any command; they may be combined):\n"
    "  --max-loss L              loss ratio at most L (0 to 1)\n"
    "  --max-delay SECONDS       mean access delay at most SECONDS\n"
    "  --max-delay-quantile Q:SECONDS\n"
    "                            at least Q of delivered packets wait at most\n"
    "                            SECONDS (0.99:0.01: 99 % within 10 ms); may be\n"
    "                            given several times, all hold\n"
    "\n"
    "Options:\n"
    "  --objective throughput|delay\n"
    "                            best: the highest throughput (default) or the\n"
    "                            lowest mean delay\n"
    "  --csv                     the answer as CSV: header and one row\n"
    "  --table                   the CSV, then an empty line and every candidate\n"
    "                            evaluated, with a column meets (1 or 0)\n"
    "  --output FILE             write to FILE, replaced only once complete\n"
    "                            (default, or -: standard output)\n"
    "  --plot FILE               best: draw the objective over (m, k) into\n"
    "                            FILE.png, FILE.svg or FILE.pdf with gnuplot, the\n"
    "                            frame budget, the constraints' edge and the\n"
    "                            answer marked\n"
    "  --verify                  simulate the answer and print the intervals\n"
    "                            beside the exact values\n"
    "  --seed S                  with --verify: seed of replication 0, negative\n"
    "                            (default -1)\n"
    "  --transient T             with --verify: warm-up time in seconds (default 0.1)\n"
    "  --time T                  with --verify: simulation end time in seconds\n"
    "                            (default 1)\n"
    "  --replications R          with --verify: replications, 2 or more (default 6)\n"
    "  --confidence C            with --verify: confidence level of the intervals,\n"
    "                            0.5 to 0.999999 (default 0.95)\n"
    "  --check-constraints       with --verify: also simulate the delay quantiles\n"
    "                            of the constraints and say for each constraint\n"
    "                            whether its simulated interval covers the exact\n"
    "                            value and whether it meets the limit\n"
    "  --frame-length F          seconds from one frame to the next, the budget\n"
    "                            the subframes must fit (default 0.001)\n"
    "  --request-slot-time R     seconds per request slot (default 2.4e-6)\n"
    "  --data-slot-time D        seconds per data slot (default 3.76e-5); each\n"
    "                            time a whole number of picoseconds at most\n"
    "  -h, --help                show this help and exit\n"
    "  --version                 show the name and version and exit\n"
    "\n"
    "Numbers in CSV are written with 17 significant digits, delays in seconds;\n"
    "an undefined value is nan.\n"
    "\n"
    "Exit status: 0 with an answer, 1 for a bad value, a question without an\n"
    "answer or a failed run (standard output included), 2 for misuse (no or\n"
    "unknown command, unknown option, missing value or required option), 130\n"
    "or 143 when interrupted by SIGINT or SIGTERM.\n"
    "\n"
    "Examples:\n"
    "  rmacplan point --users 200 --request-slots 120 --data-slots 18\n"
    "  rmacplan best --users 200 --max-delay-quantile 0.99:0.01 --plot best.png\n"
    "  rmacplan capacity --request-slots 120 --data-slots 18 --max-loss 0.01 --max-delay 0.005\n"
    "  rmacplan data-slots --users 200 --request-slots 120 --max-loss 0.001\n"
    "  rmacplan best --users 200 --frame-length 0.002 --request-slot-time 5e-6 \\\n"
    "      --data-slot-time 1e-4 --max-loss 0.01\n";
