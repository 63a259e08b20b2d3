/*
** teletraffic: the toolbox's Erlang B and Engset formulas from the shell, one
** subcommand per question and its answer as one number on standard output.
** Every argument is checked here first, so the library's own parameter
** messages and exits are never the way out; sizes whose recurrences would
** take more than about a second are refused with the limit named.  An answer
** that cannot be written is a failure.  Arguments echoed in messages have
** their control characters escaped, so that each message stays one line.
*/
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/arguments.h"
#include "cli/messages.h"
#include "rmacsim/tool.h"
#include "rmacsim/version.h"
#include "cli/text.h"

namespace {

/*
** Erlang B, Engset and the server search take one step of a recurrence per
** server (about 10 ns each, a division in a dependent chain), so ten million
** servers answer in about 0.1 s.  erlang-b-servers needs a few more servers
** than the traffic; the traffic bounds them.  erlang-b-traffic needs only
** about the square root of the servers' count in steps and takes every int.
*/
constexpr int MAX_SERVERS = 10000000;
constexpr double MAX_SEARCH_TRAFFIC = 1e7;

const char USAGE[] =
    "Usage: teletraffic COMMAND ARGUMENTS\n"
    "  erlang-b A c           Erlang B blocking of c servers offered A Erlangs\n"
    "  engset a S c           Engset blocking of c servers and S sources, each offering\n"
    "                         a Erlangs while idle\n"
    "  erlang-b-traffic c B   offered traffic that gives Erlang B blocking B on c servers\n"
    "  erlang-b-servers A B   fewest servers that hold A Erlangs to a blocking of at most B\n"
    "  -h, --help             this text\n"
    "  --version              the name and version\n"
    "Each command prints one number.  Examples:\n"
    "  teletraffic erlang-b 10 15\n"
    "  teletraffic engset 0.1 20 5\n"
    "  teletraffic erlang-b-traffic 30 0.01\n"
    "  teletraffic erlang-b-servers 20 0.01\n";

/* One command-line word with the name and meaning it has in the messages. */
struct argument {
    const char* name;    /* the letter the usage text gives it */
    const char* meaning; /* a few words for the message */
    const char* text;    /* the word as given */
};

/* Whether `condition` holds; if not, the one-line message about `a`. */
bool require(const argument& a, bool condition, const char* problem)
{
    if (!condition)
        std::fprintf(stderr, "teletraffic: %s (%s): %s: '%s'\n", a.name, a.meaning, problem,
                     escape_for_message(a.text).c_str());
    return condition;
}

/* Whether a conversion of `text` that stopped at `end` took the whole word,
   which must not start with white space either. */
bool whole_word(const char* text, const char* end)
{
    return end != text && *end == '\0' && !std::isspace(static_cast<unsigned char>(text[0]));
}

/* A finite real >= 0, the whole word parsed; else a message and false. */
bool read_real(const argument& a, double* out)
{
    char* end = nullptr;
    double value = std::strtod(a.text, &end);
    if (!require(a, whole_word(a.text, end) && !std::isnan(value), "not a number") ||
        !require(a, !std::isinf(value), "not finite") || !require(a, value >= 0, "negative"))
        return false;
    *out = value;
    return true;
}

/* An int >= 0 in decimal, the whole word parsed; else a message and false. */
bool read_count(const argument& a, int* out)
{
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(a.text, &end, 10);
    if (!require(a, whole_word(a.text, end), "not an integer") ||
        !require(a, errno != ERANGE && value <= INT_MAX && value >= INT_MIN, "out of range") ||
        !require(a, value >= 0, "negative"))
        return false;
    *out = static_cast<int>(value);
    return true;
}

int erlang_b(char** words)
{
    argument traffic{"A", "offered traffic", words[0]}, servers{"c", "servers", words[1]};
    double A = 0;
    int c = 0;
    if (!read_real(traffic, &A) || !read_count(servers, &c) ||
        !require(servers, c <= MAX_SERVERS, "above 10000000, the most answered within a second"))
        return EXIT_BAD_VALUE;
    std::printf("%.10g\n", Erlang_B(A, c));
    return EXIT_OK;
}

int engset(char** words)
{
    argument traffic{"a", "traffic per idle source", words[0]},
        sources{"S", "sources", words[1]}, servers{"c", "servers", words[2]};
    double a = 0;
    int S = 0, c = 0;
    /* The recurrence stops at the smaller of S and c. */
    if (!read_real(traffic, &a) || !read_count(sources, &S) || !read_count(servers, &c) ||
        !require(servers, c <= MAX_SERVERS || S <= MAX_SERVERS,
                 "above 10000000 with S above it too, more than answered within a second"))
        return EXIT_BAD_VALUE;
    std::printf("%.10g\n", Engset_blocking(a, S, c));
    return EXIT_OK;
}

int erlang_b_traffic(char** words)
{
    argument servers{"c", "servers", words[0]}, blocking{"B", "blocking", words[1]};
    int c = 0;
    double B = 0;
    if (!read_count(servers, &c) || !read_real(blocking, &B) ||
        !require(servers, c >= 1, "must be at least 1") || !require(blocking, B < 1, "must be below 1"))
        return EXIT_BAD_VALUE;
    std::printf("%.10g\n", Erlang_B_traffic(c, B));
    return EXIT_OK;
}

int erlang_b_servers(char** words)
{
    argument traffic{"A", "offered traffic", words[0]}, blocking{"B", "blocking target", words[1]};
    double A = 0, B = 0;
    if (!read_real(traffic, &A) || !read_real(blocking, &B) ||
        !require(traffic, A <= MAX_SEARCH_TRAFFIC, "above 1e7, the most answered within a second") ||
        !require(blocking, B > 0 && B <= 1, "must be above 0 and at most 1"))
        return EXIT_BAD_VALUE;
    std::printf("%d\n", inverse_Erlang_B(A, B));
    return EXIT_OK;
}

/* A subcommand: its word, how many arguments follow it, what runs it. */
struct command {
    const char* name;
    int arguments;
    int (*run)(char** words);
};

constexpr command COMMANDS[] = {
    {"erlang-b", 2, erlang_b},
    {"engset", 3, engset},
    {"erlang-b-traffic", 2, erlang_b_traffic},
    {"erlang-b-servers", 2, erlang_b_servers},
};

/*
** Standard output flushed and its descriptor closed; a write that failed on
** the way (a full disk, no descriptor, a reader gone with SIGPIPE ignored)
** turns `status` into EXIT_BAD_VALUE with a message.
*/
int finish_output(int status)
{
    int error = errno; /* from a write that failed while printing, if one did */
    if (std::ferror(stdout) == 0) {
        if (std::fflush(stdout) == 0 && close(STDOUT_FILENO) == 0) return status;
        error = errno;
    }
    std::fprintf(stderr, "teletraffic: cannot write to standard output%s%s\n", error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
    return EXIT_BAD_VALUE;
}

} // namespace

int main(int argc, char** argv)
{
    errno = 0;
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return finish_output(EXIT_OK);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("teletraffic " RMACSIM_VERSION "\n", stdout);
        return finish_output(EXIT_OK);
    }
    if (argc >= 2) {
        const command* found = nullptr;
        for (const command& cmd : COMMANDS)
            if (std::strcmp(argv[1], cmd.name) == 0) found = &cmd;
        if (found == nullptr)
            std::fprintf(stderr, "teletraffic: unknown command '%s'\n",
                         escape_for_message(argv[1]).c_str());
        else if (argc - 2 != found->arguments)
            std::fprintf(stderr, "teletraffic: %s takes %d arguments\n", found->name, found->arguments);
        else
            return finish_output(found->run(argv + 2));
    }
    std::fputs(USAGE, stderr);
    return EXIT_MISUSE;
}
