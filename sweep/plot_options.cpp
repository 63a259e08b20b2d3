/*
** The picture's options read into a plot_style.  Each value is checked here
** against what a picture can show (a --log-y or --y-range metric among the
** panels, a range gnuplot can put tics in, a size with room for a panel), so
** that a bad one is refused before any simulation.
*/
#include "sweep/plot_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cli/text.h"
#include "sweep/plot_axes.h"

// Builds a plot_style from defaults and overwrites it with each option word that is given,
// stopping at the first bad one with a message. parse_plot_options drives this in a fixed order:
// the metrics are read first because the log scales and the y ranges are checked against them, and
// the log scales come before the ranges because a log axis restricts a range's low end. The
// helpers between split the text at separators, convert the pieces and fill the style. After a
// failure the style may be partly filled and is not to be drawn from.
plot_style default_plot_style()
{
    plot_style style;
    style.metrics = {METRIC_LOSS, METRIC_UTILIZATION, METRIC_DELAY};
    for (int m = 0; m < METRIC_COUNT; ++m) style.log_y[m] = false, style.y[m] = {false, 0, 0};
    style.x = -1;
    style.width = style.height = 0;
    style.legend = LEGEND_ABOVE;
    style.keep_script = false;
    return style;
}

// The table is indexed by the axis, so its order must stay that of grid_axis; the axis is not
// range-checked.
const char* plot_filter_option(grid_axis axis)
{
    static const char* const OPTION[GRID_AXES] = {"--plot-users", "--plot-request-slots",
                                                  "--plot-data-slots"};
    return OPTION[axis];
}

// Tests the words in a fixed order, not in the order of the command line: with both --size and --x
// given, the answer is "--x".
const char* first_plot_option(const plot_option_words& w)
{
    if (w.x != nullptr) return "--x";
    if (w.metrics != nullptr) return "--metrics";
    if (w.log_y != nullptr) return "--log-y";
    for (int a = 0; a < GRID_AXES; ++a)
        if (w.only[a] != nullptr) return plot_filter_option(static_cast<grid_axis>(a));
    if (w.y_range != nullptr) return "--y-range";
    if (w.size != nullptr) return "--size";
    if (w.legend != nullptr) return "--legend";
    if (w.keep_script) return "--keep-script";
    return nullptr;
}

namespace {

/* A complete decimal number, finite; false for anything else. */
bool read_number(const std::string& text, double* x)
{
    // strtod skips leading white space by itself, so " 5" has to be turned away before the call.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    *x = std::strtod(text.c_str(), &end);
    // The end pointer catches trailing text such as "5a", errno catches values out of a double's
    // range, and isfinite catches "inf" and "nan", which strtod accepts.
    return end == text.c_str() + text.size() && errno == 0 && std::isfinite(*x);
}

// Returns METRIC_COUNT for an unknown name, which callers must test before they index METRICS or
// cast the result to plot_metric.
int metric_named(const std::string& name)
{
    int m = 0;
    while (m < METRIC_COUNT && name != METRICS[m].name) ++m;
    return m;
}

/* Splits `text` at each `separator`. */
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        // After the last separator find gives npos, which min turns into the text's length, so the
        // rest becomes the final part. "loss," gives "loss" and an empty part, and an empty text
        // gives one empty part; the result is never an empty list.
        std::size_t end = std::min(text.find(separator, start), text.size());
        parts.push_back(text.substr(start, end - start));
        if (end == text.size()) return parts;
        start = end + 1;
    }
}

// Keeps the order in which the names are given, which for --metrics is the panels' order. Success
// means at least one entry, since an empty text yields an empty name and that matches no metric.
bool read_metric_list(const char* option, const char* text, std::vector<plot_metric>* list,
                      std::string* message)
{
    list->clear();
    for (const std::string& name : split(text, ',')) {
        int m = metric_named(name);
        if (m == METRIC_COUNT) {
            *message = std::string(option) +
                       ": expected a comma-separated list of loss, utilization, delay: " +
                       escape_for_message(text);
            return false;
        }
        if (std::find(list->begin(), list->end(), m) != list->end()) {
            *message = std::string(option) + ": " + name + " is named twice";
            return false;
        }
        list->push_back(static_cast<plot_metric>(m));
    }
    return true;
}

