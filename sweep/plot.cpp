/*
** The picture of sweep results as a gnuplot script and one data file.
**
** The data file holds one block per curve (blocks apart by two blank lines,
** so `index` picks them), rows sorted along the x axis.  Column 1 is x; then
** each panel, in the order of the style, has five columns: the simulated
** mean of unflagged rows, the simulated mean of flagged rows, the interval's
** low and high end, and the exact value.  Values are already in the panel's
** unit and scale: intervals of ratios clipped to [0, 1], anything that cannot
** be drawn (undefined, or not positive on a log axis) written as NaN.
**
** gnuplot warns on ranges it finds empty and on plot elements without a
** single point, so ranges that are flat are set here with room around the
** value, and elements without a defined value are left out.
*/
#include "sweep/plot.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "cli/arguments.h"
#include "cli/text.h"

namespace {

/* What a picture's rows vary in: the three grid parameters and the run's. */
enum row_field {
    FIELD_USERS, FIELD_REQUEST_SLOTS, FIELD_DATA_SLOTS, FIELD_SEED, FIELD_TRANSIENT,
    FIELD_TIME, FIELD_REPLICATIONS, FIELD_FRAME_LENGTH, FIELD_REQUEST_SLOT_TIME,
    FIELD_DATA_SLOT_TIME, FIELD_COUNT
};

struct metric_info {
    const char* name;  /* as --metrics writes it */
    const char* label; /* y axis */
    bool ratio;        /* a share in [0, 1] */
};

const metric_info METRICS[METRIC_COUNT] = {
    {"loss", "loss ratio", true},
    {"utilization", "utilization", true},
    {"delay", "mean access delay", false},
};

const char* const AXIS_LABEL[GRID_AXES] = {"number of users N", "request slots per frame m",
                                           "data slots per frame k"};

/* Okabe and Ito's colours that stay apart for colour-blind readers, without the yellow that fades on white. */
const char* const CURVE_COLOURS[] = {"#0072B2", "#D55E00", "#009E73",
                                     "#CC79A7", "#E69F00", "#56B4E9"};
constexpr int COLOUR_COUNT = 6;

/* gnuplot point types, filled and hollow, taken in turn once the colours run out. */
const int FILLED_MARKS[] = {7, 5, 9, 13, 11, 15};
const int HOLLOW_MARKS[] = {6, 4, 8, 12, 10, 14};
constexpr int MARK_COUNT = 6;

/* Unicode minus sign: a negative seed set as in print. */
const char* const MINUS = "\u2212";

/* Separator of the title's parts. */
const char* const TITLE_SEPARATOR = " \u00b7 ";

/* Largest delay, in seconds, still shown in ms: beyond it the digits before the point crowd the axis. */
constexpr double LARGEST_DELAY_IN_MS = 5.0;

/* A range whose span is at most this share of its size is flat to gnuplot (its tics fail). */
constexpr double FLAT_SHARE = 1e-9;

/* Room around a flat range: this share of its value, or FLAT_ROOM_AT_ZERO at zero. */
constexpr double FLAT_ROOM = 0.1;
constexpr double FLAT_ROOM_AT_ZERO = 0.1;

/* Decade exponents a log axis may reach: 10^e stays a normal double. */
constexpr int LOWEST_DECADE = -307;
constexpr int HIGHEST_DECADE = 308;

/* Share of the x span added on both sides so end points and their bars stay clear of the frame. */
constexpr double X_MARGIN = 0.03;

/* Steps between x tics, times a power of ten: round numbers, and whole ones since the values are counts. */
const int TIC_STEPS[] = {1, 2, 5};

/* Decades a log axis reaches beyond the simulated values, for exact values far below or above them. */
constexpr int EXACT_DECADES = 2;

/*
** Layout in points.  A panel's frame is square, its title above it; the gaps
** hold the tic labels and the x label; the header holds the title and the
** legend, the footer the notes.
*/
constexpr double FONT = 9;
constexpr double LINE = 1.4 * FONT;            /* height of a line of text */
constexpr double CHARACTER = 0.7 * FONT;       /* mean width of a character */
constexpr double PANEL = 160;                  /* width and height of a panel's frame */
constexpr double TIC_GAP = 1.5 * CHARACTER;    /* a y tic and the space beside its label */
constexpr double PANEL_GAP = 14;               /* a frame to the next panel's tic labels */
constexpr double LEFT_EDGE = 6;                /* the picture's left edge to the first tic labels */
constexpr double RIGHT_GAP = 14;               /* right of the last frame */
constexpr double PANEL_TITLE = 1.6 * LINE;     /* above a frame */
constexpr double BOTTOM_GAP = 3.3 * LINE;      /* below the frames: tic labels, x label */
constexpr double EDGE = 0.6 * LINE;            /* the picture's edge to the text */
constexpr double KEY_SAMPLE = 4.5 * CHARACTER; /* a legend entry's sample line and its gaps */
constexpr double KEY_LINE = 1.6 * FONT;        /* height of a row of the legend */
constexpr double KEY_SPACE = 0.5 * LINE;       /* above and below the legend */
constexpr double KEY_PADDING = 6 * CHARACTER;  /* what gnuplot adds to a legend entry beside its sample and text */

struct range {
    double low = INFINITY;
    double high = -INFINITY;
    bool empty() const { return low > high; }
    void add(double x)
    {
        if (std::isfinite(x)) low = std::min(low, x), high = std::max(high, x);
    }
};

/* NaN sorts first and equals itself, so that unrecorded values group together. */
bool value_less(double a, double b)
{
    if (std::isnan(a)) return !std::isnan(b);
    if (std::isnan(b)) return false;
    return a < b;
}

bool key_less(const std::vector<double>& a, const std::vector<double>& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), value_less);
}

/* The fields a simulation sets: exact values depend on none of them (but on the timing). */
bool run_field(int field) { return field >= FIELD_SEED && field <= FIELD_REPLICATIONS; }

