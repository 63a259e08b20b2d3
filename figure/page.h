/*
** The page of a picture around its plots: gnuplot's terminal at the
** picture's size, the lines of the title and of the notes as labels, and
** the way their texts write a time of the physical layer.  Both tools'
** pictures set their page this way, so that they look alike.
*/
#ifndef RMAC_FIGURE_PAGE_H
#define RMAC_FIGURE_PAGE_H

#include <string>
#include <vector>

#include "cli/gnuplot.h"

/*
** The size of a picture in points (1/72 inch) and its font size in points.
** PNG and SVG get two pixels per point, so that a picture shown at half its
** pixel size is sharp on a fine screen.
*/
struct picture_size {
    double width;  /* > 0 */
    double height; /* > 0 */
    double font;   /* > 0 */
};

/*
** The "set terminal" and "set output" lines for `format` at `size`, white
** background, text as written (no markup), UTF-8.
*/
std::string terminal_lines(plot_format format, const picture_size& size,
                           const std::string& output);

/*
** The labels of a picture's text: the `title` lines centred from the top,
** the `notes` left-aligned above the bottom, each `line` points high, `edge`
** points from the picture's edge (the notes' block is notes · line + edge
** high), on a picture `width` by `height` points.  Labels are numbered from
** 1; unset them after the first plot draws them.
*/
std::string text_labels(const std::vector<std::string>& title, const std::vector<std::string>& notes,
                        double width, double height, double line, double edge);

/*
** A time of the physical layer (seconds, > 0) in the unit that keeps it
** short, with six significant digits: "1 ms", "2.4 \u00b5s", "2 s".
*/
std::string duration_text(double seconds);

#endif
