/*
** gnuplot script and data generation and the child process that runs them.
**
** The data file holds one block per curve (blocks apart by two blank lines,
** so `index` picks them), rows sorted along the plot axis, columns:
**   1 x, 2-4 loss mean/low/high, 5-7 utilization, 8-10 delay in ms,
**   11 exact loss, 12 exact utilization, 13 exact delay in ms.
** A plot element whose column has no defined value is left out: gnuplot
** refuses to draw a curve without a single point.
*/
#include "plot.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "csv.h"
#include "interrupt.h"

extern char** environ;

namespace {

/* Picture size in pixels: three panels stacked, each wide enough for a key beside it. */
constexpr int PLOT_WIDTH = 900;
constexpr int PLOT_HEIGHT = 1050;

/* Milliseconds per second: delays are plotted in ms, where their digits are. */
constexpr double MS_PER_SECOND = 1000.0;

/* Widest x span still ticked at every whole number: the axis values are counts. */
constexpr int MAX_UNIT_TICS = 12;

/* Share of the x span added on both sides so end points and their bars stay clear of the frame. */
constexpr double X_MARGIN = 0.03;

const char* const AXIS_LABEL[GRID_AXES] = {"number of users N", "request slots per frame m",
                                           "data slots per frame k"};
const char* const AXIS_SYMBOL[GRID_AXES] = {"N", "m", "k"};

/* One panel: its y label and the data columns of the simulation mean and the exact value. */
struct panel {
    const char* label;
    int mean_column; /* low and high follow it */
    int exact_column;
};

const panel PANELS[] = {
    {"loss ratio", 2, 11},
    {"utilization", 5, 12},
    {"mean access delay (ms)", 8, 13},
};

/* The points that share the values of every axis but the plot axis. */
struct curve {
    std::string label;                 /* "m=8, k=4", or empty when nothing else varies */
    std::vector<const point_result*> points; /* sorted along the plot axis */
};

bool is_unsafe_name(const std::string& name)
{
    return name.find_first_of("'\"\n\r`") != std::string::npos;
}

/* A file name as a single-quoted gnuplot string, never read as a pipe ("|cmd"). */
std::string quoted_path(const std::string& path)
{
    std::string safe = path.empty() || path[0] == '/' ? path : "./" + path;
    return '\'' + safe + '\'';
}

std::vector<curve> group_curves(const std::vector<point_result>& results, const sweep_grid& grid,
                                grid_axis x)
{
    std::vector<curve> curves;
    std::map<std::pair<int, int>, std::size_t> index; /* other two values -> curve */
    int others[2], n = 0;
    for (int a = 0; a < GRID_AXES; ++a)
        if (a != x) others[n++] = a;
    for (const point_result& r : results) {
        std::pair<int, int> key(point_value(r.point, static_cast<grid_axis>(others[0])),
                                point_value(r.point, static_cast<grid_axis>(others[1])));
        auto [at, inserted] = index.emplace(key, curves.size());
        if (inserted) {
            curve c;
            int values[2] = {key.first, key.second};
            for (int i = 0; i < 2; ++i) {
                if (grid.values[others[i]].size() < 2) continue;
                if (!c.label.empty()) c.label += ", ";
                c.label += std::string(AXIS_SYMBOL[others[i]]) + "=" + std::to_string(values[i]);
            }
            curves.push_back(c);
        }
        curves[at->second].points.push_back(&r);
    }
    for (curve& c : curves)
        std::stable_sort(c.points.begin(), c.points.end(),
                         [x](const point_result* a, const point_result* b) {
                             return point_value(a->point, x) < point_value(b->point, x);
                         });
    return curves;
}

std::string data_number(double x)
{
    return std::isnan(x) ? "NaN" : format_number(x);
}

/* The 13 data columns of one point, column 1 first. */
std::vector<double> data_columns(const point_result& r, grid_axis x)
{
    return {static_cast<double>(point_value(r.point, x)),
            r.loss_ratio.mean,
            r.loss_ratio.low,
            r.loss_ratio.high,
            r.utilization.mean,
            r.utilization.low,
            r.utilization.high,
            r.mean_delay.mean * MS_PER_SECOND,
            r.mean_delay.low * MS_PER_SECOND,
            r.mean_delay.high * MS_PER_SECOND,
            r.exact.loss_ratio,
            r.exact.utilization,
            r.exact.mean_delay * MS_PER_SECOND};
}

std::string data_text(const std::vector<curve>& curves, grid_axis x)
{
    std::string text;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        if (i > 0) text += "\n\n";
        for (const point_result* r : curves[i].points) {
            std::vector<double> columns = data_columns(*r, x);
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (c > 0) text += ' ';
                text += data_number(columns[c]);
            }
            text += "\n";
        }
    }
    return text;
}

