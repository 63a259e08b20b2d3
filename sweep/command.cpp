/*
** rmacsweep from options to files.  Destinations are checked before the
** sweep starts, so a long run does not end in an unwritable path; the CSV and
** the picture are written beside their destinations and put in place only
** when both are complete.
*/
#include "command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "arguments.h"
#include "csv.h"
#include "files.h"
#include "options.h"
#include "parallel.h"
#include "replot.h"
#include "saved_results.h"

namespace {

/* Rows formatted at a time: the CSV of a large grid is never held whole in memory. */
constexpr std::size_t ROWS_PER_WRITE = 4096;

/* Characters of the progress bar between its brackets. */
constexpr int PROGRESS_BAR_WIDTH = 30;

void report(const std::string& message)
{
    std::fprintf(stderr, "rmacsweep: %s\n", message.c_str());
}

void draw_progress(std::size_t done, std::size_t total, double elapsed, void*)
{
    if (done == total)
        std::fputs("\r\033[K", stderr); /* erase the bar: the run is over */
    else
        std::fprintf(stderr, "\r%s\033[K", progress_line(done, total, elapsed).c_str());
    std::fflush(stderr);
}

/* The cores this process may run on (a cpuset or Slurm allocation may hold fewer than the host). */
int default_jobs()
{
    return std::clamp(usable_cores(), 1, MAX_JOBS);
}

/* Passes the CSV, a piece at a time, to `sink`; stops at the first piece it refuses. */
template <typename Sink>
bool write_csv(const sweep_options& o, const std::vector<point_result>& results, Sink sink)
{
    std::string text = o.header ? std::string(CSV_HEADER) + "\n" : "";
    for (std::size_t i = 0; i < results.size(); ++i) {
        text += csv_row(results[i], o.parameters);
        if ((i + 1) % ROWS_PER_WRITE == 0) {
            if (!sink(text)) return false;
            text.clear();
        }
    }
    return text.empty() || sink(text);
}

/* Writes the CSV and the picture; false with a message, leaving no file behind, on failure. */
bool write_outputs(const sweep_options& o, const std::vector<point_result>& results,
                   const std::string& gnuplot, std::string* message)
{
    pending_file csv{"", "", -1}, picture{"", "", -1};
    bool ok = true;
    if (!o.output.empty())
        ok = open_pending_file(o.output, "--output", &csv, message) &&
             write_csv(o, results,
                       [&](const std::string& t) { return write_pending_file(&csv, t, message); }) &&
             close_pending_file(&csv, message);
    if (ok && !o.plot.empty())
        ok = open_pending_file(o.plot, "--plot", &picture, message) &&
             close_pending_file(&picture, message) &&
             render_plot(saved_rows(results, o.parameters), o.style, picture.temporary, o.format,
                         gnuplot, message);
    if (ok && !o.output.empty()) ok = commit_pending_file(&csv, message);
    if (ok && !o.plot.empty()) ok = commit_pending_file(&picture, message);
    if (!ok) {
        if (!csv.temporary.empty()) discard_pending_file(&csv);
        if (!picture.temporary.empty()) discard_pending_file(&picture);
        return false;
    }
    auto to_stdout = [](const std::string& t) {
        return std::fwrite(t.data(), 1, t.size(), stdout) == t.size();
    };
    if (o.output.empty() && (!write_csv(o, results, to_stdout) || std::fflush(stdout) != 0)) {
        *message = "cannot write the CSV to standard output";
        return false;
    }
    return true;
}

} // namespace

std::string progress_line(std::size_t done, std::size_t total, double elapsed)
{
    int filled = total == 0 ? PROGRESS_BAR_WIDTH
                            : static_cast<int>(PROGRESS_BAR_WIDTH * done / total);
    std::string line(1, '[');
    line += std::string(filled, '#') + std::string(PROGRESS_BAR_WIDTH - filled, '.') + "] " +
            std::to_string(done) + "/" + std::to_string(total) + " points, ";
    if (done == 0) return line + "time left unknown";
    long left = static_cast<long>(elapsed / done * (total - done) + 0.5);
    char text[48];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld left", left / 3600, left / 60 % 60,
                  left % 60);
    return line + text;
}

int sweep_command(int argc, const char* const* argv)
{
    if (argc > 1 && std::strcmp(argv[1], "plot") == 0) return plot_command(argc - 1, argv + 1);
    sweep_options o;
    std::string message;
    switch (parse_sweep_arguments(argc, argv, default_jobs(), &o, &message)) {
    case PARSE_HELP:
        std::fputs(HELP_TEXT, stdout);
        return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_BAD_VALUE;
    case PARSE_MISUSE:
        report(message);
        std::fputs(USAGE_TEXT, stderr);
        return EXIT_MISUSE;
    case PARSE_BAD_VALUE:
        report(message);
        return EXIT_BAD_VALUE;
    case PARSE_RUN:
        break;
    }
    std::string gnuplot;
    if (!o.plot.empty() && !find_on_path("gnuplot", &gnuplot)) {
        report("--plot needs gnuplot, which is not on PATH (Debian: apt-get install gnuplot-nox)");
        return EXIT_BAD_VALUE;
    }
    if ((!o.output.empty() && !probe_pending_file(o.output, "--output", &message)) ||
        (!o.plot.empty() && !probe_pending_file(o.plot, "--plot", &message))) {
        report(message);
        return EXIT_BAD_VALUE;
    }
    std::vector<sweep_point> points = shard_points(o.grid, o.shard_index, o.shard_count);
    bool terminal = isatty(STDERR_FILENO) == 1;
    std::vector<point_result> results =
        run_sweep(points, o.parameters, o.jobs, terminal ? draw_progress : nullptr, nullptr);
    if (!write_outputs(o, results, gnuplot, &message)) {
        report(message);
        return EXIT_BAD_VALUE;
    }
    return EXIT_OK;
}
