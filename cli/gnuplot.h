/*
** gnuplot as a child process: the picture formats, safe strings for its
** scripts, and a runner that hands it a script and data files in a private
** temporary directory.  gnuplot is started without a shell, so no argument
** is ever read by one.
*/
#ifndef RMAC_CLI_GNUPLOT_H
#define RMAC_CLI_GNUPLOT_H

#include <string>
#include <vector>

/* The picture formats, chosen by the suffix of the file name. */
enum plot_format { PLOT_PNG, PLOT_SVG, PLOT_PDF };

/*
** Checks a picture file name for `option` ("--plot"): it ends in .png, .svg
** or .pdf (any case) and holds no quote, backquote or line break.  Stores the
** format on success.
*/
bool check_plot_name(const std::string& name, const char* option, plot_format* format,
                     std::string* message);

/* Whether `a` and `b` both exist and are one file (also through links). */
bool same_existing_file(const std::string& a, const std::string& b);

/* The full path of an executable `program` on PATH; false when there is none. */
bool find_on_path(const char* program, std::string* path);

/*
** `text` as a gnuplot string literal: single-quoted, a quote inside doubled,
** so that gnuplot reads every other character as itself.  `text` holds no
** line break.
*/
std::string gnuplot_string(const std::string& text);

/* A number for a script or a data file: all 17 digits, NaN for an undefined value. */
std::string gnuplot_number(double x);

/* A file name as a gnuplot string that gnuplot never reads as a pipe ("|command"). */
std::string gnuplot_path(const std::string& path);

/*
** Runs gnuplot at `gnuplot` on `script`.  Each text of `data` is written to
** a file in a private temporary directory; the script sees the file names as
** the string variables data0, data1, ... (defined ahead of it).  The directory
** is removed afterwards.  gnuplot's output goes to standard error.  False
** with a message when the files cannot be written, gnuplot cannot run or it
** fails.
*/
bool run_gnuplot(const std::string& gnuplot, const std::string& script,
                 const std::vector<std::string>& data, std::string* message);

#endif
