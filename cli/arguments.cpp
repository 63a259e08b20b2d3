/*
** Argument conversion and checking.  The messages are the program's own and
** are matched byte for byte by its users' scripts.
*/
#include "arguments.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "rmacsim/frame_simulation.h"
#include "rmacsim/tool.h"
#include "run_limits.h"

namespace {

/* The white space atoi and strtod skip in the C locale. */
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* Users, request slots and data slots: a positive int, else message + value. */
bool check_count(const char* text, const char* label, int* out, std::string* message)
{
    int_argument a = convert_int_argument(text);
    if (!a.in_range || a.value <= 0) {
        *message = std::string(label) + a.digits;
        return false;
    }
    *out = a.value;
    return true;
}

/* Length of the well-formed UTF-8 sequence at text[i], or 0 if none starts there. */
std::size_t utf8_length(std::string_view text, std::size_t i)
{
    auto byte = [&](std::size_t j) {
        return j < text.size() ? static_cast<unsigned char>(text[j]) : 0u;
    };
    auto continuation = [&](std::size_t j) { return (byte(j) & 0xc0) == 0x80; };
    const unsigned lead = byte(i), second = byte(i + 1);
    if (lead >= 0xc2 && lead <= 0xdf) return continuation(i + 1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        /* No overlong forms (E0 80..9F) and no surrogates (ED A0..BF). */
        const unsigned low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
        return second >= low && second <= high && continuation(i + 2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        /* No overlong forms (F0 80..8F) and nothing beyond U+10FFFF (F4 90..). */
        const unsigned low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
        return second >= low && second <= high && continuation(i + 2) && continuation(i + 3) ? 4
                                                                                             : 0;
    }
    return 0;
}

/* Whether the UTF-8 sequence at text[i] of `length` bytes is a C1 control
   (U+0080..U+009F) or the line or paragraph separator (U+2028, U+2029). */
bool breaks_lines(std::string_view text, std::size_t i, std::size_t length)
{
    const auto byte = [&](std::size_t j) { return static_cast<unsigned char>(text[i + j]); };
    if (length == 2) return byte(0) == 0xc2 && byte(1) <= 0x9f;
    return length == 3 && byte(0) == 0xe2 && byte(1) == 0x80 && (byte(2) == 0xa8 || byte(2) == 0xa9);
}

void append_hex_escape(std::string& out, unsigned char c)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\x";
    out += HEX[c >> 4];
    out += HEX[c & 0xf];
}

/* The last replication runs with seed - SEED_STEP * (REPLICATIONS - 1). */
constexpr int32_t LOWEST_SEED = INT32_MIN + SEED_STEP * (REPLICATIONS - 1);

} // namespace

int_argument convert_int_argument(const char* text)
{
    const char* p = text;
    while (is_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    while (*p == '0' && p[1] >= '0' && p[1] <= '9') ++p;
    std::string digits(negative ? "-" : "");
    long long magnitude = 0; /* saturates just above the range of int */
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits += *p;
        if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (*p - '0');
    }
    if (magnitude == 0) return {0, true, "0"};
    long long value = negative ? -magnitude : magnitude;
    if (value < INT_MIN || value > INT_MAX) return {0, false, digits};
    return {static_cast<int>(value), true, digits};
}

double convert_double_argument(const char* text)
{
    return std::strtod(text, nullptr);
}

std::string format_default(double x)
{
    std::ostringstream s;
    s << x;
    return s.str();
}

std::string escape_for_message(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            /* A sequence that is not well-formed is escaped one byte at a time. */
            const std::size_t length = utf8_length(text, i);
            const std::size_t taken = length == 0 ? 1 : length;
            if (length == 0 || breaks_lines(text, i, length))
                for (std::size_t j = 0; j < taken; ++j)
                    append_hex_escape(out, static_cast<unsigned char>(text[i + j]));
            else
                out.append(text.substr(i, length));
            i += taken;
            continue;
        }
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20 || c == 0x7f) append_hex_escape(out, c);
        else out += static_cast<char>(c);
        ++i;
    }
    return out;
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
    if (!(t > transient_time)) {
        *message = "simulation time cannot be smaller than transient time!";
        return false;
    }
    if (!std::isfinite(t)) {
        *message = "simulation time must be finite:" + format_default(t);
        return false;
    }
    if (t >= MAX_SIMULATION_TIME) {
        *message = "simulation time must be below 2^44 s = 17592186044416 s, from where adding "
                   "a 1 ms frame no longer advances the clock:" +
                   format_default(t);
        return false;
    }
    *simulation_time = t;
    return true;
}
