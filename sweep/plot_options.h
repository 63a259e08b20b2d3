/*
** What a user chooses about a picture of sweep results, and the reading of
** the options that choose it (--metrics, --log-y, --x, the filters,
** --y-range, --size, --legend, --keep-script).  rmacsweep reads them while
** simulating and in `rmacsweep plot`; the words are found by each command's
** own reader, their values checked here.
*/
#ifndef RMAC_SWEEP_PLOT_OPTIONS_H
#define RMAC_SWEEP_PLOT_OPTIONS_H

#include <string>
#include <vector>

#include "point/grid.h"

/* What a panel shows. */
enum plot_metric { METRIC_LOSS = 0, METRIC_UTILIZATION = 1, METRIC_DELAY = 2 };
inline constexpr int METRIC_COUNT = 3;

/* How a metric is named and drawn. */
struct metric_info {
    const char* name;  /* as --metrics writes it */
    const char* label; /* the panel's title and y axis */
    bool ratio;        /* a share in [0, 1] */
};

/* Indexed by plot_metric. */
inline constexpr metric_info METRICS[METRIC_COUNT] = {
    {"loss", "loss ratio", true},
    {"utilization", "utilization", true},
    {"delay", "mean access delay", false},
};

/* Where the legend goes: outside the panels' frames, or nowhere. */
enum legend_place { LEGEND_ABOVE, LEGEND_RIGHT, LEGEND_BELOW, LEGEND_NONE };

/* A y range a panel is given: [low, high] in the unit of the CSV (seconds for the delay). */
struct y_limits {
    bool given; /* false: the range is chosen from the values */
    double low; /* < high; > 0 on a log axis */
    double high;
};

/* Everything a user chooses about a picture. */
struct plot_style {
    std::vector<plot_metric> metrics; /* the panels, left to right: 1 to 3, none twice */
    bool log_y[METRIC_COUNT];         /* indexed by plot_metric: a log y axis */
    int x;                            /* a grid_axis, or -1: the axis with the most values, users first */
    std::vector<int> only[GRID_AXES]; /* indexed by grid_axis: the values drawn; empty for all */
    y_limits y[METRIC_COUNT];         /* indexed by plot_metric */
    double width;                     /* of the picture in points; 0 for the width the panels take */
    double height;                    /* in points; 0 for the height the panels take */
    legend_place legend;
    bool keep_script;                 /* keep the gnuplot script and its data beside the picture */
};

/* All three panels in the order loss, utilization, delay, linear scales, the picture's own size. */
plot_style default_plot_style();

/* The words of the picture's options as given, each null when absent. */
struct plot_option_words {
    const char* x = nullptr;            /* --x */
    const char* metrics = nullptr;      /* --metrics */
    const char* log_y = nullptr;        /* --log-y */
    const char* only[GRID_AXES] = {};   /* --plot-users, --plot-request-slots, --plot-data-slots */
    const char* y_range = nullptr;      /* --y-range */
    const char* size = nullptr;         /* --size */
    const char* legend = nullptr;       /* --legend */
    bool keep_script = false;           /* --keep-script */
};

/* The option of an axis' filter ("--plot-users"), for messages and help. */
const char* plot_filter_option(grid_axis axis);

/*
** Reads the picture's options.  --metrics and --log-y take comma-separated
** metric names (loss, utilization, delay), a --log-y metric among the panels;
** --x an axis name (users, request-slots, data-slots); the filters value
** lists as --users takes them; --y-range METRIC=LOW:HIGH,... for panels
** among those drawn; --size WIDTHxHEIGHT in points, or with a unit pt, in or
** cm; --legend above, right, below or none.  False with a one-line message
** naming the option on a bad value.
*/
bool parse_plot_options(const plot_option_words& words, plot_style* style, std::string* message);

/* parse_plot_options with only --metrics and --log-y, either null when not given. */
bool parse_plot_style(const char* metrics, const char* log_y, plot_style* style,
                      std::string* message);

/* The name of the first picture option given ("--metrics"), or null for none: each needs a picture. */
const char* first_plot_option(const plot_option_words& words);

#endif
