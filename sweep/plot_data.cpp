/*
** Writing a picture's data file.  On a log axis a bar that reaches 0 ends
** at the smallest positive double, at the bottom of the axis, rather than
** vanishing.
*/
#include "sweep/plot_data.h"

#include <cfloat>
#include <cmath>

#include "cli/gnuplot.h"

int data_column(std::size_t panel, panel_column column)
{
    return 2 + PANEL_COLUMNS * static_cast<int>(panel) + column;
}

std::string data_text(const plot_figure& f)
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

int defined_values(const plot_curve& c, const panel_plan& p, panel_column column)
{
    panel_plan plan = p; /* panel_row counts nothing into it here */
    int n = 0;
    for (const plot_row* r : c.rows) {
        panel_values v = panel_row(*r, &plan, false);
        const double y[PANEL_COLUMNS] = {v.filled, v.hollow, v.low, v.high, v.exact};
        if (!std::isnan(y[column])) ++n;
    }
    return n;
}