double field_value(const plot_row& r, int field)
{
    switch (field) {
    case FIELD_USERS: return r.point.users;
    case FIELD_REQUEST_SLOTS: return r.point.request_slots;
    case FIELD_DATA_SLOTS: return r.point.data_slots;
    case FIELD_SEED: return r.seed;
    case FIELD_TRANSIENT: return r.transient_time;
    case FIELD_TIME: return r.simulation_time;
    case FIELD_REPLICATIONS: return r.replications;
    case FIELD_FRAME_LENGTH: return r.timing.frame_length;
    case FIELD_REQUEST_SLOT_TIME: return r.timing.request_slot_time;
    case FIELD_DATA_SLOT_TIME: return r.timing.data_slot_time;
    }
    assert(false);
    return 0;
}

std::string whole_number(double x)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", std::fabs(x));
    return (x < 0 ? std::string(MINUS) : "") + text;
}

std::string counted(double count, const char* one, const char* many)
{
    return whole_number(count) + " " + (count == 1 ? one : many);
}

/* A time of the physical layer in the unit that keeps it short: s, ms or µs. */
std::string duration_text(double seconds)
{
    if (seconds >= 1) return format_default(seconds) + " s";
    if (seconds >= 1e-3) return format_default(seconds * 1e3) + " ms";
    return format_default(seconds * 1e6) + " \u00b5s";
}

/* The default of a timing field; NaN for the other fields. */
double timing_default(int field)
{
    switch (field) {
    case FIELD_FRAME_LENGTH: return FRAME_LENGTH;
    case FIELD_REQUEST_SLOT_TIME: return REQUEST_SLOT_TIME;
    case FIELD_DATA_SLOT_TIME: return DATA_SLOT_TIME;
    }
    return NAN;
}

/* How a value of a field reads in the title or a legend entry. */
std::string field_text(int field, double x)
{
    switch (field) {
    case FIELD_USERS: return "N = " + counted(x, "user", "users");
    case FIELD_REQUEST_SLOTS: return "m = " + counted(x, "request slot", "request slots");
    case FIELD_DATA_SLOTS: return "k = " + counted(x, "data slot", "data slots");
    case FIELD_SEED: return "seed " + whole_number(x);
    case FIELD_TRANSIENT: return "warm-up " + format_default(x) + " s";
    case FIELD_TIME: return format_default(x) + " s simulated";
    case FIELD_REPLICATIONS:
        return x == 0 ? "exact values only" : counted(x, "replication", "replications");
    case FIELD_FRAME_LENGTH: return "frame " + duration_text(x);
    case FIELD_REQUEST_SLOT_TIME: return "request slot " + duration_text(x);
    case FIELD_DATA_SLOT_TIME: return "data slot " + duration_text(x);
    }
    assert(false);
    return "";
}

/* A legend entry names the grid parameters by symbol only: the axis labels say the rest. */
std::string legend_text(int field, double x)
{
    static const char* const SYMBOL[] = {"N = ", "m = ", "k = "};
    if (field < GRID_AXES) return SYMBOL[field] + whole_number(x);
    return field_text(field, x);
}

/* The rows that share every varying field but x. */
struct curve {
    std::string label;               /* the varying fields' values; empty when none vary */
    std::vector<const plot_row*> rows; /* sorted along x */
};

/* A panel's values of one row, in the panel's unit and scale. */
struct panel_values {
    double filled, hollow, low, high, exact;
};

/* A panel's drawing: the unit, the range and what could not be drawn. */
struct panel_plan {
    plot_metric metric;
    bool log;
    double unit;             /* values are multiplied by it */
    std::string unit_name;   /* "ms", "s" or empty */
    range values;            /* of everything drawn */
    range simulated;         /* of the simulated means and interval ends drawn */
    y_limits given;          /* a range the user set, in the panel's unit */
    long undefined = 0;      /* means and exact values that are undefined */
    long not_positive = 0;   /* means and exact values left off a log axis */
};

panel_values panel_row(const plot_row& r, panel_plan* p, bool count)
{
    const interval* simulated[] = {&r.loss_ratio, &r.utilization, &r.mean_delay};
    const double exact[] = {r.exact.loss_ratio, r.exact.utilization, r.exact.mean_delay};
    const interval& s = *simulated[p->metric];
    double mean = s.mean * p->unit, low = s.low * p->unit, high = s.high * p->unit;
    double e = exact[p->metric] * p->unit;
    auto keep = [&](double x, bool counts) -> double {
        if (!std::isfinite(x)) {
            if (counts && count) ++p->undefined;
            return NAN;
        }
        if (p->log && x < DBL_MIN) {
            if (counts && count) ++p->not_positive;
            return NAN;
        }
        return x;
    };
    mean = keep(mean, r.replications > 0);
    e = keep(e, true);
    if (std::isnan(mean)) low = high = NAN;
    if (METRICS[p->metric].ratio) {
        low = std::max(low, 0.0);
        high = std::min(high, 1.0);
    }
    bool flagged = !r.flags.empty();
    return {flagged ? NAN : mean, flagged ? mean : NAN, low, high, e};
}

/* A panel's y axis: its gnuplot lines and the width of its widest tic label in characters. */
struct y_axis {
    std::string lines;
    double label_characters;
};

/* Decades a log axis may span and still be labelled at 1, 2 and 5 times each power of ten. */
constexpr int FEW_DECADES = 2;

/* Largest power of ten, either way, whose round values are written out in plain digits. */
constexpr int FEW_DECADES_LABELLED = 4;

/* Width of a log axis' label 10^e: the superscript is set smaller. */
constexpr double LOG_LABEL_CHARACTERS = 4.2;

/* Most steps between y tics: enough to read values off, few enough for short labels. */
constexpr double MOST_Y_STEPS = 5;

