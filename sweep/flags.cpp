/*
** Flags from the exact model.  Powers of q = 1 − p are taken through
** log1p, since p is often far below the rounding of 1 − p.
*/
#include "flags.h"

#include <cmath>
#include <cstdint>

#include "rmacsim/delay_distribution.h"
#include "rmacsim/frame_simulation.h"

namespace {

// The index is the bit number: entry b names the flag 1u << b. Reordering the entries would change
// both the meaning and the accepted order of flags in existing rows.
const char* const FLAG_NAMES[FLAG_COUNT] = {"warmup", "window", "zero-width", "frame",
                                             "imprecise"};

/* log q = log(1 − p); −inf for p = 1. */
double log_miss(double p)
{
    return std::log1p(-p);
}

} // namespace

// No range check: `bit` must be from 0 to FLAG_COUNT - 1.
const char* flag_name(int bit)
{
    return FLAG_NAMES[bit];
}

// Names are joined in bit order, so 9 (bits 0 and 3) gives "warmup;frame" and 0 gives an empty
// text. The ';' keeps them within one CSV field.
std::string format_flags(unsigned flags)
{
    std::string text;
    for (int bit = 0; bit < FLAG_COUNT; ++bit)
        if (flags & (1u << bit)) {
            if (!text.empty()) text += ';';
            text += FLAG_NAMES[bit];
        }
    return text;
}

// Each name is searched for only above the bit last found, so a set of flags has one accepted
// spelling: "frame;warmup" and "warmup;warmup" are refused. Empty text gives 0, and *flags is left
// alone on failure.
bool parse_flags(const std::string& text, unsigned* flags)
{
    unsigned parsed = 0;
    std::size_t start = 0;
    int next_bit = 0; /* names come in bit order, each once */
    while (start < text.size()) {
        std::size_t end = text.find(';', start);
        std::string name = text.substr(start, end == std::string::npos ? end : end - start);
        int bit = next_bit;
        while (bit < FLAG_COUNT && name != FLAG_NAMES[bit]) ++bit;
        if (bit == FLAG_COUNT) return false;
        parsed |= 1u << bit;
        next_bit = bit + 1;
        if (end == std::string::npos) break;
        start = end + 1;
        // Without this test the loop would simply end and accept "warmup;".
        if (start == text.size()) return false; /* a trailing ';' */
    }
    *flags = parsed;
    return true;
}

// Computes (1 - 1/m)^(n - 1) for n users and m request slots, the chance that none of the others
// picks a given user's slot when picks are uniform and independent; 3 users on 2 slots give 0.25.
// The single user is tested first, because with one slot as well the formula would be 0 times
// minus infinity, a NaN.
double request_success(int users, int request_slots)
{
    if (users == 1) return 1.0;
    if (request_slots == 1) return 0.0;
    return std::exp((users - 1.0) * std::log1p(-1.0 / request_slots));
}

bool frame_overrun(int request_slots, int data_slots, const frame_timing& timing)
{
    const delay_grid grid = make_delay_grid(timing);
    // Without a usable grid the times are compared in floating point; otherwise the test is exact
    // in whole units.
    if (grid.units_per_second == 0)
        return request_slots * timing.request_slot_time + data_slots * timing.data_slot_time >
               timing.frame_length;
    /* m R + k D > F without forming a product that could pass int64_t. */
    if (request_slots > grid.frame_units / grid.request_slot_units) return true;
    // Not negative after the test above. With a frame of 10 units, request slots of 3 and data
    // slots of 2, two request slots leave 4: two data slots fill the frame exactly and pass, a
    // third overruns.
    const std::int64_t rest = grid.frame_units - request_slots * grid.request_slot_units;
    return data_slots > rest / grid.data_slot_units;
}

