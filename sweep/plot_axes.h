/*
** The axes of a picture of sweep results: each panel's y axis (its range,
** tics and label format, on a linear or a log scale, from the values drawn
** or as the user gave it) and the x axis that all panels share.  The widths
** of the tic labels are worked out here too, since the layout makes room for
** them beside each frame.
*/
#ifndef RMAC_SWEEP_PLOT_AXES_H
#define RMAC_SWEEP_PLOT_AXES_H

#include <string>

#include "sweep/plot_figure.h"

/* A range whose span is at most this share of its size is flat to gnuplot (its tics fail). */
inline constexpr double FLAT_SHARE = 1e-9;

/* A panel's y axis: its gnuplot lines and the width of its widest tic label in characters. */
struct y_axis {
    std::string lines;
    double label_characters; /* > 0 */
};

/* The y axis of panel `p`: over the range the user gave, else around the values drawn. */
y_axis axis_of(const panel_plan& p);

/* The x axis the panels share: its gnuplot lines and the room beyond its end points. */
struct x_axis {
    std::string lines;
    double room; /* > 0: the span, in x units, between an end point and the frame */
};

/* The x axis of `f`'s points, with tics far enough apart for frames `panel_width` points wide. */
x_axis x_axis_of(const plot_figure& f, double panel_width);

#endif
