/*
** The rmacsweep program as a function: options, run, merge, CSV and plot,
** with the messages and exit statuses the user sees.
*/
#ifndef RMAC_SWEEP_COMMAND_H
#define RMAC_SWEEP_COMMAND_H

#include <string>
#include <vector>

#include "cli/messages.h"
#include "sweep/options.h"
#include "point/runner.h"

/*
** Runs rmacsweep with its command-line words; returns the exit status.  A
** first word naming a subcommand (`merge`) runs that subcommand with the
** same words; anything else is a run.
*/
int sweep_command(int argc, const char* const* argv);

/*
** The words of --like: the provenance of its file, or of the sidecar named
** itself (which names its run still when the results are gone), as option
** words to be read before those given (w.given replace theirs); false with
** the message "--like: ...".
*/
bool like_words(const sweep_words& w, std::vector<std::string>* base, std::string* message);

/*
** The progress line: a bar and the points done, and the time left, weighed
** by the replications' expected cost rather than by points.  No carriage
** return.
*/
std::string progress_line(const sweep_progress& state);

#endif
