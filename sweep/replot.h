/*
** `rmacsweep plot`: draws saved results without simulating.
*/
#ifndef RMAC_SWEEP_REPLOT_H
#define RMAC_SWEEP_REPLOT_H

/*
** Runs `rmacsweep plot` with its words, argv[0] being "plot"; returns the
** exit status (rmacsweep's: 0, 1 for a bad value or a failed run, 2 for
** misuse).
*/
int plot_command(int argc, const char* const* argv);

/* The short usage shown after misuse. */
extern const char* const PLOT_USAGE_TEXT;

/* The full `rmacsweep plot --help` text. */
extern const char* const PLOT_HELP_TEXT;

#endif