/* Smallest and largest defined value seen; empty while low > high. */
struct value_range {
    double low = INFINITY;
    double high = -INFINITY;
};

/* The range of columns first..first+count-1 over a curve. */
value_range column_range(const curve& c, grid_axis x, int first, int count)
{
    value_range range;
    for (const point_result* r : c.points) {
        std::vector<double> columns = data_columns(*r, x);
        for (int k = first; k < first + count; ++k)
            if (std::isfinite(columns[k - 1])) {
                range.low = std::min(range.low, columns[k - 1]);
                range.high = std::max(range.high, columns[k - 1]);
            }
    }
    return range;
}

std::string element_title(const curve& c, const char* what)
{
    std::string title = c.label.empty() ? std::string(what) : c.label + " " + what;
    return '\'' + title + '\'';
}

std::string panel_plot(const panel& p, const std::vector<curve>& curves, grid_axis x)
{
    std::string elements;
    value_range all;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        std::string source = "data index " + std::to_string(i) + " using 1:";
        std::string colour = " linecolor " + std::to_string(i + 1);
        value_range simulated = column_range(curves[i], x, p.mean_column, 3);
        value_range exact = column_range(curves[i], x, p.exact_column, 1);
        all.low = std::min({all.low, simulated.low, exact.low});
        all.high = std::max({all.high, simulated.high, exact.high});
        if (simulated.low <= simulated.high) {
            int m = p.mean_column;
            elements += (elements.empty() ? "" : ", ") + source + std::to_string(m) + ":" +
                        std::to_string(m + 1) + ":" + std::to_string(m + 2) +
                        " with yerrorbars" + colour + " pointtype 7 pointsize 0.6 title " +
                        element_title(curves[i], "simulation");
        }
        if (exact.low <= exact.high)
            elements += (elements.empty() ? "" : ", ") + source + std::to_string(p.exact_column) +
                        " with lines" + colour + " title " + element_title(curves[i], "exact");
    }
    std::string text = std::string("set ylabel '") + p.label + "'\n";
    if (elements.empty())
        return text + "set label 1 'no defined values' at graph 0.5, 0.5 center\n"
                      "set yrange [0:1]\nplot NaN notitle\nunset label 1\nset autoscale y\n";
    if (all.low < all.high) return text + "plot " + elements + "\n";
    /* All values equal: gnuplot would widen the empty range itself, with a warning. */
    double pad = all.low != 0 ? std::fabs(all.low) / 2 : 0.5;
    char range[96];
    std::snprintf(range, sizeof range, "set yrange [%.17g:%.17g]\n", all.low - pad,
                  all.high + pad);
    return text + range + "plot " + elements + "\nset autoscale y\n";
}

std::string script_text(const std::vector<curve>& curves, grid_axis x,
                        const std::string& title, const std::string& output, plot_format format,
                        const std::string& data)
{
    int low = point_value(curves.front().points.front()->point, x), high = low;
    for (const curve& c : curves) {
        low = std::min(low, point_value(c.points.front()->point, x));
        high = std::max(high, point_value(c.points.back()->point, x));
    }
    double margin = high > low ? X_MARGIN * (high - low) : 1.0;
    char range[96];
    std::snprintf(range, sizeof range, "set xrange [%.17g:%.17g]\n", low - margin, high + margin);
    std::string size = std::to_string(PLOT_WIDTH) + "," + std::to_string(PLOT_HEIGHT);
    std::string text = format == PLOT_PNG
                           ? "set terminal pngcairo size " + size + " font 'sans,10' noenhanced\n"
                           : "set terminal svg size " + size + " font 'sans,10' noenhanced\n";
    text += "set output " + quoted_path(output) + "\n";
    text += "data = " + quoted_path(data) + "\n";
    text += "set multiplot layout 3,1 title '" + title + "'\n";
    text += "set key outside right top\nset grid\n";
    text += std::string("set xlabel '") + AXIS_LABEL[x] + "'\n" + range;
    if (high - low <= MAX_UNIT_TICS) text += "set xtics 1\n";
    for (const panel& p : PANELS) text += panel_plot(p, curves, x);
    return text + "unset multiplot\nset output\n";
}

