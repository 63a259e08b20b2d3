/*
** The picture of `rmacplan best`: a heat map of the objective over the
** candidate layouts (m, k), with the frame budget, the edge where the
** constraints start to fail, and the answer marked.  Drawn by gnuplot; its
** page (terminal, title, notes) is set as every tool's picture's is.
*/
#ifndef RMAC_PLAN_PLOT_H
#define RMAC_PLAN_PLOT_H

#include <string>

#include "cli/files.h"
#include "cli/gnuplot.h"
#include "figure/script.h"
#include "plan/plan_options.h"
#include "plan/plan_search.h"

/*
** Checks before the search that the picture of `o` can be drawn: gnuplot on
** PATH (its path stored) and the destination writable.  True at once when
** no picture is asked for.
*/
bool prepare_best_plot(const plan_options& o, std::string* gnuplot, std::string* message);

/*
** The script that draws the candidates and the answer of `outcome` (a found
** answer of `best` for `o`) into `output` as `format`.
*/
plot_script best_plot_script(const plan_options& o, const plan_outcome& outcome,
                             const std::string& output, plot_format format);

/*
** Draws the picture of `o` for `outcome` into `picture`, a pending file for
** its destination that the caller commits (or discards) once the rest of the
** run's output is ready too.  False with a message when gnuplot fails or the
** file cannot be written; `picture` is then discarded and any existing file
** is left as it was.
*/
bool draw_best_plot(const plan_options& o, const plan_outcome& outcome, const std::string& gnuplot,
                    pending_file* picture, std::string* message);

#endif
