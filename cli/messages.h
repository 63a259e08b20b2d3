/*
** How rmacsweep and rmacplan end: their exit statuses, and the one line on
** standard error that says what went wrong.
*/
#ifndef RMAC_CLI_MESSAGES_H
#define RMAC_CLI_MESSAGES_H

#include <string>

/* Exit statuses. */
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_BAD_VALUE = 1; /* a bad option value or a failed run */
inline constexpr int EXIT_MISUSE = 2;    /* unknown option, missing value or required option */

/* Writes "PROGRAM: MESSAGE" and a newline on standard error. */
void report(const char* program, const std::string& message);

#endif
