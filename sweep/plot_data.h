/*
** The data file of a picture of sweep results, as gnuplot reads it: one
** block per curve (blocks apart by two blank lines, so that `index` picks
** them), rows sorted along the x axis.  Column 1 is x; then each panel, in
** the order of the style, has five columns (panel_column).  Values are
** already in the panel's unit and scale: intervals of ratios clipped to
** [0, 1], anything that cannot be drawn (undefined, or not positive on a log
** axis) written as NaN.
*/
#ifndef RMAC_SWEEP_PLOT_DATA_H
#define RMAC_SWEEP_PLOT_DATA_H

#include <cstddef>
#include <string>

#include "sweep/plot_figure.h"

/* A panel's columns, in their order. */
enum panel_column {
    COLUMN_FILLED, /* the simulated mean of unflagged rows */
    COLUMN_HOLLOW, /* the simulated mean of flagged rows */
    COLUMN_LOW,    /* the interval's low end */
    COLUMN_HIGH,   /* its high end */
    COLUMN_EXACT,  /* the exact value */
    PANEL_COLUMNS
};

/* The column, counted from 1 as gnuplot's `using` does, of `column` of panel `panel`. */
int data_column(std::size_t panel, panel_column column);

/* The data file of `f`. */
std::string data_text(const plot_figure& f);

/* How many rows of curve `c` have a defined value in `column` of panel `p`. */
int defined_values(const plot_curve& c, const panel_plan& p, panel_column column);

#endif
