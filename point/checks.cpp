/*
** The checks of a run's parameters, shared by every tool that runs
** replications or answers on the exact model: the messages name the option
** the value came from.
*/
#include "point/checks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "cli/arguments.h"
#include "cli/text.h"
#include "point/csv.h"
#include "sim/run_limits.h"

// Turns option words into typed values and then checks those values against each other. The
// readers of single numbers test the spelling first, convert, test the range, and assign their
// output only on success; on failure they return false with a message that quotes the word. The
// run, timing and quantile readers build on them and stop at the first fault, so their output may
// then be partly filled. The subframe, frame-time and seed-room checks read no text: they need a
// grid, parameters or plan that is already filled in.
bool is_digits(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

/* An optional sign and digits, nothing else. */
bool is_whole_number(const std::string& s)
{
    std::size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    // A lone sign leaves an empty string here, which is_digits refuses.
    return is_digits(s.substr(i));
}

/* A decimal number: sign, digits with an optional point and fraction, an optional exponent. */
bool is_decimal_number(const std::string& s)
{
    std::size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and an
    // empty string do not.
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        // An exponent mark needs at least one digit after its optional sign: "1e" and "1e+" are
        // refused.
        if (i == start) return false;
    }
    // The whole string must be consumed. This keeps out words strtod would accept in full or in
    // part, such as "inf", "nan", "0x10", " 2" and "2s".
    return i == s.size();
}

bool check_whole_number(const char* option, const char* text, int low, int high, int* value,
                        std::string* message)
{
    int_argument a = convert_int_argument(text);
    // Digits only, so a sign is refused even where the number would lie in range: "+5" fails. The
    // converted value counts only once the form and in_range both hold.
    if (!is_digits(text) || !a.in_range || a.value < low || a.value > high) {
        *message = std::string(option) + ": expected a whole number from " +
                   std::to_string(low) + " to " + std::to_string(high) + ": " +
                   escape_for_message(text);
        return false;
    }
    *value = a.value;
    return true;
}

namespace {

/* An rmacsim check whose message gets the option name in front. */
bool prefixed(bool ok, const char* option, std::string* message)
{
    // The check passed as `ok` has run before this body starts, so its message is already there to
    // be extended; on success the message is left alone.
    if (!ok) *message = std::string(option) + ": " + *message;
    return ok;
}

/* The seed: a whole number, negative as rmacsim requires; its room is checked later. */
bool check_sweep_seed(const char* text, int32_t* seed, std::string* message)
{
    int_argument a = convert_int_argument(text);
    // Either sign passes here, so that "5" or "+5" reaches the more exact message about negative
    // numbers below.
    if (!is_whole_number(text) || !a.in_range) {
        *message = std::string("--seed: expected a negative whole number from -2147483648 to "
                               "-1, with nothing after it: ") + escape_for_message(text);
        return false;
    }
    if (a.value >= 0) {
        *message = "--seed: Seed must be a negative number";
        return false;
    }
    *seed = a.value;
    return true;
}

/* One time of the physical layer: positive and finite seconds in decimal. */
bool check_phy_time(const char* option, const char* text, double* seconds, std::string* message)
{
    double value = is_decimal_number(text) ? std::strtod(text, nullptr) : NAN;
    // Written as a negated condition so that NaN, which stands for a bad form, fails it too. It
    // also catches "1e999", which strtod turns into infinity, and "1e-999", which it turns into 0.
    if (!(value > 0.0 && std::isfinite(value))) {
        *message = std::string(option) + ": expected a positive, finite number of seconds as a "
                                         "decimal number, such as 0.002 or 5e-6: " +
                   escape_for_message(text);
        return false;
    }
    *seconds = value;
    return true;
}

/* A time's form; its value then passes rmacsim's check. */
bool check_time_form(const char* option, const char* text, std::string* message)
{
    // A negative number passes this test; judging the value is left to the check that follows it.
    if (is_decimal_number(text)) return true;
    *message = std::string(option) + ": expected seconds as a decimal number such as 2, 0.5 "
                                     "or 1e3, with nothing after it: " + escape_for_message(text);
    return false;
}

} // namespace

bool check_run_parameters(const char* seed, const char* transient, const char* time,
                          run_parameters* p, std::string* message)
{
    // The order matters: the check of the simulation time takes p->transient_time, which must have
    // been set by then. The && chain stops at the first failure, so the message is that of the
    // first bad option.
    return check_sweep_seed(seed, &p->seed, message) &&
           check_time_form("--transient", transient, message) &&
           prefixed(check_transient_time(transient, &p->transient_time, message), "--transient",
                    message) &&
           check_time_form("--time", time, message) &&
           prefixed(check_simulation_time(time, p->transient_time, &p->simulation_time, message),
                    "--time", message);
}

bool check_timing(const char* frame_length, const char* request_slot_time,
                  const char* data_slot_time, frame_timing* timing, std::string* message)
{
    *timing = frame_timing{};
    // An option that is null counts as passed and keeps the default just assigned.
    return (frame_length == nullptr ||
            check_phy_time("--frame-length", frame_length, &timing->frame_length, message)) &&
           (request_slot_time == nullptr ||
            check_phy_time("--request-slot-time", request_slot_time, &timing->request_slot_time,
                           message)) &&
           (data_slot_time == nullptr ||
            check_phy_time("--data-slot-time", data_slot_time, &timing->data_slot_time, message));
}