bool among_panels(const plot_style& style, plot_metric m)
{
    return std::find(style.metrics.begin(), style.metrics.end(), m) != style.metrics.end();
}

/* Narrowest span --y-range takes: tics of 1e-300 are still normal doubles, with room for steps. */
constexpr double NARROWEST_SPAN = 1e-300;

/* --y-range loss=0:0.2,delay=0:0.05: the ranges of panels among those drawn. */
bool read_y_ranges(const char* text, plot_style* style, std::string* message)
{
    const std::string form = "--y-range: expected METRIC=LOW:HIGH separated by commas, such as "
                             "loss=0:0.2,delay=0:0.05 (the delay in seconds): ";
    // Marks the metrics already given a range, so that a second range for one is refused instead
    // of replacing the first.
    std::vector<bool> named(METRIC_COUNT, false);
    for (const std::string& part : split(text, ',')) {
        std::size_t equals = part.find('=');
        // The search starts at the equals sign, so a colon before it is never taken for the one
        // between the two ends.
        std::size_t colon = part.find(':', equals == std::string::npos ? 0 : equals);
        int m = metric_named(part.substr(0, equals));
        double low = 0, high = 0;
        // The tests for a missing '=' or ':' must stay in front of the number reads, whose substr
        // positions are computed from both.
        if (equals == std::string::npos || colon == std::string::npos || m == METRIC_COUNT ||
            !read_number(part.substr(equals + 1, colon - equals - 1), &low) ||
            !read_number(part.substr(colon + 1), &high)) {
            *message = form + escape_for_message(text);
            return false;
        }
        plot_metric metric = static_cast<plot_metric>(m);
        if (named[m]) {
            *message = std::string("--y-range: ") + METRICS[m].name + " is named twice";
            return false;
        }
        named[m] = true;
        if (!among_panels(*style, metric)) {
            *message = std::string("--y-range: ") + METRICS[m].name + " is not among the panels";
            return false;
        }
        if (!(low < high)) {
            *message = std::string("--y-range: ") + METRICS[m].name +
                       ": the low end must be below the high end: " + escape_for_message(part);
            return false;
        }
        /* gnuplot finds no tics in a span lost in rounding, nor in one beyond the doubles. */
        double span = high - low;
        // Both ends are finite, yet their difference can overflow: -1e308:1e308 has an infinite
        // span. The second test is relative to the larger end, so a span is judged against the
        // size of the numbers its tics would carry.
        if (!std::isfinite(span) || span <= FLAT_SHARE * std::max(std::fabs(low), std::fabs(high)) ||
            span < NARROWEST_SPAN) {
            *message = std::string("--y-range: ") + METRICS[m].name +
                       ": the range is too narrow or too wide to draw: " + escape_for_message(part);
            return false;
        }
        // DBL_MIN is the smallest normal double, so zero, negative and subnormal low ends are all
        // refused on a log axis. This relies on log_y having been filled before the ranges are
        // read.
        if (style->log_y[m] && !(low >= DBL_MIN)) {
            *message = std::string("--y-range: ") + METRICS[m].name +
                       ": a log scale needs a low end above 0: " + escape_for_message(part);
            return false;
        }
        style->y[m] = {true, low, high};
    }
    return true;
}

/* Points per unit of --size. */
struct size_unit {
    const char* suffix;
    double points;
};
// The empty suffix matches any text, so it must stay last; placed earlier it would claim "6x3in"
// and leave "3in" as a number that fails to read.
const size_unit SIZE_UNITS[] = {{"pt", 1.0}, {"in", 72.0}, {"cm", 72.0 / 2.54}, {"", 1.0}};

/* Smallest and largest side --size takes, in points: room for a panel; a poster at most. */
constexpr double SMALLEST_SIDE = 100;
constexpr double LARGEST_SIDE = 10000;