/*
** Largest magnitude a linear axis reaches: a quarter of the largest double,
** so that the span of two values, its centre and a round step above it stay
** finite.  Values beyond it (no sweep writes them) leave the frame.
*/
constexpr double LARGEST_LINEAR_VALUE = DBL_MAX / 4;

/* Rounds of the search for a linear axis's step, ten times larger each: the
   doubles span fewer than 640 decades. */
constexpr int MOST_TIC_ROUNDS = 640;

/* Largest value of a linear axis written in plain digits; beyond it labels take powers of ten. */
constexpr double LARGEST_PLAIN_LABEL = 1e5;

/* The smallest round step (1, 2 or 5 times a power of ten) of at least `least` > 0. */
double round_step(double least)
{
    assert(least >= DBL_MIN && std::isfinite(least));
    double decade = std::pow(10.0, std::floor(std::log10(least)));
    /* Two decades at most: the first holds the step unless rounding put `decade` a decade low. */
    for (int round = 0; round < 2; ++round, decade *= 10)
        for (int k : TIC_STEPS)
            if (k * decade >= least * (1 - 1e-9)) return k * decade;
    return least;
}

/* Most decimals of a label written in plain digits; smaller steps take powers of ten. */
constexpr int MOST_PLAIN_DECIMALS = 9;

y_axis log_axis(const panel_plan& p)
{
    bool ratio = METRICS[p.metric].ratio;
    int bottom = static_cast<int>(std::floor(std::log10(p.values.low)));
    int top = static_cast<int>(std::ceil(std::log10(p.values.high)));
    if (!p.simulated.empty()) {
        /* Exact values far from the simulated ones leave the frame rather than squeeze them. */
        bottom = std::max(bottom, static_cast<int>(std::floor(std::log10(p.simulated.low))) -
                                      EXACT_DECADES);
        top = std::min(top, static_cast<int>(std::ceil(std::log10(p.simulated.high))) +
                                EXACT_DECADES);
    }
    if (ratio && p.values.high <= 1) top = std::min(top, 0);
    if (bottom >= top) bottom = top - 1;
    bottom = std::clamp(bottom, LOWEST_DECADE, HIGHEST_DECADE - 1);
    top = std::clamp(top, bottom + 1, HIGHEST_DECADE);
    std::string range = "set yrange [1e" + std::to_string(bottom) + ":1e" + std::to_string(top) + "]\n";
    if (top - bottom > FEW_DECADES || bottom < -FEW_DECADES_LABELLED || top > FEW_DECADES_LABELLED)
        return {"set logscale y\nset format y '10^{%L}'\nset ytics autofreq\n" + range,
                LOG_LABEL_CHARACTERS};
    /* A decade or two has room for the round values between its powers of ten, written out. */
    std::string tics;
    double characters = 0;
    for (int e = bottom; e <= top; ++e)
        for (int k : TIC_STEPS) {
            if (e == top && k > 1) break;
            char label[32];
            std::snprintf(label, sizeof label, "%g", k * std::pow(10.0, e));
            tics += std::string(tics.empty() ? "" : ", ") + label;
            characters = std::max(characters, static_cast<double>(std::strlen(label)));
        }
    return {"set logscale y\nset format y '%g'\nset ytics (" + tics + ")\n" + range, characters};
}

/*
** A linear axis ends on round tics around the values; a flat range (gnuplot
** finds no tics in it) gets room around its value first.  A ratio's axis
** stays within [0, 1] where its values do.
*/
y_axis linear_axis(const panel_plan& p)
{
    bool ratio = METRICS[p.metric].ratio;
    /* Within ±LARGEST_LINEAR_VALUE the span, the centre and every tic are finite doubles. */
    double low = std::max(p.values.low, -LARGEST_LINEAR_VALUE);
    double high = std::min(p.values.high, LARGEST_LINEAR_VALUE);
    if (high - low <= FLAT_SHARE * std::max(std::fabs(low), std::fabs(high))) {
        double centre = low / 2 + high / 2;
        double room = centre != 0 ? FLAT_ROOM * std::fabs(centre) : FLAT_ROOM_AT_ZERO;
        low = centre - room;
        high = centre + room;
        if (ratio && centre >= 0 && low < 0) low = 0;
        if (ratio && centre <= 1 && high > 1) high = 1;
    }
    double decade = std::pow(10.0, std::floor(std::log10((high - low) / MOST_Y_STEPS)));
    double step = 0, bottom = 0, top = 0;
    for (int round = 0; step == 0 && round < MOST_TIC_ROUNDS && decade > 0 && std::isfinite(decade);
         ++round, decade *= 10)
        for (int k : TIC_STEPS) {
            double candidate = k * decade;
            /* A value on a tic, give or take rounding, ends the axis there. */
            bottom = std::floor(low / candidate + 1e-9) * candidate;
            top = std::ceil(high / candidate - 1e-9) * candidate;
            if ((top - bottom) / candidate <= MOST_Y_STEPS + 1e-9) {
                step = candidate;
                break;
            }
        }
    if (step == 0) /* no round step (a span below the smallest double): gnuplot's own tics */
        return {"unset logscale y\nset ytics autofreq\nset yrange [" + gnuplot_number(low) + ":" +
                    gnuplot_number(high) + "]\nset format y '% h'\n",
                8};
    if (ratio && low >= 0) bottom = std::max(bottom, 0.0);
    if (ratio && high <= 1) top = std::min(top, 1.0);
    std::string lines = "unset logscale y\nset ytics " + gnuplot_number(step) + "\nset yrange [" +
                        gnuplot_number(bottom) + ":" + gnuplot_number(top) + "]\n";
    double largest = std::max(std::fabs(bottom), std::fabs(top));
    int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    if (largest >= LARGEST_PLAIN_LABEL || decimals > MOST_PLAIN_DECIMALS)
        return {lines + "set format y '% h'\n", 8};
    char format[16], label[64];
    std::snprintf(format, sizeof format, "%%.%df", decimals);
    double characters = 0;
    for (double y : {bottom, top}) {
        std::snprintf(label, sizeof label, format, y);
        characters = std::max(characters, static_cast<double>(std::strlen(label)));
    }
    return {lines + "set format y '" + format + "'\n", characters};
}

