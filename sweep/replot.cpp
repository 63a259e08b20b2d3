/*
** The plot subcommand: options, the saved results, and the picture put in
** place only once it is complete.  The picture never replaces one of the
** files it is drawn from.
*/
#include "replot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arguments.h"
#include "command.h"
#include "files.h"
#include "interrupt.h"
#include "picture_files.h"
#include "plot.h"
#include "provenance.h"
#include "run_provenance.h"
#include "saved_results.h"

namespace {

void report(const std::string& message)
{
    std::fprintf(stderr, "rmacsweep: %s\n", message.c_str());
}

int misuse(const std::string& message)
{
    report(message);
    std::fputs(PLOT_USAGE_TEXT, stderr);
    return EXIT_MISUSE;
}

/* The whole content of `name` ("-": standard input). */
bool read_input(const std::string& name, std::string* text, std::string* message)
{
    bool standard = name == "-";
    std::FILE* f = standard ? stdin : std::fopen(name.c_str(), "rb");
    bool ok = f != nullptr;
    char buffer[65536];
    while (ok) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        text->append(buffer, n);
        if (n < sizeof buffer) {
            ok = !std::ferror(f);
            break;
        }
    }
    int error = errno;
    if (f != nullptr && !standard) std::fclose(f);
    if (!ok)
        *message = "cannot read '" + escape_for_message(name) + "': " + std::strerror(error);
    return ok;
}

} // namespace

int plot_command(int argc, const char* const* argv)
{
    std::vector<std::string> inputs;
    const char* plot = nullptr;
    plot_option_words words;
    const char* timing_text[3] = {}; /* --frame-length, --request-slot-time, --data-slot-time */
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (options_end || word == "-" || word.compare(0, 1, "-") != 0) {
            inputs.push_back(word);
            continue;
        }
        if (word == "--") {
            options_end = true;
            continue;
        }
        if (word == "-h" || word == "--help") {
            std::string message;
            if (write_standard_output(PLOT_HELP_TEXT, &message)) return EXIT_OK;
            report(message);
            return EXIT_BAD_VALUE;
        }
        std::size_t equals = word.find('=');
        std::string name = word.substr(0, equals);
        if (name == "--keep-script") {
            if (equals != std::string::npos) return misuse("option --keep-script takes no value");
            words.keep_script = true;
            continue;
        }
        const char** target = name == "--plot"                 ? &plot
                              : name == "--metrics"            ? &words.metrics
                              : name == "--log-y"              ? &words.log_y
                              : name == "--x"                  ? &words.x
                              : name == "--plot-users"         ? &words.only[AXIS_USERS]
                              : name == "--plot-request-slots" ? &words.only[AXIS_REQUEST_SLOTS]
                              : name == "--plot-data-slots"    ? &words.only[AXIS_DATA_SLOTS]
                              : name == "--y-range"            ? &words.y_range
                              : name == "--size"               ? &words.size
                              : name == "--legend"             ? &words.legend
                              : name == "--frame-length"       ? &timing_text[0]
                              : name == "--request-slot-time"  ? &timing_text[1]
                              : name == "--data-slot-time"     ? &timing_text[2]
                                                               : nullptr;
        if (target == nullptr) return misuse("unknown option '" + escape_for_message(word) + "'");
        if (equals != std::string::npos)
            *target = argv[i] + equals + 1;
        else if (i + 1 < argc)
            *target = argv[++i];
        else
            return misuse("option " + name + " needs a value");
    }
    if (inputs.empty()) return misuse("plot: name the results to draw (RESULTS.csv...)");
    if (plot == nullptr) return misuse("option --plot is required");

    std::string message;
    plot_format format;
    plot_style style;
    frame_timing timing;
    if (!check_plot_name(plot, "--plot", &format, &message) ||
        !parse_plot_options(words, &style, &message) ||
        !check_timing(timing_text[0], timing_text[1], timing_text[2], &timing, &message)) {
        report(message);
        return EXIT_BAD_VALUE;
    }
    std::string gnuplot;
    if (!find_on_path("gnuplot", &gnuplot)) {
        report("--plot needs gnuplot, which is not on PATH (Debian: apt-get install gnuplot-nox)");
        return EXIT_BAD_VALUE;
    }
    /* From here on an interruption removes the pending picture and gnuplot's folder, and ends gnuplot. */
    install_interrupt_handlers("rmacsweep");
    std::vector<std::string> others;
    for (const std::string& input : inputs)
        if (input != "-") others.push_back(input);
    if (style.keep_script && !check_picture_files(plot, style, others, &message)) {
        report(message);
        return EXIT_BAD_VALUE;
    }
    std::vector<plot_row> rows;
    for (const std::string& input : inputs) {
        if (same_existing_file(input, plot)) {
            report("--plot: '" + escape_for_message(plot) +
                   "' is one of the results to draw; the picture needs another name");
            return EXIT_BAD_VALUE;
        }
        std::string text;
        const std::size_t first_row = rows.size();
        if (!read_input(input, &text, &message) ||
            !read_saved_results(text, input == "-" ? "standard input" : input, &rows, &message)) {
            report(message);
            return EXIT_BAD_VALUE;
        }
        /* A sidecar that is damaged, or no longer of this file, says the results are not what it claims. */
        content_digest content;
        add_to_digest(&content, text);
        bool present = false;
        provenance p;
        sweep_options run;
        if (input != "-" && !read_sweep_provenance(input, &content, &present, &p, &run, &message)) {
            report("plot: " + message);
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
            for (int i = 0; i < 3; ++i)
                if (timing_text[i] != nullptr && ours_values[i] != their_values[i]) {
                    report("plot: " + std::string(names[i]) + " gives " +
                           format_default(ours_values[i]) + " s, the provenance of " +
                           quoted(input) + " " + format_default(their_values[i]) +
                           " s: leave the option out to take the provenance's");
                    return EXIT_BAD_VALUE;
                }
            made_with = theirs;
        }
        for (std::size_t i = first_row; i < rows.size(); ++i) rows[i].timing = made_with;
    }
    picture_files picture;
    if (!draw_picture_files(rows, style, plot, format, gnuplot, &picture, &message) ||
        !commit_picture_files(&picture, &message)) {
        report(message);
        return EXIT_BAD_VALUE;
    }
    return EXIT_OK;
}

const char* const PLOT_USAGE_TEXT =
    "Usage: rmacsweep plot RESULTS.csv... --plot FILE.png|FILE.svg|FILE.pdf\n"
    "                      [--metrics LIST] [--log-y LIST]\n"
    "                      [--frame-length F] [--request-slot-time R] [--data-slot-time D]\n"
    "Try 'rmacsweep plot --help' for more information.\n";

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
