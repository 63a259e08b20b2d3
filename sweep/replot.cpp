/*
** The plot subcommand: options, the saved results, and the picture put in
** place only once it is complete.  The picture never replaces one of the
** files it is drawn from.
*/
#include "sweep/replot.h"
#include "cli/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "sweep/command.h"
#include "cli/files.h"
#include "cli/interrupt.h"
#include "cli/option_words.h"
#include "sweep/picture_files.h"
#include "sweep/plot.h"
#include "cli/provenance.h"
#include "sweep/run_provenance.h"
#include "sweep/saved_results.h"
#include "cli/text.h"

namespace {

/* The name every message of this program begins with. */
constexpr const char* PROGRAM = "rmacsweep";

// Takes the plot subcommand from its words to a finished picture. Options are first gathered as
// plain text and then parsed; the inputs are read in the order given into one shared list of rows,
// each row marked with the timing of the run it came from; the picture is drawn from the whole
// list at the end. A command line of the wrong form ends in misuse with the usage text, while a
// bad value or failed work is reported and returns EXIT_BAD_VALUE.
int misuse(const std::string& message)
{
    return report_misuse(PROGRAM, message, PLOT_USAGE_TEXT);
}

/* The whole content of `name` ("-": standard input). */
bool read_input(const std::string& name, std::string* text, std::string* message)
{
    bool standard = name == "-";
    // Standard input is borrowed, not opened here, so it is also not closed below.
    std::FILE* f = standard ? stdin : std::fopen(name.c_str(), "rb");
    bool ok = f != nullptr;
    char buffer[65536];
    while (ok) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        text->append(buffer, n);
        // A short count means the end of the file or an error, and only ferror tells which. A file
        // of exactly 65536 bytes fills the buffer once, and the second read returns 0 and ends the
        // loop.
        if (n < sizeof buffer) {
            ok = !std::ferror(f);
            break;
        }
    }
    // fclose may change errno, so the reason for a failed open or read is kept before it.
    int error = errno;
    if (f != nullptr && !standard) std::fclose(f);
    if (!ok)
        *message = "cannot read '" + escape_for_message(name) + "': " + std::strerror(error);
    return ok;
}

} // namespace

