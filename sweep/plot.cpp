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
#include "plot.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "arguments.h"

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

y_axis axis_of(const panel_plan& p)
{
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
long x_tic_step(int low, int high)
{
    double label = static_cast<double>(std::to_string(high).size() + 2) * CHARACTER;
    long most = std::max(2L, static_cast<long>(PANEL / label)); /* labels that fit */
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
        for (const plot_row& r : rows) distinct[field].insert(field_value(r, field));
    }
    int x = FIELD_USERS;
    for (int a = 1; a < GRID_AXES; ++a)
        if (distinct[a].size() > distinct[x].size()) x = a;
    f->x = static_cast<grid_axis>(x);

    std::vector<int> varying;
    std::vector<std::string> fixed;
    for (int field = 0; field < FIELD_COUNT; ++field) {
        if (field == x) continue;
        double only = *distinct[field].begin();
        if (field == FIELD_REPLICATIONS && distinct[field].size() > 1) {
            /* Counts that vary are what a precision target gave each point, not a parameter. */
            const std::set<double, bool (*)(double, double)>& counts = distinct[field];
            double least = *counts.begin() == 0 ? *std::next(counts.begin()) : *counts.begin();
            fixed.push_back(whole_number(least) + " to " + whole_number(*counts.rbegin()) +
                            " replications");
        } else if (distinct[field].size() > 1) {
            varying.push_back(field);
        } else if (!std::isnan(only) && only != timing_default(field)) {
            /* The default physical layer goes without saying. */
            fixed.push_back(field_text(field, only));
        }
    }
    for (const plot_row& r : rows) f->simulated = f->simulated || r.replications > 0;
    if (f->simulated) fixed.push_back("95 % intervals");
    f->title = fixed;

    std::map<std::vector<double>, curve, bool (*)(const std::vector<double>&,
                                                  const std::vector<double>&)>
        curves(key_less);
    for (const plot_row& r : rows) {
        std::vector<double> key;
        for (int field : varying) key.push_back(field_value(r, field));
        auto [at, inserted] = curves.try_emplace(key);
        if (inserted)
            for (std::size_t i = 0; i < varying.size(); ++i)
                at->second.label += (i > 0 ? ", " : "") + legend_text(varying[i], key[i]);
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
        panel_plan p{m, style.log_y[m], 1.0, "", {}, {}, 0, 0};
        if (m == METRIC_DELAY) {
            range seconds;
            for (const plot_row& r : rows) {
                seconds.add(r.mean_delay.high);
                seconds.add(r.mean_delay.mean);
                seconds.add(r.exact.mean_delay);
            }
            bool in_ms = seconds.empty() || seconds.high <= LARGEST_DELAY_IN_MS;
            p.unit = in_ms ? 1000.0 : 1.0;
            p.unit_name = in_ms ? "ms" : "s";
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

/* A panel; `room` is the x span that a curve with a single exact value gets on each side. */
std::string panel_text(const figure& f, std::size_t index, const y_axis& axis, double room)
{
    const panel_plan& p = f.panels[index];
    int base = 2 + 5 * static_cast<int>(index);
    std::string label = METRICS[p.metric].label;
    if (!p.unit_name.empty()) label += " (" + p.unit_name + ")";
    std::string text = "set title " + gnuplot_string(label) + " noenhanced\n" + axis.lines;
    std::string elements;
    auto add = [&elements](const std::string& element) {
        elements += (elements.empty() ? "" : ", \\\n     ") + element;
    };
    for (std::size_t i = 0; i < f.curves.size(); ++i) {
        std::string file = "data0 index " + std::to_string(i);
        std::string source = file + " using 1:";
        std::string look = " linecolor rgb '" + colour(i) + "'";
        std::string bars = ":" + std::to_string(base + 2) + ":" + std::to_string(base + 3);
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
    return {{METRIC_LOSS, METRIC_UTILIZATION, METRIC_DELAY}, {false, false, false}};
}

bool parse_plot_style(const char* metrics, const char* log_y, plot_style* style,
                      std::string* message)
{
    *style = default_plot_style();
    auto read_list = [message](const char* option, const char* text,
                               std::vector<plot_metric>* list) {
        std::string s = text;
        std::size_t start = 0;
        list->clear();
        for (;;) {
            std::size_t end = std::min(s.find(',', start), s.size());
            std::string name = s.substr(start, end - start);
            int m = 0;
            while (m < METRIC_COUNT && name != METRICS[m].name) ++m;
            if (m == METRIC_COUNT) {
                *message = std::string(option) +
                           ": expected a comma-separated list of loss, utilization, delay: " +
                           escape_for_message(s);
                return false;
            }
            if (std::find(list->begin(), list->end(), m) != list->end()) {
                *message = std::string(option) + ": " + name + " is named twice";
                return false;
            }
            list->push_back(static_cast<plot_metric>(m));
            if (end == s.size()) return true;
            start = end + 1;
        }
    };
    if (metrics != nullptr && !read_list("--metrics", metrics, &style->metrics)) return false;
    std::vector<plot_metric> logs;
    if (log_y != nullptr && !read_list("--log-y", log_y, &logs)) return false;
    for (plot_metric m : logs) {
        if (std::find(style->metrics.begin(), style->metrics.end(), m) == style->metrics.end()) {
            *message = std::string("--log-y: ") + METRICS[m].name + " is not among the panels";
            return false;
        }
        style->log_y[m] = true;
    }
    return true;
}

bool plot_script_text(const std::vector<plot_row>& rows, const plot_style& style,
                      const std::string& output, plot_format format, plot_script* script,
                      std::string* message)
{
    assert(!style.metrics.empty() && style.metrics.size() <= METRIC_COUNT);
    figure f;
    if (!build_figure(rows, style, &f, message)) return false;
    std::vector<y_axis> axes;
    std::vector<double> lefts; /* of the frames */
    double width = LEFT_EDGE - PANEL_GAP;
    for (const panel_plan& p : f.panels) {
        axes.push_back(axis_of(p));
        width += PANEL_GAP + axes.back().label_characters * CHARACTER + TIC_GAP;
        lefts.push_back(width);
        width += PANEL;
    }
    width += RIGHT_GAP;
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
    std::vector<legend_entry> entries = legend(f);
    double entry_width = 0;
    for (const legend_entry& e : entries)
        entry_width = std::max(entry_width,
                               KEY_SAMPLE + static_cast<double>(characters(e.title)) * CHARACTER);
    std::size_t columns = std::max<std::size_t>(
        1, static_cast<std::size_t>((width - 2 * EDGE) / std::max(entry_width, 1.0)));
    columns = std::min(columns, std::max<std::size_t>(entries.size(), 1));
    std::size_t key_rows = (entries.size() + columns - 1) / columns;
    double title_height = static_cast<double>(title.size()) * LINE;
    double key_height = static_cast<double>(key_rows) * KEY_LINE;
    double header = EDGE + title_height + KEY_SPACE + key_height + KEY_SPACE + PANEL_TITLE;
    double footer = notes.empty() ? 0 : static_cast<double>(notes.size()) * LINE + EDGE;
    double height = header + PANEL + BOTTOM_GAP + footer;
    auto from_top = [height](double y) { return gnuplot_number(1 - y / height); };
    auto across = [width](double x) { return gnuplot_number(x / width); };

    std::string& s = script->script;
    s = terminal_lines(format, {width, height, FONT}, output);
    s += "set termoption enhanced\nset multiplot\n";
    /* First the legend with the title and the notes, in a frameless plot across the picture. */
    s += text_labels(title, notes, width, height, LINE, EDGE);
    s += "set lmargin at screen " + across(EDGE) + "\nset rmargin at screen " +
         across(width - EDGE) + "\nset tmargin at screen " +
         from_top(EDGE + title_height + KEY_SPACE) + "\nset bmargin at screen " +
         from_top(EDGE + title_height + KEY_SPACE + key_height) + "\n";
    s += "unset border\nunset tics\nset xrange [0:1]\nset yrange [0:1]\n";
    s += "set key inside center center horizontal reverse Left noenhanced samplen 2.5 spacing 1 width 1 "
         "maxcols " + std::to_string(columns) + "\n";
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
    s += "set xtics " + std::to_string(x_tic_step(low, high)) + "\n";
    s += "set tmargin at screen " + from_top(header) + "\nset bmargin at screen " +
         from_top(header + PANEL) + "\n";
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        s += "set lmargin at screen " + across(lefts[i]) + "\nset rmargin at screen " +
             across(lefts[i] + PANEL) + "\n";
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
