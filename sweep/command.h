/*
** The rmacsweep program as a function: options, run, CSV and plot, with the
** messages and exit statuses the user sees.
*/
#ifndef RMAC_SWEEP_COMMAND_H
#define RMAC_SWEEP_COMMAND_H

#include <cstddef>
#include <string>

/* Exit statuses. */
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_BAD_VALUE = 1; /* a bad option value or a failed run */
inline constexpr int EXIT_MISUSE = 2;    /* unknown option, missing value or required option */

/* Runs rmacsweep with its command-line words; returns the exit status. */
int sweep_command(int argc, const char* const* argv);

/*
** The progress line for `done` of `total` points after `elapsed` seconds:
** a bar, the count and the estimated time left.  No carriage return.
*/
std::string progress_line(std::size_t done, std::size_t total, double elapsed);

#endif
