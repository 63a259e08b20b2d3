/*
** Plots of a sweep, drawn by gnuplot run as a child process.
**
** The picture has three panels (loss ratio, utilization, mean access delay)
** against the plot axis of the grid: simulation means with their interval
** bars and the exact values as lines, one pair per combination of the other
** parameters.  gnuplot gets a generated script and data file in a private
** temporary directory; it is started without a shell, and every file name in
** the script is single-quoted after names with quotes or line breaks have
** been refused, so no file name can become a command.
*/
#ifndef RMAC_SWEEP_PLOT_H
#define RMAC_SWEEP_PLOT_H

#include <string>
#include <vector>

#include "grid.h"
#include "runner.h"

enum plot_format { PLOT_PNG, PLOT_SVG };

/*
** Checks a --plot file name: it ends in .png or .svg (any case) and holds no
** quote or line-break character.  Stores the format on success.
*/
bool check_plot_name(const std::string& name, plot_format* format, std::string* message);

/* The full path of an executable `program` on PATH; false when there is none. */
bool find_on_path(const char* program, std::string* path);

/*
** Draws `results` (points of `grid`, in grid order) into `output` with the
** gnuplot executable at `gnuplot`.  `title` heads the picture; it must be free
** of quotes and line breaks too.  False with a message when gnuplot cannot
** run or fails.
*/
bool render_plot(const std::vector<point_result>& results, const sweep_grid& grid,
                 const std::string& title, const std::string& output, plot_format format,
                 const std::string& gnuplot, std::string* message);

#endif
