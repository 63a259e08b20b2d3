/*
** Numbers and texts as every tool's messages show them: the default
** floating-point text, and a user's text made safe to echo on one line.
*/
#ifndef RMAC_CLI_TEXT_H
#define RMAC_CLI_TEXT_H

#include <string>
#include <string_view>

/* The default floating-point text of a stream ("%g"): how every time is shown. */
std::string format_default(double x);

/*
** `text` made safe to echo inside a one-line message: a backslash becomes
** "\\", a tab, line feed or carriage return "\t", "\n", "\r", and every
** other byte that a terminal or a log reader could take as a control or a line
** break "\xHH" (lower-case hex): the C0 controls, DEL, a C1 control or a
** line or paragraph separator in UTF-8, and each byte that is not part of
** well-formed UTF-8.  Printable ASCII and well-formed UTF-8 pass unchanged,
** so the result is the text itself whenever it was plain.
*/
std::string escape_for_message(std::string_view text);

/* `text` in single quotes, control characters escaped: safe to echo in a one-line message. */
std::string quoted(const std::string& text);

#endif