bool write_text(const std::string& path, const std::string& text, std::string* message)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) *message = "cannot write '" + path + "': " + std::strerror(errno);
    return ok;
}

/* Runs gnuplot on `script`, its standard output sent to standard error. */
bool run_gnuplot(const std::string& gnuplot, const std::string& script, std::string* message)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    /* -d: the user's ~/.gnuplot must not change the picture. */
    const char* argv[] = {"gnuplot", "-d", script.c_str(), nullptr};
    pid_t child;
    interrupt_hold hold;
    hold_interrupts(&hold);
    /* gnuplot itself starts with no signal held back. */
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    int error = posix_spawn(&child, gnuplot.c_str(), &actions, &attributes,
                            const_cast<char* const*>(argv), environ);
    if (error == 0) track_child(child); /* killed should the run be interrupted */
    release_interrupts(&hold);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        *message = "cannot run gnuplot at '" + gnuplot + "': " + std::strerror(error);
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            track_child(0);
            *message = std::string("waiting for gnuplot: ") + std::strerror(errno);
            return false;
        }
    track_child(0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *message = WIFEXITED(status) ? "gnuplot failed with exit status " +
                                       std::to_string(WEXITSTATUS(status))
                                 : "gnuplot was ended by signal " +
                                       std::to_string(WTERMSIG(status));
    return false;
}

} // namespace

bool check_plot_name(const std::string& name, plot_format* format, std::string* message)
{
    if (is_unsafe_name(name)) {
        *message = "--plot: the file name must not contain quotes, backquotes or line breaks";
        return false;
    }
    std::string tail = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail != ".png" && tail != ".svg") {
        *message = "--plot: the file name must end in .png or .svg: " + name;
        return false;
    }
    *format = tail == ".png" ? PLOT_PNG : PLOT_SVG;
    return true;
}

bool find_on_path(const char* program, std::string* path)
{
    const char* value = std::getenv("PATH");
    std::string list = value != nullptr ? value : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = list.find(':', start);
        std::string directory = list.substr(start, end == std::string::npos ? end : end - start);
        std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            *path = candidate;
            return true;
        }
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

bool render_plot(const std::vector<point_result>& results, const sweep_grid& grid,
                 const std::string& title, const std::string& output, plot_format format,
                 const std::string& gnuplot, std::string* message)
{
    if (results.empty()) {
        *message = "--plot: this shard has no points to draw";
        return false;
    }
    if (is_unsafe_name(output) || is_unsafe_name(title)) {
        *message = "--plot: refusing a name with quotes or line breaks: " + output;
        return false;
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/rmacsweep-XXXXXX";
    if (is_unsafe_name(pattern)) pattern = "/tmp/rmacsweep-XXXXXX";
    std::vector<char> directory(pattern.begin(), pattern.end());
    directory.push_back('\0');
    interrupt_hold hold;
    hold_interrupts(&hold);
    if (mkdtemp(directory.data()) == nullptr) {
        release_interrupts(&hold);
        *message = "cannot create a temporary directory '" + pattern + "': " + std::strerror(errno);
        return false;
    }
    std::string data = std::string(directory.data()) + "/sweep.dat";
    std::string script = std::string(directory.data()) + "/sweep.gp";
    /* Removed, files first, should the run be interrupted. */
    int tracked[3] = {track_temporary(directory.data(), true), track_temporary(data, false),
                      track_temporary(script, false)};
    release_interrupts(&hold);
    grid_axis x = plot_axis(grid);
    std::vector<curve> curves = group_curves(results, grid, x);
    bool ok = write_text(data, data_text(curves, x), message) &&
              write_text(script, script_text(curves, x, title, output, format, data),
                         message) &&
              run_gnuplot(gnuplot, script, message);
    unlink(data.c_str());
    unlink(script.c_str());
    rmdir(directory.data());
    for (int slot : tracked) untrack_temporary(slot);
    return ok;
}
