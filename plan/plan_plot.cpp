/*
** The heat map as a gnuplot script and three data files:
**   data0  the cells with a defined objective: m, k, value (in the scale's
**          unit), colour (washed out where the constraints fail)
**   data1  the edges between a cell that meets them and its neighbour that
**          fails: x, y, dx, dy
**   data2  the answer: m, k
** A cell spans half the distance to the next candidate value on each side,
** so narrowed lists (every tenth m, say) still tile the plane.
*/
#include "plan/plan_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "cli/files.h"
#include "figure/page.h"
#include "rmacsim/delay_distribution.h"

namespace {

/* Layout in points: one frame, the colour box to its right, text above and below. */
constexpr double FONT = 9;
constexpr double LINE = 1.4 * FONT;
constexpr double FRAME_WIDTH = 440;
constexpr double FRAME_HEIGHT = 230;
constexpr double LEFT_GAP = 52;    /* tic labels and the k label */
constexpr double RIGHT_GAP = 90;   /* the colour box, its tics and label */
constexpr double BOTTOM_GAP = 3.2 * LINE;
constexpr double EDGE = 0.6 * LINE;
constexpr double TOP_GAP = 0.8 * LINE;

/*
** A sequential palette that stays ordered in grey and for colour-blind
** readers (viridis), as stops interpolated in RGB.  The cells get their
** colours here, so that a failing cell can be the same colour washed out;
** gnuplot gets the same stops for the colour box.
*/
constexpr int PALETTE_STOPS = 5;
const unsigned PALETTE[PALETTE_STOPS] = {0x440154, 0x3B528B, 0x21908C, 0x5DC863, 0xFDE725};

/* Share of white mixed into a failing cell's colour: washed out, yet still readable. */
constexpr double WASH = 0.6;

/* The palette's colour at f in [0, 1], mixed with `white` of white, as 0xRRGGBB. */
unsigned palette_colour(double f, double white)
{
    double at = std::clamp(f, 0.0, 1.0) * (PALETTE_STOPS - 1);
    int stop = std::min(static_cast<int>(at), PALETTE_STOPS - 2);
    double t = at - stop;
    unsigned colour = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        double a = (PALETTE[stop] >> shift) & 0xFF, b = (PALETTE[stop + 1] >> shift) & 0xFF;
        double c = (a + (b - a) * t) * (1 - white) + 255 * white;
        colour |= static_cast<unsigned>(std::lround(c)) << shift;
    }
    return colour;
}

std::string palette_line()
{
    std::string text = "set palette defined (";
    for (int i = 0; i < PALETTE_STOPS; ++i) {
        char stop[32];
        std::snprintf(stop, sizeof stop, "%s%g '#%06X'", i > 0 ? ", " : "",
                      static_cast<double>(i) / (PALETTE_STOPS - 1), PALETTE[i]);
        text += stop;
    }
    return text + ")\n";
}

/* Milliseconds per second: the delays of a frame-based scheme are a few ms. */
constexpr double MS_PER_SECOND = 1000.0;

std::string readable(double x, int digits = 3)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    return text;
}

/* Half the smallest gap between the sorted values, or 0.5 for a single value. */
double half_step(const std::set<int>& values)
{
    double step = 0;
    for (auto at = values.begin(); std::next(at) != values.end(); ++at) {
        double gap = *std::next(at) - *at;
        step = step == 0 ? gap : std::min(step, gap);
    }
    return step == 0 ? 0.5 : step / 2;
}

std::string constraint_text(const plan_constraints& c)
{
    std::vector<std::string> parts;
    if (!std::isnan(c.max_loss)) parts.push_back("loss \u2264 " + readable(c.max_loss));
    if (!std::isnan(c.max_delay))
        parts.push_back("mean delay \u2264 " + readable(c.max_delay * MS_PER_SECOND) + " ms");
    for (const quantile_limit& q : c.quantiles)
        parts.push_back(readable(q.level * 100) + " % of packets within " +
                        readable(q.seconds * MS_PER_SECOND) + " ms");
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
    return text;
}

double objective_value(const plan_point& p, plan_objective objective)
{
    return objective == OBJECTIVE_THROUGHPUT ? p.throughput : p.delay_mean * MS_PER_SECOND;
}

} // namespace

bool prepare_best_plot(const plan_options& o, std::string* gnuplot, std::string* message)
{
    if (o.plot.empty()) return true;
    if (!find_on_path("gnuplot", gnuplot)) {
        *message = "--plot needs gnuplot, which is not on PATH (Debian: apt-get install gnuplot-nox)";
        return false;
    }
    return probe_pending_file(o.plot, "--plot", message);
}

