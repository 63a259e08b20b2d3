/*
** Pictures of sweep results, drawn by gnuplot.
**
** A picture has one panel per chosen metric (loss ratio, utilization, mean
** access delay), side by side, against the swept parameter with the most
** values.  Every combination of the other parameters that vary is a curve
** with its own colour: simulated means with their interval bars as marks,
** the exact values as a line of the same colour.  The title names what was
** held fixed (the frame and slot times only when they are not the
** default ones), one legend serves all panels, and a line under the panels
** explains hollow (flagged) marks and values that could not be drawn.
**
** The parts, each in its own file: the options (plot_options.h), what the
** figure shows (plot_figure.h), its axes (plot_axes.h), its layout
** (plot_layout.h), its data file (plot_data.h); plot.cpp writes the script
** from them.
*/
#ifndef RMAC_SWEEP_PLOT_H
#define RMAC_SWEEP_PLOT_H

#include <string>
#include <vector>

#include "rmacsim/exact_model.h"
#include "cli/gnuplot.h"
#include "figure/script.h"
#include "point/grid.h"
#include "point/runner.h"
#include "sweep/plot_options.h"

/* One row of results, as the CSV holds it. */
struct plot_row {
    sweep_point point;
    double seed;            /* the seed of replication 0; NaN when not recorded */
    double transient_time;  /* seconds; NaN when not recorded */
    double simulation_time; /* seconds; NaN when not recorded */
    int replications;       /* >= 0; 0 when only the exact values were computed */
    std::string flags;      /* ';'-separated doubts about the row; empty for none */
    interval loss_ratio;    /* NaN where undefined or not simulated */
    interval utilization;
    interval mean_delay; /* seconds */
    exact_result exact;  /* NaN where undefined or not computed */
    frame_timing timing; /* the frame and slot times of its run */
};

/*
** The script that draws `rows` in `style` into `output` as `format`.  False
** with a message when there is nothing to draw or two rows are the same
** point of the same run.
*/
bool plot_script_text(const std::vector<plot_row>& rows, const plot_style& style,
                      const std::string& output, plot_format format, plot_script* script,
                      std::string* message);

/*
** Draws `rows` into `output` with the gnuplot executable at `gnuplot`.
** False with a message when there is nothing to draw or gnuplot fails.
*/
bool render_plot(const std::vector<plot_row>& rows, const plot_style& style,
                 const std::string& output, plot_format format, const std::string& gnuplot,
                 std::string* message);

#endif
