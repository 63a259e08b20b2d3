/*
** Choosing the axes.  An axis ends on round tics (1, 2 or 5 times a power
** of ten) around the values, at most MOST_Y_STEPS steps apart; a log axis
** ends on powers of ten.  gnuplot warns on ranges it finds empty, so a flat
** range gets room around its value, and an axis with no value at all is
** set to [0, 1] without labels.
*/
#include "sweep/plot_axes.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/gnuplot.h"
#include "sweep/plot_layout.h"

namespace {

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

/* Width of a label gnuplot writes as '% h' (a mantissa and a power of ten), in characters. */
constexpr double POWER_LABEL_CHARACTERS = 8;

/* Width of a label '%g' writes on a log axis with autofreq tics, in characters. */
constexpr double LOG_PLAIN_LABEL_CHARACTERS = 6;

/*
** The labels of a linear axis from `low` to `high` in steps of `step`, after
** its `lines` (the range and the tics): as many decimals as the step needs,
** or powers of ten where plain digits would crowd the axis.
*/
y_axis linear_labels(const std::string& lines, double step, double low, double high)
{
    int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    if (std::max(std::fabs(low), std::fabs(high)) >= LARGEST_PLAIN_LABEL || decimals > MOST_PLAIN_DECIMALS)
        return {lines + "set format y '% h'\n", POWER_LABEL_CHARACTERS};
    char format[16], label[64];
    std::snprintf(format, sizeof format, "%%.%df", decimals);
    double characters = 0;
    for (double y : {low, high}) {
        std::snprintf(label, sizeof label, format, y);
        characters = std::max(characters, static_cast<double>(std::strlen(label)));
    }
    return {lines + "set format y '" + format + "'\n", characters};
}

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
                POWER_LABEL_CHARACTERS};
    if (ratio && low >= 0) bottom = std::max(bottom, 0.0);
    if (ratio && high <= 1) top = std::min(top, 1.0);
    std::string lines = "unset logscale y\nset ytics " + gnuplot_number(step) + "\nset yrange [" +
                        gnuplot_number(bottom) + ":" + gnuplot_number(top) + "]\n";
    return linear_labels(lines, step, bottom, top);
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
        return {"set logscale y\nset format y '%g'\nset ytics autofreq\n" + range,
                LOG_PLAIN_LABEL_CHARACTERS};
    }
    double step = round_step((high - low) / MOST_Y_STEPS);
    return linear_labels("unset logscale y\nset ytics " + gnuplot_number(step) + "\n" + range, step, low,
                         high);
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

} // namespace

y_axis axis_of(const panel_plan& p)
{
    if (p.given.given) return given_axis(p);
    if (p.values.empty())
        return {"unset logscale y\nset ytics autofreq\nset format y ''\nset yrange [0:1]\n", 1};
    return p.log ? log_axis(p) : linear_axis(p);
}

x_axis x_axis_of(const plot_figure& f, double panel_width)
{
    int low = point_value(f.curves.front().rows.front()->point, f.x), high = low;
    for (const plot_curve& c : f.curves) {
        low = std::min(low, point_value(c.rows.front()->point, f.x));
        high = std::max(high, point_value(c.rows.back()->point, f.x));
    }
    double room = high > low ? X_MARGIN * (high - low) : 1.0;
    std::string lines = "set xlabel " + gnuplot_string(AXIS_LABEL[f.x]) + " noenhanced\n";
    lines += "set xrange [" + gnuplot_number(low - room) + ":" + gnuplot_number(high + room) + "]\n";
    lines += "set xtics " + std::to_string(x_tic_step(low, high, panel_width)) + "\n";
    return {lines, room};
}
