/*
** A picture as gnuplot draws it: the script and the data files it reads,
** and the drawing of them by a gnuplot child.  Every picture of the tools is
** built as one of these first, so that it can be looked at (and kept beside
** the picture) before gnuplot runs.
*/
#ifndef RMAC_FIGURE_SCRIPT_H
#define RMAC_FIGURE_SCRIPT_H

#include <string>
#include <vector>

/* The gnuplot script of a picture and the data files it reads (data0, ...). */
struct plot_script {
    std::string script;
    std::vector<std::string> data; /* data[i] is the file the script calls data<i> */
};

/*
** Draws `script` with the gnuplot executable at `gnuplot` into the output
** the script names.  False with a message when its files cannot be written
** or gnuplot fails.
*/
bool render_script(const std::string& gnuplot, const plot_script& script, std::string* message);

#endif
