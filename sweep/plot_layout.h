/*
** The layout of a picture of sweep results, in points: how wide its texts
** are, the title and the notes wrapped into lines, the legend in rows or
** columns outside the panels, and from these the size of the picture (or,
** when the user set it, of the panels) and where each frame and the legend
** go.  The script is written from this layout; nothing here is gnuplot's.
*/
#ifndef RMAC_SWEEP_PLOT_LAYOUT_H
#define RMAC_SWEEP_PLOT_LAYOUT_H

#include <cstddef>
#include <string>
#include <vector>

#include "sweep/plot_axes.h"
#include "sweep/plot_figure.h"
#include "sweep/plot_options.h"

/*
** Sizes in points.  A panel's frame is square, its title above it; the gaps
** hold the tic labels and the x label; the header holds the title and the
** legend, the footer the notes.
*/
inline constexpr double FONT = 9;
inline constexpr double LINE = 1.4 * FONT;            /* height of a line of text */
inline constexpr double CHARACTER = 0.7 * FONT;       /* mean width of a character */
inline constexpr double PANEL = 160;                  /* width and height of a panel's frame */
inline constexpr double TIC_GAP = 1.5 * CHARACTER;    /* a y tic and the space beside its label */
inline constexpr double PANEL_GAP = 14;               /* a frame to the next panel's tic labels */
inline constexpr double LEFT_EDGE = 6;                /* the picture's left edge to the first tic labels */
inline constexpr double RIGHT_GAP = 14;               /* right of the last frame */
inline constexpr double PANEL_TITLE = 1.6 * LINE;     /* above a frame */
inline constexpr double BOTTOM_GAP = 3.3 * LINE;      /* below the frames: tic labels, x label */
inline constexpr double EDGE = 0.6 * LINE;            /* the picture's edge to the text */
inline constexpr double KEY_SAMPLE = 4.5 * CHARACTER; /* a legend entry's sample line and its gaps */
inline constexpr double KEY_LINE = 1.6 * FONT;        /* height of a row of the legend */
inline constexpr double KEY_SPACE = 0.5 * LINE;       /* above and below the legend */
inline constexpr double KEY_PADDING = 6 * CHARACTER;  /* what gnuplot adds to a legend entry beside its sample and text */

/* The characters of UTF-8 `text`: continuation bytes are no characters. */
std::size_t character_count(const std::string& text);

/* An entry of the legend: a curve's sample and its label. */
struct legend_entry {
    std::string style; /* the plot element's style, for a NaN sample */
    std::string title;
};

/* Where a picture's parts go, in points from its left and its top edge. */
struct page_layout {
    double width = 0;                /* of the picture */
    double height = 0;
    double panel_width = 0;          /* of each frame, at least a panel's smallest */
    double panel_height = 0;
    std::vector<double> lefts;       /* of the frames, one per panel */
    double header = 0;               /* the picture's top edge to the frames' top */
    std::vector<std::string> title;  /* its lines */
    std::vector<std::string> notes;  /* their lines */
    bool key_beside = false;         /* the legend right of the panels, its entries running down */
    std::size_t key_columns = 1;     /* of a legend above or below the panels */
    std::size_t key_rows = 0;        /* of a legend beside them */
    double key_left = 0;             /* the legend's box */
    double key_right = 0;
    double key_top = 0;
    double key_bottom = 0;
};

/*
** The layout of figure `f` with its y `axes` (one per panel) and legend
** `entries` (none for no legend) in `style`.  False with a message naming
** --size when the size the user set leaves the panels too small.
*/
bool lay_out_page(const plot_figure& f, const std::vector<y_axis>& axes,
                  const std::vector<legend_entry>& entries, const plot_style& style, page_layout* page,
                  std::string* message);

#endif
