/*
** How rmacsweep and rmacplan end: their exit statuses (teletraffic's too),
** and the one line on standard error that says what went wrong.
*/
#ifndef RMAC_CLI_MESSAGES_H
#define RMAC_CLI_MESSAGES_H

#include <string>

/* Exit statuses. */
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_BAD_VALUE = 1; /* a bad option or argument value, a failed run or write */
inline constexpr int EXIT_MISUSE = 2;    /* unknown option or command, missing value or argument */

/* Writes "PROGRAM: MESSAGE" and a newline on standard error. */
void report(const char* program, const std::string& message);

/* Misuse: the message, then the short usage on standard error; returns EXIT_MISUSE. */
int report_misuse(const char* program, const std::string& message, const char* usage);

/*
** The answer to --help (`help`) or --version ("PROGRAM VERSION"), written on
** standard output; returns EXIT_OK, or EXIT_BAD_VALUE with the failure
** reported when the text did not reach standard output.
*/
int print_help(const char* program, const char* help);
int print_version(const char* program);

#endif