bool read_size(const char* text, plot_style* style, std::string* message)
{
    std::string s = text;
    for (const size_unit& unit : SIZE_UNITS) {
        std::size_t n = std::strlen(unit.suffix);
        if (s.size() < n || s.compare(s.size() - n, n, unit.suffix) != 0) continue;
        std::string numbers = s.substr(0, s.size() - n);
        std::size_t times = numbers.find('x');
        double width = 0, height = 0;
        // Once a suffix has matched no other unit is tried; leaving the loop leads to the message
        // about the expected form.
        if (times == std::string::npos || !read_number(numbers.substr(0, times), &width) ||
            !read_number(numbers.substr(times + 1), &height))
            break;
        width *= unit.points;
        height *= unit.points;
        // The limits apply after conversion to points: 6x3in becomes 432 by 216 and passes, while
        // 1x3in fails on its width of 72. A product that overflowed to infinity is refused by the
        // upper limit.
        if (!(width >= SMALLEST_SIDE && width <= LARGEST_SIDE && height >= SMALLEST_SIDE &&
              height <= LARGEST_SIDE)) {
            *message = "--size: each side must be 100 to 10000 points (1.39 to 139 inches): " +
                       escape_for_message(s);
            return false;
        }
        style->width = width;
        style->height = height;
        return true;
    }
    *message = "--size: expected WIDTHxHEIGHT in points, or with a unit pt, in or cm, such as "
               "600x300 or 6x3in: " + escape_for_message(s);
    return false;
}

} // namespace

bool parse_plot_options(const plot_option_words& w, plot_style* style, std::string* message)
{
    *style = default_plot_style();
    if (w.metrics != nullptr && !read_metric_list("--metrics", w.metrics, &style->metrics, message))
        return false;
    // Log metrics are collected in a list of their own first, so that each can be checked against
    // the final panels before its flag is set.
    std::vector<plot_metric> logs;
    if (w.log_y != nullptr && !read_metric_list("--log-y", w.log_y, &logs, message)) return false;
    for (plot_metric m : logs) {
        if (!among_panels(*style, m)) {
            *message = std::string("--log-y: ") + METRICS[m].name + " is not among the panels";
            return false;
        }
        style->log_y[m] = true;
    }
    if (w.x != nullptr) {
        // The position of the matching name is stored as the axis, so these names must keep the
        // order of grid_axis.
        static const char* const NAMES[GRID_AXES] = {"users", "request-slots", "data-slots"};
        int a = 0;
        while (a < GRID_AXES && std::strcmp(w.x, NAMES[a]) != 0) ++a;
        if (a == GRID_AXES) {
            *message = "--x: expected users, request-slots or data-slots: " + escape_for_message(w.x);
            return false;
        }
        style->x = a;
    }
    for (int a = 0; a < GRID_AXES; ++a) {
        if (w.only[a] == nullptr) continue;
        grid_axis axis = static_cast<grid_axis>(a);
        if (!parse_value_list(w.only[a], axis, &style->only[a], message)) {
            /* The list's message names the grid's option; this list is the picture's. */
            std::string grid_option = std::string(axis_option(axis)) + ":";
            // Only a message that starts with the grid's option and a colon is changed. The
            // replacement covers the option but leaves the colon, so "--users: ..." would become
            // "--plot-users: ...".
            if (message->compare(0, grid_option.size(), grid_option) == 0)
                message->replace(0, grid_option.size() - 1, plot_filter_option(axis));
            return false;
        }
    }
    if (w.y_range != nullptr && !read_y_ranges(w.y_range, style, message)) return false;
    if (w.size != nullptr && !read_size(w.size, style, message)) return false;
    if (w.legend != nullptr) {
        // In the order of legend_place, since the index is cast to it; a new place needs an entry
        // here and a new bound in both tests below.
        static const char* const PLACES[] = {"above", "right", "below", "none"};
        int p = 0;
        while (p < 4 && std::strcmp(w.legend, PLACES[p]) != 0) ++p;
        if (p == 4) {
            *message = "--legend: expected above, right, below or none: " + escape_for_message(w.legend);
            return false;
        }
        style->legend = static_cast<legend_place>(p);
    }
    style->keep_script = w.keep_script;
    return true;
}

bool parse_plot_style(const char* metrics, const char* log_y, plot_style* style,
                      std::string* message)
{
    // The words left unset are null, so parse_plot_options keeps the defaults for them.
    plot_option_words words;
    words.metrics = metrics;
    words.log_y = log_y;
    return parse_plot_options(words, style, message);
}