// The checks go from cheap to costly: the words, their values, gnuplot on PATH, and only then the
// inputs. A mistyped option is thus reported without reading large results first.
int plot_command(int argc, const char* const* argv)
{
    std::vector<std::string> inputs;
    const char* plot = nullptr;
    plot_option_words words;
    // A null entry means the time was not given. The comparison with the provenance below depends
    // on that, since a parsed default looks the same as a given value.
    const char* timing_text[3] = {}; /* --frame-length, --request-slot-time, --data-slot-time */
    /* The options that take a value, each with where its value goes; then the flags. */
    const struct {
        const char* name;
        const char** value;
    } valued[] = {
        {"--plot", &plot},
        {"--metrics", &words.metrics},
        {"--log-y", &words.log_y},
        {"--x", &words.x},
        {"--plot-users", &words.only[AXIS_USERS]},
        {"--plot-request-slots", &words.only[AXIS_REQUEST_SLOTS]},
        {"--plot-data-slots", &words.only[AXIS_DATA_SLOTS]},
        {"--y-range", &words.y_range},
        {"--size", &words.size},
        {"--legend", &words.legend},
        {"--frame-length", &timing_text[0]},
        {"--request-slot-time", &timing_text[1]},
        {"--data-slot-time", &timing_text[2]},
    };
    // An option's id is its index in `valued`, here 0 to 12, and the two flags take the next ids,
    // 13 and 14. A new row in the table therefore moves the flags along and needs no other change
    // to the reading.
    const int valued_count = static_cast<int>(std::size(valued));
    const int keep_script = valued_count, help = valued_count + 1;
    option_word_rules rules;
    // The rules and `take` hold references to locals of this function, so they must not be kept
    // beyond it. An unknown name gives -1.
    rules.find = [&](const std::string& name) {
        for (int id = 0; id < valued_count; ++id)
            if (name == valued[id].name) return id;
        return name == "--keep-script" ? keep_script : -1;
    };
    rules.takes_value = [&](int id) { return id < valued_count; };
    // "-" has to pass as an input, since it names standard input; after "--" a results file may
    // begin with a dash.
    rules.dash_is_word = true;
    rules.double_dash_ends_options = true;
    /* Help is shown for -h or --help exactly as written, whatever follows them. */
    rules.ends_reading = [&](const std::string& word) {
        return word == "-h" || word == "--help" ? help : -1;
    };
    bool help_asked = false;
    // The value goes through the table's pointer into `plot`, `words` or `timing_text`. Should an
    // option arrive twice, the later value stands.
    auto take = [&](int id, const char* value) {
        if (id < valued_count) *valued[id].value = value;
        else if (id == keep_script) words.keep_script = true;
        else help_asked = true;
    };
    std::string misused;
    if (!read_option_words(argc, argv, 1, rules, take, &inputs, &misused)) return misuse(misused);
    // This comes before the tests for missing inputs and --plot, so that help can be asked for
    // with nothing else on the line.
    if (help_asked) return print_help(PROGRAM, PLOT_HELP_TEXT);
    if (inputs.empty()) return misuse("plot: name the results to draw (RESULTS.csv...)");
    if (plot == nullptr) return misuse("option --plot is required");

    std::string message;
    plot_format format;
    plot_style style;
    frame_timing timing;
    // The checks stop at the first failure, so `message` is about that one, and format, style and
    // timing can be relied on only when all three pass.
    if (!check_plot_name(plot, "--plot", &format, &message) ||
        !parse_plot_options(words, &style, &message) ||
        !check_timing(timing_text[0], timing_text[1], timing_text[2], &timing, &message)) {
        report(PROGRAM, message);
        return EXIT_BAD_VALUE;
    }
    std::string gnuplot;
    if (!find_on_path("gnuplot", &gnuplot)) {
        report(PROGRAM, "--plot needs gnuplot, which is not on PATH (Debian: apt-get install gnuplot-nox)");
        return EXIT_BAD_VALUE;
    }
    /* From here on an interruption removes the pending picture and gnuplot's folder, and ends gnuplot. */
    install_interrupt_handlers("rmacsweep");
    // Standard input has no file name that a written file could collide with, so it is left out.
    std::vector<std::string> others;
    for (const std::string& input : inputs)
        if (input != "-") others.push_back(input);
    // A kept script and its data are further files written beside the picture, so their names need
    // checking against the inputs as well. The picture's own name is tested for each input in the
    // loop below.
    if (style.keep_script && !check_picture_files(plot, style, others, &message)) {
        report(PROGRAM, message);
        return EXIT_BAD_VALUE;
    }
    std::vector<plot_row> rows;
    for (const std::string& input : inputs) {
        // Committing the picture over an input would destroy the results, so this is settled
        // before anything is drawn.
        if (same_existing_file(input, plot)) {
            report(PROGRAM, "--plot: '" + escape_for_message(plot) +
                   "' is one of the results to draw; the picture needs another name");
            return EXIT_BAD_VALUE;
        }
        std::string text;
        // Rows of all inputs share one vector, and this marks where the present input begins. If
        // the first file gives 40 rows and the second 25, first_row is 0 and then 40, and the
        // second pass sets the timing of rows 40 to 64 only.
        const std::size_t first_row = rows.size();
        if (!read_input(input, &text, &message) ||
            !read_saved_results(text, input == "-" ? "standard input" : input, &rows, &message)) {
            report(PROGRAM, message);
            return EXIT_BAD_VALUE;
        }
        /* A sidecar that is damaged, or no longer of this file, says the results are not what it claims. */
        content_digest content;
        // The digest is taken from the text already in memory, not from a second reading, so the
        // sidecar is compared with the very bytes the rows came from.
        add_to_digest(&content, text);
        bool present = false;
        provenance p;
        sweep_options run;
        // A missing sidecar is no error: `present` stays false and the timing from the options
        // holds. The same goes for standard input, which has no path to find a sidecar by.
        if (input != "-" && !read_sweep_provenance(input, &content, &present, &p, &run, &message)) {
            report(PROGRAM, "plot: " + message);
            return EXIT_BAD_VALUE;
        }
        /* The timing of the run that made them: the provenance's, which a time given
           must agree with, else the one given (the default when none is). */
        frame_timing made_with = timing;
        if (present) {
            const frame_timing& theirs = run.parameters.timing;
            const char* const names[] = {"--frame-length", "--request-slot-time",
                                         "--data-slot-time"};
            const double ours_values[] = {timing.frame_length, timing.request_slot_time,
                                          timing.data_slot_time};
            const double their_values[] = {theirs.frame_length, theirs.request_slot_time,
                                           theirs.data_slot_time};
            // The three arrays follow the order of timing_text. Only times that were given are
            // compared, so with 0.002 in the provenance, leaving --frame-length out takes 0.002,
            // while giving 0.001 is refused.
            for (int i = 0; i < 3; ++i)
                if (timing_text[i] != nullptr && ours_values[i] != their_values[i]) {
                    report(PROGRAM, "plot: " + std::string(names[i]) + " gives " +
                           format_default(ours_values[i]) + " s, the provenance of " +
                           quoted(input) + " " + format_default(their_values[i]) +
                           " s: leave the option out to take the provenance's");
                    return EXIT_BAD_VALUE;
                }
            made_with = theirs;
        }
        // The timing belongs to the row and not to the picture, because the inputs may come from
        // runs with different times.
        for (std::size_t i = first_row; i < rows.size(); ++i) rows[i].timing = made_with;
    }
    picture_files picture;
    // The commit is reached only when the drawing succeeded, so a failed drawing leaves an earlier
    // picture in place.
    if (!draw_picture_files(rows, style, plot, format, gnuplot, &picture, &message) ||
        !commit_picture_files(&picture, &message)) {
        report(PROGRAM, message);
        return EXIT_BAD_VALUE;
    }
    return EXIT_OK;
}

