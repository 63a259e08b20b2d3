/*
** The tools' failure line on standard error.
*/
#include "cli/messages.h"

#include <cstdio>

#include "cli/files.h"
#include "rmacsim/version.h"

namespace {

// Prints failure lines on standard error and the help and version answers on standard output. Both
// answers go through one helper, which reports a failed write and returns EXIT_BAD_VALUE, so lost
// output does not pass for success. Misuse shows its message before the usage text.
int print_answer(const char* program, const std::string& text)
{
    std::string message;
    if (write_standard_output(text, &message)) return EXIT_OK;
    report(program, message);
    return EXIT_BAD_VALUE;
}

} // namespace

void report(const char* program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

int report_misuse(const char* program, const std::string& message, const char* usage)
{
    report(program, message);
    std::fputs(usage, stderr);
    return EXIT_MISUSE;
}

int print_help(const char* program, const char* help)
{
    return print_answer(program, help);
}

int print_version(const char* program)
{
    return print_answer(program, std::string(program) + " " RMACSIM_VERSION "\n");
}
