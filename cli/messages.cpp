/*
** The tools' failure line on standard error.
*/
#include "cli/messages.h"

#include <cstdio>

void report(const char* program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}