const char* const PLOT_USAGE_TEXT =
    "Usage: rmacsweep plot RESULTS.csv... --plot FILE.png|FILE.svg|FILE.pdf\n"
    "                      [--metrics LIST] [--log-y LIST]\n"
    "                      [--frame-length F] [--request-slot-time R] [--data-slot-time D]\n"
    "Try 'rmacsweep plot --help' for more information.\n";

// The default times in this text are typed in, not built from the constants, so a changed default
// must be changed here too. The same holds for the option names in the table of plot_command.
const char* const PLOT_HELP_TEXT =
    "Usage: rmacsweep plot RESULTS.csv... --plot FILE [OPTION]...\n"
    "\n"
    "Draws results that rmacsweep saved, without simulating: one CSV, or the parts\n"
    "of a sharded run (with or without their header lines), '-' for standard\n"
    "input.  The picture is the one --plot draws while simulating.\n"
    "\n"
    "  --plot FILE      the picture, FILE.png, FILE.svg or FILE.pdf (required);\n"
    "                   replaced only once it is complete, never one of RESULTS\n"
    "  --metrics LIST   the panels and their order, from loss, utilization, delay\n"
    "                   (default: loss,utilization,delay)\n"
    "  --log-y LIST     those panels on a log scale; zeros and undefined values are\n"
    "                   left out, with a note under the picture\n"
    "  --x AXIS         the x axis: users, request-slots or data-slots (default: the\n"
    "                   parameter with the most values, users first on a tie)\n"
    "  --plot-users LIST, --plot-request-slots LIST, --plot-data-slots LIST\n"
    "                   draw only the points with these values (values and\n"
    "                   first:last:step ranges, comma-separated): which curves, or\n"
    "                   which part of the x axis\n"
    "  --y-range METRIC=LOW:HIGH,...\n"
    "                   fixed y ranges of panels, such as loss=0:0.2,delay=0:0.05\n"
    "                   (the delay in seconds)\n"
    "  --size WxH       the picture's size in points (PNG: two pixels a point), or\n"
    "                   with a unit pt, in or cm: 600x300, 6x3in\n"
    "  --legend PLACE   above (default), right, below or none: always outside the\n"
    "                   panels\n"
    "  --keep-script    keep the gnuplot script and its data beside the picture\n"
    "                   (FILE.gp, FILE.dat), to redraw it by hand\n"
    "  --frame-length F, --request-slot-time R, --data-slot-time D\n"
    "                   the frame and slot times (seconds) of results without\n"
    "                   provenance, for the title (default 0.001, 2.4e-6 and\n"
    "                   3.76e-5); results with provenance have theirs, which a\n"
    "                   time given must agree with\n"
    "  -h, --help       show this help and exit\n"
    "\n"
    "Exit status: 0 on success, 1 for a bad value, unreadable results or a failed\n"
    "picture, 2 for misuse.\n"
    "\n"
    "Example:\n"
    "  rmacsweep plot part-*.csv --plot loss.pdf --metrics loss,delay --log-y loss\n";