bool check_subframe_span(const sweep_grid& grid, const frame_timing& timing, std::string* message)
{
    const std::vector<int>& m = grid.values[AXIS_REQUEST_SLOTS];
    const std::vector<int>& k = grid.values[AXIS_DATA_SLOTS];
    // Both axes must hold at least one value, as max_element on an empty vector gives an iterator
    // that cannot be dereferenced.
    const double most_m = *std::max_element(m.begin(), m.end());
    const double most_k = *std::max_element(k.begin(), k.end());
    // With positive slot times the span grows with m and with k, so the two maxima together bound
    // every pair of the grid. For m = 10 and k = 20 at 2.4 us and 37.6 us it is 24 + 752 = 776 us,
    // inside a 1 ms frame, and the difference below is negative.
    const double span = most_m * timing.request_slot_time + most_k * timing.data_slot_time;
    if (span - timing.frame_length < MAX_SUBFRAME_LEAD) return true;
    *message = "--request-slot-time, --data-slot-time: the subframes of " +
               std::to_string(static_cast<long long>(most_m)) + " request and " +
               std::to_string(static_cast<long long>(most_k)) + " data slots last " +
               format_default(span) + " s, more than a frame and 2^39 s = " +
               format_default(MAX_SUBFRAME_LEAD) + " s";
    return false;
}

bool check_time_for_frame(const run_parameters& p, std::string* message)
{
    const double limit = max_simulation_time(p.timing.frame_length);
    // Strictly below: a time equal to the limit is refused.
    if (p.simulation_time < limit) return true;
    *message = "--time: with a frame length of " + format_default(p.timing.frame_length) +
               " s the simulation time must be below 2^" +
               std::to_string(std::ilogb(limit)) + " s = " + format_default(limit) +
               " s, from where adding a frame leaves the time unchanged";
    return false;
}

bool check_confidence(const char* text, double* confidence, std::string* message)
{
    double value = is_decimal_number(text) ? std::strtod(text, nullptr) : NAN;
    // Both ends are accepted; NaN from a bad form fails the comparison.
    if (!(value >= LOWEST_CONFIDENCE && value <= HIGHEST_CONFIDENCE)) {
        *message = std::string("--confidence: expected a level from 0.5 to 0.999999 as a "
                               "decimal number, such as 0.99: ") +
                   escape_for_message(text);
        return false;
    }
    *confidence = value;
    return true;
}

bool check_quantiles(const char* option, const char* text, replication_plan* plan,
                     std::string* message)
{
    const std::string list = text;
    // Only the whole text "default" is replaced; as one item of a list it is refused as not a
    // number.
    const std::string words = list == "default" ? DEFAULT_QUANTILES : list;
    plan->quantiles = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = words.find(',', start);
        // Without a further comma the item runs to the end of the text. An empty text, a doubled
        // comma or a trailing one gives an empty item, which is refused below.
        std::string item = words.substr(start, comma == std::string::npos ? comma : comma - start);
        /* pL is L per cent; a plain number is the level itself. */
        const bool percent = !item.empty() && item[0] == 'p';
        const std::string number = percent ? item.substr(1) : item;
        /* pL is read as "Le-2", so that p99.9 is the double 0.999 is. */
        const bool plain = is_decimal_number(number) && number[0] != '-' && number[0] != '+' &&
                           number.find_first_of("eE") == std::string::npos;
        // Exponents were refused above because of this suffix: "p1e1" would become "1e1e-2", of
        // which strtod reads only 1e1.
        double level = plain ? std::strtod((number + (percent ? "e-2" : "")).c_str(), nullptr)
                             : NAN;
        // The ends are excluded, so p0 and p100 (100e-2 = 1) fail, as does NaN.
        if (!(level > 0.0 && level < 1.0)) {
            *message = std::string(option) +
                       ": expected levels such as p50,p99.9 or 0.5,0.999 (above 0 and below 1), "
                       "or default: " + escape_for_message(text);
            return false;
        }
        // "p50,0.5" is caught by equal values; the column comparison catches levels that differ as
        // doubles but would share a column name.
        for (int q = 0; q < plan->quantiles; ++q)
            if (plan->quantile_levels[static_cast<std::size_t>(q)] == level ||
                quantile_column(plan->quantile_levels[static_cast<std::size_t>(q)]) ==
                    quantile_column(level)) {
                *message = std::string(option) + ": the level " + escape_for_message(item) +
                           " is asked for twice (or names the column of another)";
                return false;
            }
        // Tested before the store, so the index stays below MAX_QUANTILES.
        if (plan->quantiles == MAX_QUANTILES) {
            *message = std::string(option) + ": at most " + std::to_string(MAX_QUANTILES) +
                       " levels";
            return false;
        }
        plan->quantile_levels[static_cast<std::size_t>(plan->quantiles++)] = level;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool check_seed_room(int32_t seed, const replication_plan& plan, std::string* message)
{
    if (seeds_fit(seed, plan)) return true;
    // The last of `most` replications has r = most - 1. For 5 replications the lowest seed is
    // -2147483648 + 4000 = -2147479648; the sum is done in long long so that a large count does
    // not overflow int.
    int most = most_replications(plan);
    *message = "--seed: with " + std::to_string(most) + " replications the seed must be at least " +
               std::to_string(static_cast<long long>(INT32_MIN) + 1000LL * (most - 1)) +
               ", so that every replication seed (seed - 1000*r) fits in 32 bits: " +
               std::to_string(seed);
    return false;
}
