/*
** The script of a picture of sweep results, put together from its parts
** (the figure, its axes, its layout and its data file), and its drawing.
**
** The script draws a multiplot: first a frameless plot that holds the title,
** the notes and the legend (samples of NaN, so that nothing but the legend
** shows), then each panel in its frame.  gnuplot warns on plot elements
** without a single point, so elements without a defined value are left out.
*/
#include "sweep/plot.h"

#include <cassert>

#include "figure/page.h"
#include "sweep/plot_axes.h"
#include "sweep/plot_data.h"
#include "sweep/plot_figure.h"
#include "sweep/plot_layout.h"

namespace {

/* Okabe and Ito's colours that stay apart for colour-blind readers, without the yellow that fades on white. */
const char* const CURVE_COLOURS[] = {"#0072B2", "#D55E00", "#009E73",
                                     "#CC79A7", "#E69F00", "#56B4E9"};
constexpr int COLOUR_COUNT = 6;

/* gnuplot point types, filled and hollow, taken in turn once the colours run out. */
const int FILLED_MARKS[] = {7, 5, 9, 13, 11, 15};
const int HOLLOW_MARKS[] = {6, 4, 8, 12, 10, 14};
constexpr int MARK_COUNT = 6;

std::string colour(std::size_t curve) { return CURVE_COLOURS[curve % COLOUR_COUNT]; }
int filled_mark(std::size_t curve) { return FILLED_MARKS[curve / COLOUR_COUNT % MARK_COUNT]; }
int hollow_mark(std::size_t curve) { return HOLLOW_MARKS[curve / COLOUR_COUNT % MARK_COUNT]; }
/* Solid lines for the first round of colours, dashes after. */
int dash(std::size_t curve) { return 1 + static_cast<int>(curve / COLOUR_COUNT % 5); }

/* One entry per curve; none when there is a single curve, which the title describes. */
std::vector<legend_entry> legend(const plot_figure& f)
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
std::string panel_text(const plot_figure& f, std::size_t index, const y_axis& axis, double room)
{
    const panel_plan& p = f.panels[index];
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
        bars += std::to_string(data_column(index, COLUMN_LOW)) + ":" +
                std::to_string(data_column(index, COLUMN_HIGH));
        if (defined_values(f.curves[i], p, COLUMN_FILLED) > 0)
            add(source + std::to_string(data_column(index, COLUMN_FILLED)) + bars + " with yerrorbars" +
                look + " pointtype " + std::to_string(filled_mark(i)) + " notitle");
        if (defined_values(f.curves[i], p, COLUMN_HOLLOW) > 0)
            add(source + std::to_string(data_column(index, COLUMN_HOLLOW)) + bars + " with yerrorbars" +
                look + " pointtype " + std::to_string(hollow_mark(i)) + " notitle");
        int exact = defined_values(f.curves[i], p, COLUMN_EXACT);
        if (exact > 1)
            add(source + std::to_string(data_column(index, COLUMN_EXACT)) + " with lines" + look +
                " linewidth 1.5" + " dashtype " + std::to_string(dash(i)) + " notitle");
        else if (exact == 1) /* a line of one value: a short level stroke across it */
            add(file + " using ($1-" + gnuplot_number(room) + "):" +
                std::to_string(data_column(index, COLUMN_EXACT)) + ":(" + gnuplot_number(2 * room) +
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
    plot_figure f;
    if (!build_figure(rows, style, &f, message)) return false;
    std::vector<y_axis> axes;
    for (const panel_plan& p : f.panels) axes.push_back(axis_of(p));
    std::vector<legend_entry> entries = legend(f);
    if (style.legend == LEGEND_NONE) entries.clear();
    page_layout page;
    if (!lay_out_page(f, axes, entries, style, &page, message)) return false;
    double width = page.width, height = page.height;
    auto from_top = [height](double y) { return gnuplot_number(1 - y / height); };
    auto across_at = [width](double x) { return gnuplot_number(x / width); };

    std::string& s = script->script;
    s = terminal_lines(format, {width, height, FONT}, output);
    s += "set termoption enhanced\nset multiplot\n";
    /* First the legend with the title and the notes, in a frameless plot outside the panels. */
    s += text_labels(page.title, page.notes, width, height, LINE, EDGE);
    s += "set lmargin at screen " + across_at(page.key_left) + "\nset rmargin at screen " +
         across_at(page.key_right) + "\nset tmargin at screen " + from_top(page.key_top) +
         "\nset bmargin at screen " + from_top(page.key_bottom) + "\n";
    s += "unset border\nunset tics\nset xrange [0:1]\nset yrange [0:1]\n";
    /* Beside the panels the entries run down in columns, above or below them across in rows. */
    s += page.key_beside
             ? "set key inside left top vertical reverse Left noenhanced samplen 2.5 spacing 1 width 1 "
               "maxrows " + std::to_string(page.key_rows) + "\n"
             : "set key inside center center horizontal reverse Left noenhanced samplen 2.5 spacing 1 "
               "width 1 maxcols " + std::to_string(page.key_columns) + "\n";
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
    x_axis x = x_axis_of(f, page.panel_width);
    s += x.lines;
    s += "set tmargin at screen " + from_top(page.header) + "\nset bmargin at screen " +
         from_top(page.header + page.panel_height) + "\n";
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        s += "set lmargin at screen " + across_at(page.lefts[i]) + "\nset rmargin at screen " +
             across_at(page.lefts[i] + page.panel_width) + "\n";
        s += panel_text(f, i, axes[i], x.room / 2);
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
           render_script(gnuplot, script, message);
}