/*
** An axis over the range the user gave, exactly: tics at round values
** inside it, and values beyond it leave the frame.
*/
y_axis given_axis(const panel_plan& p)
{
    double low = p.given.low, high = p.given.high;
    std::string range = "set yrange [" + gnuplot_number(low) + ":" + gnuplot_number(high) + "]\n";
    if (p.log) {
        int decades = static_cast<int>(std::ceil(std::log10(high)) - std::floor(std::log10(low)));
        if (decades > FEW_DECADES)
            return {"set logscale y\nset format y '10^{%L}'\nset ytics autofreq\n" + range,
                    LOG_LABEL_CHARACTERS};
        return {"set logscale y\nset format y '%g'\nset ytics autofreq\n" + range, 6};
    }
    double step = round_step((high - low) / MOST_Y_STEPS);
    int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    char format[16], label[64];
    std::snprintf(format, sizeof format, "%%.%df", decimals);
    double characters = 0;
    for (double y : {low, high}) {
        std::snprintf(label, sizeof label, format, y);
        characters = std::max(characters, static_cast<double>(std::strlen(label)));
    }
    std::string lines = "unset logscale y\nset ytics " + gnuplot_number(step) + "\n" + range;
    if (std::max(std::fabs(low), std::fabs(high)) >= LARGEST_PLAIN_LABEL || decimals > MOST_PLAIN_DECIMALS)
        return {lines + "set format y '% h'\n", 8};
    return {lines + "set format y '" + format + "'\n", characters};
}

y_axis axis_of(const panel_plan& p)
{
    if (p.given.given) return given_axis(p);
    if (p.values.empty())
        return {"unset logscale y\nset ytics autofreq\nset format y ''\nset yrange [0:1]\n", 1};
    return p.log ? log_axis(p) : linear_axis(p);
}