// Estimates the share of the exact mean delay still missing because the run starts empty:
// *at_start when the window opens, the return value averaged over the window, both capped at 1.
// With success 0.5, an exact delay of 4 frames, a transient of 3 and a window of 2, at_start is
// 0.5 * 0.125 = 0.0625 and the result 0.0625 * 0.75 = 0.046875. The simulation time must exceed
// the transient time, since the window length is a divisor.
double delay_shortfall(const sweep_point& p, double exact_delay, double transient_time,
                       double simulation_time, double* at_start, const frame_timing& timing)
{
    const double F = timing.frame_length;
    *at_start = 0.0;
    if (std::isnan(exact_delay)) return 0.0;
    double success = request_success(p.users, p.request_slots);
    if (std::isinf(exact_delay) || success == 0.0) {
        *at_start = 1.0;
        return 1.0;
    }
    if (success == 1.0) return 0.0; /* no packet ever waits a frame */
    double a = transient_time / F, n = (simulation_time - transient_time) / F;
    double scale = F / (success * exact_delay); /* the waiting share of the delay */
    double miss = log_miss(success);
    double start = scale * std::exp(a * miss);
    *at_start = std::fmin(start, 1.0);
    // The mean of q^0 to q^(n-1) over the n frames of the window, summed as a geometric series;
    // expm1 keeps its digits when n * miss is tiny.
    double diluted = -std::expm1(n * miss) / (success * n);
    return std::fmin(start * diluted, 1.0);
}

// Solves delay_shortfall's at_start for the transient that brings it down to BIAS_LIMIT: q^a must
// equal `ratio`, so a = log(ratio) / log(q) frames. A ratio of 0.125 with success 0.5 gives 3
// frames.
double transient_needed(const sweep_point& p, double exact_delay, const frame_timing& timing)
{
    const double F = timing.frame_length;
    double success = request_success(p.users, p.request_slots);
    if (std::isnan(exact_delay) || success == 1.0) return 0.0;
    if (std::isinf(exact_delay) || success == 0.0) return INFINITY;
    double ratio = BIAS_LIMIT * success * exact_delay / F;
    // The bias is within the limit from the start; the logarithm would give zero or a negative
    // time.
    if (ratio >= 1.0) return 0.0;
    return F * std::log(ratio) / log_miss(success);
}

double time_needed(const sweep_point& p, double exact_delay, double transient_time,
                   const frame_timing& timing)
{
    const double F = timing.frame_length;
    double success = request_success(p.users, p.request_slots);
    if (std::isnan(exact_delay) || success == 1.0) return transient_time;
    if (std::isinf(exact_delay) || success == 0.0) return INFINITY;
    double a = transient_time / F;
    // The shortfall is at most c / n for a window of n frames, as 1 - q^n is taken as 1. Setting c
    // / n to BIAS_LIMIT gives c / BIAS_LIMIT frames, which errs on the long side.
    double c = F * std::exp(a * log_miss(success)) / (success * success * exact_delay);
    return transient_time + F * c / BIAS_LIMIT;
}

// `measured` must point to three intervals in the order of exact_values: loss, utilization, mean
// delay. A bias exactly at BIAS_LIMIT raises no flag.
unsigned simulated_flags(const sweep_point& p, const exact_result& exact,
                         const interval* measured, double transient_time,
                         double simulation_time, const frame_timing& timing)
{
    unsigned flags = exact_only_flags(p, timing);
    double at_start = 0.0;
    double shortfall = delay_shortfall(p, exact.mean_delay, transient_time, simulation_time,
                                       &at_start, timing);
    if (at_start > BIAS_LIMIT) flags |= FLAG_WARMUP;
    if (shortfall > BIAS_LIMIT) flags |= FLAG_WINDOW;
    const double exact_values[3] = {exact.loss_ratio, exact.utilization, exact.mean_delay};
    for (int q = 0; q < 3; ++q) {
        const interval& i = measured[q];
        // An interval of no width claims no error at all, so it is flagged if its value disagrees
        // with the exact one. An undefined mean or exact value cannot be compared and raises
        // nothing.
        if (!std::isnan(i.mean) && i.low == i.high && !std::isnan(exact_values[q]) &&
            !agrees_with_exact(i.mean, exact_values[q]))
            flags |= FLAG_ZERO_WIDTH;
    }
    return flags;
}

// Needs only the slot counts and the timing, so it also serves points that were not simulated;
// simulated_flags starts from its result.
unsigned exact_only_flags(const sweep_point& p, const frame_timing& timing)
{
    return frame_overrun(p.request_slots, p.data_slots, timing) ? FLAG_FRAME : 0u;
}