plot_script best_plot_script(const plan_options& o, const plan_outcome& outcome,
                             const std::string& output, plot_format format)
{
    bool throughput = o.objective == OBJECTIVE_THROUGHPUT;
    std::set<int> ms, ks;
    std::map<std::pair<int, int>, const plan_point*> cells;
    for (const plan_point& p : outcome.candidates) {
        ms.insert(p.request_slots);
        ks.insert(p.data_slots);
        cells[{p.request_slots, p.data_slots}] = &p;
    }
    double wide = half_step(ms), high = half_step(ks);

    plot_script script;
    std::string values, edges;
    double low_value = INFINITY, high_value = -INFINITY;
    long undefined = 0, fail_count = 0;
    auto drawn = [throughput](double v) { return std::isfinite(v) && (throughput || v > 0); };
    for (const plan_point& p : outcome.candidates) {
        double v = objective_value(p, o.objective);
        if (drawn(v)) {
            low_value = std::min(low_value, v);
            high_value = std::max(high_value, v);
        } else {
            ++undefined;
        }
        if (!p.meets) ++fail_count;
        /* The edge towards the next candidate along m and along k, where meeting changes. */
        auto next_m = ms.upper_bound(p.request_slots);
        auto next_k = ks.upper_bound(p.data_slots);
        if (next_m != ms.end()) {
            auto other = cells.find({*next_m, p.data_slots});
            if (other != cells.end() && other->second->meets != p.meets)
                edges += gnuplot_number((p.request_slots + *next_m) / 2.0) + " " +
                         gnuplot_number(p.data_slots - high) + " 0 " + gnuplot_number(2 * high) + "\n";
        }
        if (next_k != ks.end()) {
            auto other = cells.find({p.request_slots, *next_k});
            if (other != cells.end() && other->second->meets != p.meets)
                edges += gnuplot_number(p.request_slots - wide) + " " +
                         gnuplot_number((p.data_slots + *next_k) / 2.0) + " " + gnuplot_number(2 * wide) + " 0\n";
        }
    }
    if (!(low_value <= high_value)) {
        low_value = 0;
        high_value = 1;
    }
    if (!throughput) {
        if (high_value <= low_value * (1 + 1e-9)) low_value /= 2, high_value *= 2;
    } else if (high_value - low_value <= 1e-9 * std::max(std::fabs(low_value), 1.0)) {
        double room = low_value != 0 ? 0.1 * std::fabs(low_value) : 1;
        low_value -= room;
        high_value += room;
    }
    for (const plan_point& p : outcome.candidates) {
        double v = objective_value(p, o.objective);
        if (!drawn(v)) continue;
        double f = throughput ? (v - low_value) / (high_value - low_value)
                              : std::log(v / low_value) / std::log(high_value / low_value);
        char colour[16];
        std::snprintf(colour, sizeof colour, " 0x%06X", palette_colour(f, p.meets ? 0 : WASH));
        values += std::to_string(p.request_slots) + " " + std::to_string(p.data_slots) + " " +
                  gnuplot_number(v) + colour + "\n";
    }
    const plan_point& a = outcome.answer;
    script.data = {values, edges,
                   std::to_string(a.request_slots) + " " + std::to_string(a.data_slots) + "\n"};

    std::vector<std::string> title = {
        "N = " + std::to_string(a.users) + " users \u00b7 " +
        (throughput ? "highest throughput" : "lowest mean delay") + " among " +
        std::to_string(outcome.candidates.size()) + " layouts that fit the " +
        readable_duration(o.timing.frame_length) + " frame"};
    if (!is_default_timing(o.timing))
        title.push_back("request slot " + readable_duration(o.timing.request_slot_time) +
                        " \u00b7 data slot " + readable_duration(o.timing.data_slot_time));
    std::string limits = constraint_text(o.limits);
    if (!limits.empty()) title.push_back("constraints: " + limits);
    std::vector<std::string> notes;
    notes.push_back("Circle: the answer, m = " + std::to_string(a.request_slots) + ", k = " +
                    std::to_string(a.data_slots) + ": " + readable(a.throughput, 5) +
                    " packets/s, mean delay " + readable(a.delay_mean * MS_PER_SECOND) + " ms.");
    if (fail_count > 0)
        notes.push_back("Washed out: the " + std::to_string(fail_count) +
                        " layouts that fail the constraints; black line: where they start to fail.");
    notes.push_back("Dashed: the frame budget, m \u00b7 " + duration_text(o.timing.request_slot_time) +
                    " + k \u00b7 " + duration_text(o.timing.data_slot_time) + " = " +
                    duration_text(o.timing.frame_length) + ".");
    if (undefined > 0)
        notes.push_back(std::to_string(undefined) + " layouts without a defined " +
                        (throughput ? "throughput" : "mean delay") + " left blank.");

    double width = LEFT_GAP + FRAME_WIDTH + RIGHT_GAP;
    double header = EDGE + static_cast<double>(title.size()) * LINE + TOP_GAP;
    double footer = static_cast<double>(notes.size()) * LINE + EDGE;
    double height = header + FRAME_HEIGHT + BOTTOM_GAP + footer;
    auto from_top = [height](double y) { return gnuplot_number(1 - y / height); };
    std::string& s = script.script;
    s = terminal_lines(format, {width, height, FONT}, output);
    s += "set termoption enhanced\n";
    s += text_labels(title, notes, width, height, LINE, EDGE);
    s += "set lmargin at screen " + gnuplot_number(LEFT_GAP / width) + "\nset rmargin at screen " +
         gnuplot_number((LEFT_GAP + FRAME_WIDTH) / width) + "\nset tmargin at screen " + from_top(header) +
         "\nset bmargin at screen " + from_top(header + FRAME_HEIGHT) + "\n";
    double x_low = *ms.begin() - wide, x_high = *ms.rbegin() + wide;
    double y_low = *ks.begin() - high, y_high = *ks.rbegin() + high;
    s += "set xrange [" + gnuplot_number(x_low) + ":" + gnuplot_number(x_high) + "]\nset yrange [" +
         gnuplot_number(y_low) + ":" + gnuplot_number(y_high) + "]\n";
    s += "set xlabel 'request slots per frame m' noenhanced\n"
         "set ylabel 'data slots per frame k' noenhanced\n"
         "set border 15 linewidth 0.8\nset tics out nomirror scale 0.6\nset xtics\nset ytics\n"
         "unset key\n" + palette_line();
    std::string unit = throughput ? "throughput (packets/s)" : "mean access delay (ms)";
    s += "set cblabel " + gnuplot_string(unit) + " noenhanced\n"
         "set colorbox user origin screen " + gnuplot_number((LEFT_GAP + FRAME_WIDTH + 12) / width) +
         ", screen " + from_top(header + FRAME_HEIGHT) + " size screen " + gnuplot_number(10 / width) +
         ", screen " + gnuplot_number(FRAME_HEIGHT / height) + "\n";
    if (!throughput) s += "set logscale cb\nset format cb '%g'\n";
    s += "set cbrange [" + gnuplot_number(low_value) + ":" + gnuplot_number(high_value) + "]\n";
    s += "set style textbox opaque fillcolor rgb '#ffffff' noborder\n";
    s += "set label 90 " +
         gnuplot_string("m = " + std::to_string(a.request_slots) + ", k = " +
                        std::to_string(a.data_slots)) +
         " at " + std::to_string(a.request_slots) + ", " + std::to_string(a.data_slots) +
         (a.request_slots > (*ms.begin() + *ms.rbegin()) / 2 ? " right offset -1.6, 1.2"
                                                             : " left offset 1.6, 1.2") +
         " boxed front noenhanced\n";
    std::string box = " using 1:2:(" + gnuplot_number(wide) + "):(" + gnuplot_number(high) + ")";
    std::string elements;
    auto add = [&elements](const std::string& e) { elements += (elements.empty() ? "" : ", \\\n     ") + e; };
    if (!values.empty()) {
        /* Dots under the cells, for gnuplot to draw the colour box of the palette. */
        add("data0 using 1:2:3 with dots linecolor palette");
        /* Each cell bordered in its own colour: no seams between neighbours. */
        add("data0" + box + ":4 with boxxyerror linecolor rgb variable fillstyle solid 1.0 border");
    }
    if (!edges.empty())
        add("data1 using 1:2:3:4 with vectors nohead linecolor rgb '#000000' linewidth 1.5");
    /* The frame budget in steps of the grid: F = m R + k D. */
    const delay_grid grid = make_delay_grid(o.timing);
    add("(" + std::to_string(grid.frame_units) + " - " + std::to_string(grid.request_slot_units) +
        " * x) / " + std::to_string(grid.data_slot_units) +
        ".0 with lines dashtype 2 linecolor rgb '#000000' linewidth 1.2");
    add("data2 using 1:2 with points pointtype 6 pointsize 2.2 linewidth 2.5 linecolor rgb '#ffffff'");
    add("data2 using 1:2 with points pointtype 6 pointsize 2.2 linewidth 1.2 linecolor rgb '#000000'");
    s += "set samples 400\nplot " + elements + "\nset output\n";
    return script;
}

bool draw_best_plot(const plan_options& o, const plan_outcome& outcome, const std::string& gnuplot,
                    pending_file* picture, std::string* message)
{
    bool ok = open_pending_file(o.plot, "--plot", picture, message) &&
              close_pending_file(picture, message);
    if (ok) {
        plot_script script = best_plot_script(o, outcome, picture->temporary, o.picture_format);
        ok = render_script(gnuplot, script, message);
    }
    if (!ok && !picture->temporary.empty()) discard_pending_file(picture);
    return ok;
}