/* Splits `parts` into lines of at most `width` points, parts kept whole. */
std::vector<std::string> wrap(const std::vector<std::string>& parts, const char* separator,
                              double width)
{
    std::vector<std::string> lines;
    std::string line;
    std::size_t length = 0, separator_length = 0;
    for (const char* c = separator; *c; ++c)
        if ((*c & 0xC0) != 0x80) ++separator_length;
    for (const std::string& part : parts) {
        std::size_t part_length = 0;
        for (char c : part)
            if ((c & 0xC0) != 0x80) ++part_length; /* UTF-8 continuation bytes are no characters */
        if (!line.empty() && (length + separator_length + part_length) * CHARACTER > width) {
            lines.push_back(line);
            line.clear();
            length = 0;
        }
        if (!line.empty()) line += separator, length += separator_length;
        line += part;
        length += part_length;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::size_t characters(const std::string& text)
{
    std::size_t n = 0;
    for (char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

/* Largest power of ten an x tic step is made of: x values are counts below 2^31. */
constexpr long LARGEST_X_DECADE = 10000000000L;

/* The step of the x tics over [low, high]: as few round steps as keep the labels apart. */
long x_tic_step(int low, int high, double panel_width)
{
    double label = static_cast<double>(std::to_string(high).size() + 2) * CHARACTER;
    long most = std::max(2L, static_cast<long>(panel_width / label)); /* labels that fit */
    long span = static_cast<long>(high) - low;
    /* The span is below 2^32, so some step of at most 10^10 leaves two labels. */
    for (long decade = 1; decade <= LARGEST_X_DECADE; decade *= 10)
        for (int step : TIC_STEPS)
            if (span / (step * decade) + 1 <= most) return step * decade;
    return std::max(span, 1L);
}

struct legend_entry {
    std::string style; /* the plot element's style, for a NaN sample */
    std::string title;
};

struct figure {
    grid_axis x;
    std::vector<curve> curves;
    std::vector<std::string> title;
    std::vector<panel_plan> panels;
    std::vector<std::string> notes;
    bool simulated = false; /* some row has simulated values */
};

std::string colour(std::size_t curve) { return CURVE_COLOURS[curve % COLOUR_COUNT]; }
int filled_mark(std::size_t curve) { return FILLED_MARKS[curve / COLOUR_COUNT % MARK_COUNT]; }
int hollow_mark(std::size_t curve) { return HOLLOW_MARKS[curve / COLOUR_COUNT % MARK_COUNT]; }
/* Solid lines for the first round of colours, dashes after. */
int dash(std::size_t curve) { return 1 + static_cast<int>(curve / COLOUR_COUNT % 5); }

bool build_figure(const std::vector<plot_row>& rows, const plot_style& style, figure* f,
                  std::string* message)
{
    if (rows.empty()) {
        *message = "there are no results to draw";
        return false;
    }
    std::vector<std::set<double, bool (*)(double, double)>> distinct;
    for (int field = 0; field < FIELD_COUNT; ++field) {
        distinct.emplace_back(value_less);
        for (const plot_row& r : rows)
            if (!run_field(field) || r.replications > 0) distinct[field].insert(field_value(r, field));
    }
    int x = style.x;
    if (x < 0) {
        x = FIELD_USERS;
        for (int a = 1; a < GRID_AXES; ++a)
            if (distinct[a].size() > distinct[x].size()) x = a;
    }
    f->x = static_cast<grid_axis>(x);
    for (const plot_row& r : rows) f->simulated = f->simulated || r.replications > 0;

    std::vector<int> varying;
    std::vector<std::string> fixed;
    for (int field = 0; field < FIELD_COUNT; ++field) {
        if (field == x) continue;
        if (distinct[field].empty()) { /* a run setting, and no row simulated */
            if (field == FIELD_REPLICATIONS) fixed.push_back(field_text(field, 0));
            continue;
        }
        double only = *distinct[field].begin();
        if (field == FIELD_REPLICATIONS && distinct[field].size() > 1) {
            /* Counts that vary are what a precision target gave each point, not a parameter. */
            const std::set<double, bool (*)(double, double)>& counts = distinct[field];
            fixed.push_back(whole_number(*counts.begin()) + " to " + whole_number(*counts.rbegin()) +
                            " replications");
        } else if (distinct[field].size() > 1) {
            varying.push_back(field);
        } else if (!std::isnan(only) && only != timing_default(field)) {
            /* The default physical layer goes without saying. */
            fixed.push_back(field_text(field, only));
        }
    }
    if (f->simulated) fixed.push_back("95 % intervals");
    f->title = fixed;

    std::map<std::vector<double>, curve, bool (*)(const std::vector<double>&,
                                                  const std::vector<double>&)>
        curves(key_less);
    for (const plot_row& r : rows) {
        std::vector<double> key;
        for (int field : varying)
            key.push_back(run_field(field) && r.replications == 0 ? NAN : field_value(r, field));
        auto [at, inserted] = curves.try_emplace(key);
        if (inserted) {
            std::vector<std::string> parts;
            bool exact_only = false;
            for (std::size_t i = 0; i < varying.size(); ++i) {
                if (run_field(varying[i]) && std::isnan(key[i])) exact_only = true;
                else parts.push_back(legend_text(varying[i], key[i]));
            }
            if (exact_only) parts.push_back("exact values");
            for (std::size_t i = 0; i < parts.size(); ++i)
                at->second.label += (i > 0 ? ", " : "") + parts[i];
        }
        at->second.rows.push_back(&r);
    }
    for (auto& [key, c] : curves) {
        std::stable_sort(c.rows.begin(), c.rows.end(), [x](const plot_row* a, const plot_row* b) {
            return field_value(*a, x) < field_value(*b, x);
        });
        for (std::size_t i = 1; i < c.rows.size(); ++i)
            if (field_value(*c.rows[i], x) == field_value(*c.rows[i - 1], x)) {
                const sweep_point& p = c.rows[i]->point;
                *message = "the results hold N = " + std::to_string(p.users) +
                           ", m = " + std::to_string(p.request_slots) +
                           ", k = " + std::to_string(p.data_slots) +
                           " twice for the same run";
                return false;
            }
        f->curves.push_back(c);
    }

    std::map<std::string, long> flags;
    for (const plot_row& r : rows) {
        std::size_t start = 0;
        while (!r.flags.empty() && start <= r.flags.size()) {
            std::size_t end = std::min(r.flags.find(';', start), r.flags.size());
            if (end > start) ++flags[r.flags.substr(start, end - start)];
            start = end + 1;
        }
    }
    if (!flags.empty()) {
        std::string note = "Hollow marks: flagged points (";
        bool first = true;
        for (const auto& [name, count] : flags) {
            note += (first ? "" : ", ") + std::to_string(count) + " " + name;
            first = false;
        }
        f->notes.push_back(note + "; see the flags column).");
    }

    for (plot_metric m : style.metrics) {
        panel_plan p{m, style.log_y[m], 1.0, "", {}, {}, style.y[m], 0, 0};
        if (m == METRIC_DELAY) {
            range seconds;
            for (const plot_row& r : rows) {
                seconds.add(r.mean_delay.high);
                seconds.add(r.mean_delay.mean);
                seconds.add(r.exact.mean_delay);
            }
            if (p.given.given) seconds = {p.given.low, p.given.high};
            bool in_ms = seconds.empty() || seconds.high <= LARGEST_DELAY_IN_MS;
            p.unit = in_ms ? 1000.0 : 1.0;
            p.unit_name = in_ms ? "ms" : "s";
            p.given.low *= p.unit;
            p.given.high *= p.unit;
        }
        for (const plot_row& r : rows) {
            panel_values v = panel_row(r, &p, true);
            for (double y : {v.filled, v.hollow, v.low, v.high, v.exact})
                if (!p.log || y > 0) p.values.add(y);
            for (double y : {v.filled, v.hollow, v.low, v.high})
                if (!p.log || y > 0) p.simulated.add(y);
        }
        std::string name = METRICS[m].label;
        if (p.undefined > 0 || p.not_positive > 0) {
            std::string note = name + ": ";
            if (p.undefined > 0)
                note += std::to_string(p.undefined) + " undefined value" +
                        (p.undefined > 1 ? "s" : "");
            if (p.undefined > 0 && p.not_positive > 0) note += " and ";
            if (p.not_positive > 0)
                note += std::to_string(p.not_positive) + (p.not_positive > 1 ? " zeros" : " zero");
            f->notes.push_back(note + (p.not_positive > 0 ? " left out (log scale)." : " left out."));
        }
        f->panels.push_back(p);
    }
    bool exact = false;
    for (const plot_row& r : rows)
        for (plot_metric m : style.metrics) {
            const double values[] = {r.exact.loss_ratio, r.exact.utilization, r.exact.mean_delay};
            exact = exact || std::isfinite(values[m]);
        }
    std::string how = f->simulated ? "Marks: simulated means with their 95 % intervals" : "";
    if (exact) how += how.empty() ? "Lines: the exact model" : "; lines: the exact model";
    if (!how.empty()) f->notes.insert(f->notes.begin(), how + ".");
    return true;
}

std::string data_text(const figure& f)
{
    std::string text;
    for (std::size_t i = 0; i < f.curves.size(); ++i) {
        if (i > 0) text += "\n\n";
        for (const plot_row* r : f.curves[i].rows) {
            text += std::to_string(point_value(r->point, f.x));
            for (panel_plan p : f.panels) {
                panel_values v = panel_row(*r, &p, false);
                if (p.log && !p.values.empty()) {
                    /* A bar that reaches 0 ends at the bottom of the axis. */
                    if (!(v.low > 0) && !std::isnan(v.high)) v.low = DBL_MIN;
                }
                for (double y : {v.filled, v.hollow, v.low, v.high, v.exact})
                    text += ' ' + gnuplot_number(y);
            }
            text += '\n';
        }
    }
    return text;
}

/* How many rows of a curve have a defined value in column `column` of panel p. */
int defined_values(const curve& c, panel_plan p, int column)
{
    int n = 0;
    for (const plot_row* r : c.rows) {
        panel_values v = panel_row(*r, &p, false);
        const double y[] = {v.filled, v.hollow, v.low, v.high, v.exact};
        if (!std::isnan(y[column])) ++n;
    }
    return n;
}

bool has_values(const curve& c, panel_plan p, int column)
{
    return defined_values(c, p, column) > 0;
}

/* One entry per curve; none when there is a single curve, which the title describes. */
std::vector<legend_entry> legend(const figure& f)
{
    std::vector<legend_entry> entries;
    for (std::size_t i = 0; f.curves.size() > 1 && i < f.curves.size(); ++i)
        entries.push_back({(f.simulated ? "linespoints pointtype " + std::to_string(filled_mark(i))
                                        : std::string("lines")) +
                               " linecolor rgb '" + colour(i) + "' dashtype " +
                               std::to_string(dash(i)),
                           f.curves[i].label});
    return entries;
}

/* A panel's title: the metric and its unit. */
std::string panel_title(const panel_plan& p)
{
    std::string label = METRICS[p.metric].label;
    if (!p.unit_name.empty()) label += " (" + p.unit_name + ")";
    return label;
}

/* A panel; `room` is the x span that a curve with a single exact value gets on each side. */
std::string panel_text(const figure& f, std::size_t index, const y_axis& axis, double room)
{
    const panel_plan& p = f.panels[index];
    int base = 2 + 5 * static_cast<int>(index);
    std::string text = "set title " + gnuplot_string(panel_title(p)) + " noenhanced\n" + axis.lines;
    std::string elements;
    auto add = [&elements](const std::string& element) {
        elements += (elements.empty() ? "" : ", \\\n     ") + element;
    };
    for (std::size_t i = 0; i < f.curves.size(); ++i) {
        std::string file = "data0 index " + std::to_string(i);
        std::string source = file + " using 1:";
        std::string look = " linecolor rgb '" + colour(i) + "'";
        std::string bars = ":";
        bars += std::to_string(base + 2) + ":" + std::to_string(base + 3);
        if (has_values(f.curves[i], p, 0))
            add(source + std::to_string(base) + bars + " with yerrorbars" + look +
                " pointtype " + std::to_string(filled_mark(i)) + " notitle");
        if (has_values(f.curves[i], p, 1))
            add(source + std::to_string(base + 1) + bars + " with yerrorbars" + look +
                " pointtype " + std::to_string(hollow_mark(i)) + " notitle");
        int exact = defined_values(f.curves[i], p, 4);
        if (exact > 1)
            add(source + std::to_string(base + 4) + " with lines" + look + " linewidth 1.5" +
                " dashtype " + std::to_string(dash(i)) + " notitle");
        else if (exact == 1) /* a line of one value: a short level stroke across it */
            add(file + " using ($1-" + gnuplot_number(room) + "):" +
                std::to_string(base + 4) + ":(" + gnuplot_number(2 * room) +
                "):(0) with vectors nohead" + look + " linewidth 1.5 notitle");
    }
    if (p.values.empty()) {
        text += "set label 1 'no values to draw' at graph 0.5, 0.5 center\n";
        add("NaN notitle");
        return text + "plot " + elements + "\nunset label 1\n";
    }
    return text + "plot " + elements + "\n";
}

} // namespace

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

const char* plot_filter_option(grid_axis axis)
{
    static const char* const OPTION[GRID_AXES] = {"--plot-users", "--plot-request-slots",
                                                  "--plot-data-slots"};
    return OPTION[axis];
}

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
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    *x = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno == 0 && std::isfinite(*x);
}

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
        std::size_t end = std::min(text.find(separator, start), text.size());
        parts.push_back(text.substr(start, end - start));
        if (end == text.size()) return parts;
        start = end + 1;
    }
}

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
    std::vector<bool> named(METRIC_COUNT, false);
    for (const std::string& part : split(text, ',')) {
        std::size_t equals = part.find('=');
        std::size_t colon = part.find(':', equals == std::string::npos ? 0 : equals);
        int m = metric_named(part.substr(0, equals));
        double low = 0, high = 0;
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
        if (!std::isfinite(span) || span <= FLAT_SHARE * std::max(std::fabs(low), std::fabs(high)) ||
            span < NARROWEST_SPAN) {
            *message = std::string("--y-range: ") + METRICS[m].name +
                       ": the range is too narrow or too wide to draw: " + escape_for_message(part);
            return false;
        }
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
        if (times == std::string::npos || !read_number(numbers.substr(0, times), &width) ||
            !read_number(numbers.substr(times + 1), &height))
            break;
        width *= unit.points;
        height *= unit.points;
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
            if (message->compare(0, grid_option.size(), grid_option) == 0)
                message->replace(0, grid_option.size() - 1, plot_filter_option(axis));
            return false;
        }
    }
    if (w.y_range != nullptr && !read_y_ranges(w.y_range, style, message)) return false;
    if (w.size != nullptr && !read_size(w.size, style, message)) return false;
    if (w.legend != nullptr) {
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
    plot_option_words words;
    words.metrics = metrics;
    words.log_y = log_y;
    return parse_plot_options(words, style, message);
}

