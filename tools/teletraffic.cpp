/*
** teletraffic: the toolbox's Erlang B and Engset formulas from the shell, one
** subcommand per question and its answer as one number on standard output.
** Every argument is checked here first, so the library's own parameter
** messages and exits are never the way out.
*/
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rmacsim/tool.h"
#include "rmacsim/version.h"

namespace {

constexpr int EXIT_BAD_ARGUMENT = 1; /* a value out of its domain or not a number */
constexpr int EXIT_MISUSE = 2;       /* unknown subcommand or wrong argument count */

/* erlang-b-servers counts up one server at a time and answers in an int; the
   count it needs exceeds the traffic, so the traffic stays far below INT_MAX. */
constexpr double MAX_SEARCH_TRAFFIC = 1e9;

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
        std::fprintf(stderr, "teletraffic: %s (%s): %s: '%s'\n", a.name, a.meaning, problem, a.text);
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
    if (!read_real(traffic, &A) || !read_count(servers, &c)) return EXIT_BAD_ARGUMENT;
    std::printf("%.10g\n", Erlang_B(A, c));
    return 0;
}

int engset(char** words)
{
    argument traffic{"a", "traffic per idle source", words[0]},
        sources{"S", "sources", words[1]}, servers{"c", "servers", words[2]};
    double a = 0;
    int S = 0, c = 0;
    if (!read_real(traffic, &a) || !read_count(sources, &S) || !read_count(servers, &c))
        return EXIT_BAD_ARGUMENT;
    std::printf("%.10g\n", Engset_blocking(a, S, c));
    return 0;
}

int erlang_b_traffic(char** words)
{
    argument servers{"c", "servers", words[0]}, blocking{"B", "blocking", words[1]};
    int c = 0;
    double B = 0;
    if (!read_count(servers, &c) || !read_real(blocking, &B) ||
        !require(servers, c >= 1, "must be at least 1") || !require(blocking, B < 1, "must be below 1"))
        return EXIT_BAD_ARGUMENT;
    std::printf("%.10g\n", Erlang_B_traffic(c, B));
    return 0;
}

int erlang_b_servers(char** words)
{
    argument traffic{"A", "offered traffic", words[0]}, blocking{"B", "blocking target", words[1]};
    double A = 0, B = 0;
    if (!read_real(traffic, &A) || !read_real(blocking, &B) ||
        !require(traffic, A <= MAX_SEARCH_TRAFFIC, "above 1e9") ||
        !require(blocking, B > 0 && B <= 1, "must be above 0 and at most 1"))
        return EXIT_BAD_ARGUMENT;
    std::printf("%d\n", inverse_Erlang_B(A, B));
    return 0;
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

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return std::fflush(stdout) == 0 ? 0 : EXIT_BAD_ARGUMENT;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("teletraffic " RMACSIM_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : EXIT_BAD_ARGUMENT;
    }
    if (argc >= 2) {
        const command* found = nullptr;
        for (const command& cmd : COMMANDS)
            if (std::strcmp(argv[1], cmd.name) == 0) found = &cmd;
        if (found == nullptr)
            std::fprintf(stderr, "teletraffic: unknown command '%s'\n", argv[1]);
        else if (argc - 2 != found->arguments)
            std::fprintf(stderr, "teletraffic: %s takes %d arguments\n", found->name, found->arguments);
        else
            return found->run(argv + 2);
    }
    std::fputs(USAGE, stderr);
    return EXIT_MISUSE;
}
