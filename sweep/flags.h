/*
** Warnings about a point's numbers, decided from the exact model.
**
** Every user starts with a fresh packet, and a packet's wait is geometric:
** each frame its request succeeds with probability p = (1 − 1/m)^(N−1),
** whatever happened before.  A packet delivered j frames after the start can
** therefore be at most j frames old, and its expected wait falls short of the
** stationary 1/p frames by q^j/p frames (q = 1 − p).  Averaged over the a
** frames of warm-up and the n frames measured after it, the delay column is
** expected to fall short of the exact delay D by the share
**     β = (F / (p D)) · q^a (1 − q^n) / (p n),     F = one frame,
** which matches the simulator to a few per cent of β (60 users, 10 request
** slots, 1 data slot: β = 0.38 against a measured 0.39).  Utilization and loss
** have no such start: frames are independent.
*/
#ifndef RMAC_SWEEP_FLAGS_H
#define RMAC_SWEEP_FLAGS_H

#include <string>

#include "rmacsim/exact_model.h"
#include "rmacsim/frame_simulation.h"
#include "grid.h"
#include "statistics.h"

/* The flags, as bits of point_result::flags, in the order the CSV lists them. */
enum point_flag : unsigned {
    /*
    ** The warm-up is short against the time the system needs to forget its
    ** start: the first packets delivered after it are expected to be short of
    ** the exact delay by more than BIAS_LIMIT (F / (p D)) · q^a > BIAS_LIMIT.
    */
    FLAG_WARMUP = 1u << 0,
    /*
    ** The measured span is too short for the delay: it does not dilute the
    ** shortfall of the start, so the delay column as a whole is expected to be
    ** more than BIAS_LIMIT low (β > BIAS_LIMIT).  Only packets delivered inside
    ** the span count.  Since β never exceeds the warm-up's shortfall, a point
    ** flagged `window` is flagged `warmup` too; a long enough warm-up clears
    ** both, a long enough span clears this one.
    */
    FLAG_WINDOW = 1u << 1,
    /*
    ** Some interval has zero width (every replication gave the same value)
    ** although the exact value lies outside it.
    */
    FLAG_ZERO_WIDTH = 1u << 2,
    /*
    ** The two subframes are longer than the frame: m · 2.4 µs + k · 37.6 µs >
    ** 1 ms, decided in whole tenths of a microsecond, 24 m + 376 k > 10000.
    ** Simulated as given, but not a real frame layout.
    */
    FLAG_FRAME = 1u << 3,
    /*
    ** A --precision target was not reached within --max-replications: some
    ** interval is wider than the target, of zero width but off the exact
    ** value, or resting on too few deviating replications to be trusted.
    */
    FLAG_IMPRECISE = 1u << 4,
};
inline constexpr int FLAG_COUNT = 5;

/*
** Shortfall of the expected delay, as a share of the exact delay, beyond
** which a point is flagged: 1 % lies below the delay interval's usual
** half-width, so a flag means a bias the interval would hide.
*/
inline constexpr double BIAS_LIMIT = 0.01;

/* The name of flag bit i (0 <= i < FLAG_COUNT): "warmup", "window", "zero-width", "frame",
   "imprecise". */
const char* flag_name(int bit);

/* The flags as the CSV writes them: names joined by ';' in bit order, "" for none. */
std::string format_flags(unsigned flags);

/* Parses format_flags' text back; false for anything else. */
bool parse_flags(const std::string& text, unsigned* flags);

/* The chance p that one user's request succeeds in a frame: 1 for N = 1, 0 for m = 1 < N. */
double request_success(int users, int request_slots);

/*
** Whether the subframes of m request and k data slots overrun the frame:
** m r + k d > F, in whole steps of the timing's grid when it has one.
*/
bool frame_overrun(int request_slots, int data_slots, const frame_timing& timing = {});

/*
** The expected relative shortfall β of the delay column for a run from a fresh
** start over `transient_time` < `simulation_time` seconds; 0 when the delay is
** undefined (NaN) and 1 when it is infinite (it cannot be measured at all).
** `at_start` gets the shortfall of the first packets after the warm-up.
*/
double delay_shortfall(const sweep_point& p, double exact_delay, double transient_time,
                       double simulation_time, double* at_start, const frame_timing& timing = {});

/* The warm-up (seconds) from which the first packets after it fall short by at most BIAS_LIMIT. */
double transient_needed(const sweep_point& p, double exact_delay, const frame_timing& timing = {});

/*
** The end time (seconds) from which, with this warm-up, the delay column falls
** short by at most BIAS_LIMIT (an upper estimate).
*/
double time_needed(const sweep_point& p, double exact_delay, double transient_time,
                   const frame_timing& timing = {});

/*
** The flags of a simulated point: warm-up and window from the exact delay and
** the times, zero width from the three intervals (loss, utilization, delay)
** and their exact values, frame from m and k.
*/
unsigned simulated_flags(const sweep_point& p, const exact_result& exact,
                         const interval* measured, double transient_time,
                         double simulation_time, const frame_timing& timing = {});

/* The flags of a point that is not simulated: frame only. */
unsigned exact_only_flags(const sweep_point& p, const frame_timing& timing = {});

#endif