namespace {

/* Smallest side of a panel's frame, in points, that still shows its tics and curves. */
constexpr double SMALLEST_PANEL = 60;

/*
** The rows the picture's filters keep.  A row of exact values only adds
** nothing to another row of the same point, simulated or exact only, from a
** run with other settings: the exact values are the same, and the first row
** stands for them.  (The same point twice from one run stays, to be refused.)
*/
std::vector<plot_row> filtered_rows(const std::vector<plot_row>& rows, const plot_style& style)
{
    using point_key = std::vector<double>; /* the grid values and the timing: what the exact values depend on */
    using run_key = std::vector<double>;
    auto point_of = [](const plot_row& r) -> point_key {
        return {static_cast<double>(r.point.users), static_cast<double>(r.point.request_slots),
                static_cast<double>(r.point.data_slots), r.timing.frame_length, r.timing.request_slot_time,
                r.timing.data_slot_time};
    };
    std::set<point_key> simulated;
    std::map<point_key, run_key> exact_run; /* the run of the first exact-only row of each point */
    for (const plot_row& r : rows)
        if (r.replications > 0) simulated.insert(point_of(r));
    std::vector<plot_row> kept;
    for (const plot_row& r : rows) {
        point_key point = point_of(r);
        bool drawn = true;
        if (r.replications == 0) {
            run_key run = {r.seed, r.transient_time, r.simulation_time};
            auto [first, inserted] = exact_run.try_emplace(point, run);
            bool same_run = std::equal(run.begin(), run.end(), first->second.begin(),
                                       [](double a, double b) { return !value_less(a, b) && !value_less(b, a); });
            drawn = simulated.count(point) == 0 && (inserted || same_run);
        }
        for (int a = 0; a < GRID_AXES; ++a) {
            const std::vector<int>& only = style.only[a];
            int value = point_value(r.point, static_cast<grid_axis>(a));
            if (!only.empty() && std::find(only.begin(), only.end(), value) == only.end()) drawn = false;
        }
        if (drawn) kept.push_back(r);
    }
    return kept;
}

/* A legend laid out: columns, rows and the box it takes. */
struct legend_layout {
    std::size_t columns = 1;
    std::size_t rows = 0;
    double width = 0;  /* of the whole legend, in points */
    double height = 0; /* rows times KEY_LINE */
};

/* The legend of `entries` in columns across `across` points. */
legend_layout lay_out_legend(const std::vector<legend_entry>& entries, double entry_width, double across)
{
    legend_layout l;
    l.columns = std::max<std::size_t>(1, static_cast<std::size_t>(across / std::max(entry_width, 1.0)));
    l.columns = std::min(l.columns, std::max<std::size_t>(entries.size(), 1));
    l.rows = (entries.size() + l.columns - 1) / l.columns;
    l.width = static_cast<double>(l.columns) * entry_width;
    l.height = static_cast<double>(l.rows) * KEY_LINE;
    return l;
}

} // namespace

