/*
** Argument conversion and checking.  The messages are the program's own and
** are matched byte for byte by its users' scripts.
*/
#include "cli/arguments.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "rmacsim/frame_simulation.h"
#include "rmacsim/tool.h"
#include "sim/run_limits.h"
#include "cli/text.h"

namespace {

/* The white space atoi and strtod skip in the C locale. */
bool is_space(char c)
{
    // Spelled out because isspace() follows the current locale and is undefined for negative char
    // values.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* Users, request slots and data slots: a positive int, else message + value. */
bool check_count(const char* text, const char* label, int* out, std::string* message)
{
    int_argument a = convert_int_argument(text);
    // Text without a number converts to 0 and fails here too, so "abc" is reported as 0. *out is
    // written on success only.
    if (!a.in_range || a.value <= 0) {
        *message = std::string(label) + a.digits;
        return false;
    }
    *out = a.value;
    return true;
}

/* The last replication runs with seed - SEED_STEP * (REPLICATIONS - 1). */
constexpr int32_t LOWEST_SEED = INT32_MIN + SEED_STEP * (REPLICATIONS - 1);

} // namespace

// One pass over the text: white space, one optional sign, leading zeros, then digits up to the
// first other character. " -007x" gives value -7 and digits "-7".
int_argument convert_int_argument(const char* text)
{
    const char* p = text;
    while (is_space(*p)) ++p;
    bool negative = false;
    // Takes a single sign; in "+-5" the second one ends the number, giving 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    while (*p == '0' && p[1] >= '0' && p[1] <= '9') ++p;
    std::string digits(negative ? "-" : "");
    long long magnitude = 0; /* saturates just above the range of int */
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits += *p;
        if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (*p - '0');
    }
    // Covers both no digits and "-0", so that messages show "0" and not a bare or signed zero.
    if (magnitude == 0) return {0, true, "0"};
    long long value = negative ? -magnitude : magnitude;
    if (value < INT_MIN || value > INT_MAX) return {0, false, digits};
    return {static_cast<int>(value), true, digits};
}

double convert_double_argument(const char* text)
{
    // strtod also accepts "nan" and "inf", so callers must word their comparisons to deal with
    // them.
    return std::strtod(text, nullptr);
}


bool check_users(const char* text, int* users, std::string* message)
{
    return check_count(text, "Invalid input for total number of users:", users, message);
}

bool check_request_slots(const char* text, int* slots, std::string* message)
{
    return check_count(text, "Invalid input for number of request slots:", slots, message);
}

bool check_data_slots(const char* text, int* slots, std::string* message)
{
    return check_count(text, "Invalid input for number of data slots:", slots, message);
}

bool check_seed(const char* text, int32_t* seed, std::string* message)
{
    int_argument a = convert_int_argument(text);
    if (!a.in_range || a.value >= 0) {
        *message = "Seed must be a negative number";
        return false;
    }
    // With six seeds 1000 apart the limit is -2147483648 + 5000 = -2147478648, whose last seed is
    // exactly INT32_MIN.
    if (a.value < LOWEST_SEED) {
        *message = "Seed must not be smaller than " + std::to_string(LOWEST_SEED) +
                   ", so that all six replication seeds (seed - 1000*r) fit in 32 bits:" +
                   a.digits;
        return false;
    }
    *seed = a.value;
    return true;
}

bool check_transient_time(const char* text, double* transient_time, std::string* message)
{
    double t = convert_double_argument(text);
    // Negated so that NaN, which fails every comparison, is refused. Infinity passes, but then no
    // simulation time can exceed it.
    if (!(t > 0)) {
        *message = "Invalid input for transient time :" + format_default(t);
        return false;
    }
    *transient_time = t;
    return true;
}

bool check_simulation_time(const char* text, double transient_time, double* simulation_time,
                           std::string* message)
{
    double t = convert_double_argument(text);
    // Refuses equal times and NaN as well.
    if (!(t > transient_time)) {
        *message = "simulation time cannot be smaller than transient time!";
        return false;
    }
    // Only positive infinity can get here; tested before the upper limit, which would catch it
    // with the other message.
    if (!std::isfinite(t)) {
        *message = "simulation time must be finite:" + format_default(t);
        return false;
    }
    // From 2^44 doubles lie 2^-8 s (about 3.9 ms) apart, so adding 1 ms, less than half that,
    // rounds back to the same time.
    if (t >= MAX_SIMULATION_TIME) {
        *message = "simulation time must be below 2^44 s = 17592186044416 s, from where adding "
                   "a 1 ms frame no longer advances the clock:" +
                   format_default(t);
        return false;
    }
    *simulation_time = t;
    return true;
}
