/*
** What a picture of sweep results shows, decided from its rows before any
** of it is laid out: the rows its filters keep, the x axis, the curves (the
** rows that share every varying field but x), the panels with their units
** and value ranges, the title (what was held fixed) and the notes (what
** hollow marks and lines mean, what could not be drawn).  Internal to the
** picture's code.
*/
#ifndef RMAC_SWEEP_PLOT_FIGURE_H
#define RMAC_SWEEP_PLOT_FIGURE_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "point/grid.h"
#include "sweep/plot.h"
#include "sweep/plot_options.h"

/* Indexed by grid_axis: the x axis' label. */
inline constexpr const char* AXIS_LABEL[GRID_AXES] = {
    "number of users N", "request slots per frame m", "data slots per frame k"};

/* The finite values seen: empty until one is added. */
struct value_range {
    double low = INFINITY;
    double high = -INFINITY;
    bool empty() const { return low > high; }
    void add(double x)
    {
        if (std::isfinite(x)) low = std::min(low, x), high = std::max(high, x);
    }
};

/* The rows that share every varying field but x. */
struct plot_curve {
    std::string label;                 /* the varying fields' values; empty when none vary */
    std::vector<const plot_row*> rows; /* sorted along x */
};

/* A panel's values of one row, in the panel's unit and scale; NaN for what is not drawn. */
struct panel_values {
    double filled; /* the simulated mean of an unflagged row */
    double hollow; /* the simulated mean of a flagged row */
    double low;    /* the interval's ends, clipped to [0, 1] for a ratio */
    double high;
    double exact;
};

/* A panel's drawing: the unit, the range and what could not be drawn. */
struct panel_plan {
    plot_metric metric;
    bool log;
    double unit;             /* values are multiplied by it */
    std::string unit_name;   /* "ms", "s" or empty */
    value_range values;      /* of everything drawn */
    value_range simulated;   /* of the simulated means and interval ends drawn */
    y_limits given;          /* a range the user set, in the panel's unit */
    long undefined = 0;      /* means and exact values that are undefined */
    long not_positive = 0;   /* means and exact values left off a log axis */
};

/* A picture's content, in the order it is drawn. */
struct plot_figure {
    grid_axis x;
    std::vector<plot_curve> curves;  /* at least one, each with at least one row */
    std::vector<std::string> title;  /* the parts of the title, to be joined and wrapped */
    std::vector<panel_plan> panels;  /* in the order of the style's metrics */
    std::vector<std::string> notes;  /* sentences under the panels, to be wrapped */
    bool simulated = false;          /* some row has simulated values */
};

/*
** A panel's values of row `r`.  With `count`, what cannot be drawn
** (undefined, or not positive on a log axis) is counted into `p`.
*/
panel_values panel_row(const plot_row& r, panel_plan* p, bool count);

/* A panel's title: the metric and its unit. */
std::string panel_title(const panel_plan& p);

/*
** The rows the picture's filters keep.  A row of exact values only adds
** nothing to another row of the same point, simulated or exact only, from a
** run with other settings: the exact values are the same, and the first row
** stands for them.  (The same point twice from one run stays, to be refused.)
*/
std::vector<plot_row> filtered_rows(const std::vector<plot_row>& rows, const plot_style& style);

/*
** The figure of `rows` in `style`.  False with a message when there are no
** rows or two rows are the same point of the same run.
*/
bool build_figure(const std::vector<plot_row>& rows, const plot_style& style, plot_figure* f,
                  std::string* message);

#endif