bool plot_script_text(const std::vector<plot_row>& all_rows, const plot_style& style,
                      const std::string& output, plot_format format, plot_script* script,
                      std::string* message)
{
    assert(!style.metrics.empty() && style.metrics.size() <= METRIC_COUNT);
    std::vector<plot_row> rows = filtered_rows(all_rows, style);
    if (rows.empty() && !all_rows.empty()) {
        *message = "the picture's filters (--plot-users, --plot-request-slots, --plot-data-slots) "
                   "leave no results to draw";
        return false;
    }
    figure f;
    if (!build_figure(rows, style, &f, message)) return false;
    std::vector<y_axis> axes;
    double fixed_width = LEFT_EDGE - PANEL_GAP; /* everything across but the frames */
    for (const panel_plan& p : f.panels) {
        axes.push_back(axis_of(p));
        fixed_width += PANEL_GAP + axes.back().label_characters * CHARACTER + TIC_GAP;
    }
    fixed_width += RIGHT_GAP;
    double panels = static_cast<double>(f.panels.size());
    std::vector<legend_entry> entries = legend(f);
    if (style.legend == LEGEND_NONE) entries.clear();
    double entry_width = 0;
    for (const legend_entry& e : entries)
        entry_width = std::max(entry_width,
                               KEY_SAMPLE + static_cast<double>(characters(e.title)) * CHARACTER);
    bool right = style.legend == LEGEND_RIGHT && !entries.empty();
    bool below = style.legend == LEGEND_BELOW && !entries.empty();

    /* Across: the frames share what the tic labels, the gaps and a legend on the right leave. */
    double panel_width = PANEL, panel_height = PANEL;
    legend_layout side; /* the legend on the right: as many columns as its height needs */
    double side_width = 0;
    auto lay_out_side = [&](double column_height) {
        std::size_t per_column = std::max<std::size_t>(1, static_cast<std::size_t>(column_height / KEY_LINE));
        side.columns = (entries.size() + per_column - 1) / per_column;
        side.rows = std::min(entries.size(), per_column);
        side.width = static_cast<double>(side.columns) * (entry_width + KEY_PADDING);
        side.height = static_cast<double>(side.rows) * KEY_LINE;
        side_width = side.width + KEY_SPACE;
    };
    if (right) lay_out_side(PANEL_TITLE + panel_height);
    double width = style.width > 0 ? style.width : fixed_width + panels * panel_width + side_width;
    if (style.width > 0) panel_width = (width - fixed_width - side_width) / panels;

    std::vector<std::string> title = wrap(f.title, TITLE_SEPARATOR, width - 2 * EDGE);
    std::vector<std::string> notes;
    for (const std::string& note : f.notes) {
        std::vector<std::string> words;
        for (std::size_t start = 0; start < note.size();) {
            std::size_t end = std::min(note.find(' ', start), note.size());
            words.push_back(note.substr(start, end - start));
            start = end + 1;
        }
        for (const std::string& line : wrap(words, " ", width - 2 * EDGE)) notes.push_back(line);
    }
    legend_layout across; /* the legend above or below the panels */
    /* Entries as wide as gnuplot sets them: a narrower guess lets it wrap them into rows unplanned, over the panels. */
    if (!right) across = lay_out_legend(entries, entry_width + KEY_PADDING, width - 2 * EDGE);
    double title_height = static_cast<double>(title.size()) * LINE;
    double key_height = right ? 0 : across.height;
    double above_key = KEY_SPACE + (style.legend == LEGEND_ABOVE ? key_height : 0) + KEY_SPACE;
    double header = EDGE + title_height + above_key + PANEL_TITLE;
    double under_key = below ? KEY_SPACE + key_height + KEY_SPACE : 0;
    double footer = notes.empty() ? 0 : static_cast<double>(notes.size()) * LINE + EDGE;
    double height = style.height > 0 ? style.height
                                     : header + panel_height + BOTTOM_GAP + under_key + footer;
    if (style.height > 0) panel_height = height - header - BOTTOM_GAP - under_key - footer;
    if (right && style.height > 0) {
        lay_out_side(PANEL_TITLE + panel_height);
        if (style.width > 0) panel_width = (width - fixed_width - side_width) / panels;
    }
    /* A frame at least as wide as its title and the x label, which would run into the next. */
    double narrowest = SMALLEST_PANEL;
    std::vector<std::string> labels = {AXIS_LABEL[f.x]};
    for (const panel_plan& p : f.panels) labels.push_back(panel_title(p));
    for (const std::string& label : labels)
        narrowest = std::max(narrowest, static_cast<double>(characters(label)) * CHARACTER);
    if (panel_width < narrowest || panel_height < SMALLEST_PANEL) {
        char sizes[160];
        std::snprintf(sizes, sizeof sizes,
                      "%.0fx%.0f points leave panels of %.0fx%.0f beside the text and the legend; "
                      "a panel needs at least %.0fx%.0f",
                      width, height, std::max(panel_width, 0.0), std::max(panel_height, 0.0),
                      narrowest, SMALLEST_PANEL);
        *message = std::string("--size: ") + sizes;
        return false;
    }
    std::vector<double> lefts; /* of the frames */
    double x_at = LEFT_EDGE - PANEL_GAP;
    for (const y_axis& axis : axes) {
        x_at += PANEL_GAP + axis.label_characters * CHARACTER + TIC_GAP;
        lefts.push_back(x_at);
        x_at += panel_width;
    }
    auto from_top = [height](double y) { return gnuplot_number(1 - y / height); };
    auto across_at = [width](double x) { return gnuplot_number(x / width); };

    std::string& s = script->script;
    s = terminal_lines(format, {width, height, FONT}, output);
    s += "set termoption enhanced\nset multiplot\n";
    /* First the legend with the title and the notes, in a frameless plot outside the panels. */
    s += text_labels(title, notes, width, height, LINE, EDGE);
    double key_top = EDGE + title_height + KEY_SPACE, key_left = EDGE, key_right = width - EDGE;
    double key_bottom = key_top + key_height;
    std::size_t columns = across.columns;
    if (below) {
        key_top = header + panel_height + BOTTOM_GAP + KEY_SPACE;
        key_bottom = key_top + key_height;
    } else if (right) {
        key_left = x_at + RIGHT_GAP;
        key_right = key_left + side.width;
        key_top = header - PANEL_TITLE;
        key_bottom = key_top + side.height;
    }
    s += "set lmargin at screen " + across_at(key_left) + "\nset rmargin at screen " +
         across_at(key_right) + "\nset tmargin at screen " + from_top(key_top) +
         "\nset bmargin at screen " + from_top(key_bottom) + "\n";
    s += "unset border\nunset tics\nset xrange [0:1]\nset yrange [0:1]\n";
    /* Beside the panels the entries run down in columns, above or below them across in rows. */
    s += right ? "set key inside left top vertical reverse Left noenhanced samplen 2.5 spacing 1 width 1 "
                 "maxrows " + std::to_string(side.rows) + "\n"
               : "set key inside center center horizontal reverse Left noenhanced samplen 2.5 spacing 1 "
                 "width 1 maxcols " + std::to_string(columns) + "\n";
    std::string samples;
    for (const legend_entry& e : entries)
        samples += (samples.empty() ? "" : ", ") + std::string("NaN with ") + e.style +
                   " linewidth 1.5 title " + gnuplot_string(e.title);
    s += "plot " + (samples.empty() ? std::string("NaN notitle") : samples) + "\n";
    s += "unset label\nunset key\n";

    /* Then the panels, side by side. */
    s += "set border 3 linewidth 0.8\nset xtics nomirror out scale 0.6\n"
         "set ytics nomirror out scale 0.6\nunset x2tics\nunset y2tics\nset mytics\n"
         "set grid linecolor rgb '#dddddd' linewidth 0.5\nset bars small\n"
         "set pointsize 0.7\n";
    int low = point_value(f.curves.front().rows.front()->point, f.x), high = low;
    for (const curve& c : f.curves) {
        low = std::min(low, point_value(c.rows.front()->point, f.x));
        high = std::max(high, point_value(c.rows.back()->point, f.x));
    }
    double room = high > low ? X_MARGIN * (high - low) : 1.0;
    s += "set xlabel " + gnuplot_string(AXIS_LABEL[f.x]) + " noenhanced\n";
    s += "set xrange [" + gnuplot_number(low - room) + ":" + gnuplot_number(high + room) + "]\n";
    s += "set xtics " + std::to_string(x_tic_step(low, high, panel_width)) + "\n";
    s += "set tmargin at screen " + from_top(header) + "\nset bmargin at screen " +
         from_top(header + panel_height) + "\n";
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        s += "set lmargin at screen " + across_at(lefts[i]) + "\nset rmargin at screen " +
             across_at(lefts[i] + panel_width) + "\n";
        s += panel_text(f, i, axes[i], room / 2);
    }
    s += "unset multiplot\nset output\n";
    script->data = {data_text(f)};
    return true;
}

bool render_plot(const std::vector<plot_row>& rows, const plot_style& style,
                 const std::string& output, plot_format format, const std::string& gnuplot,
                 std::string* message)
{
    plot_script script;
    return plot_script_text(rows, style, output, format, &script, message) &&
           run_gnuplot(gnuplot, script.script, script.data, message);
}
