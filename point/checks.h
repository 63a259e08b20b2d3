/*
** The checks of a run's values as the tools read them from their words:
** the seed and times, the frame and slot times, the confidence level, the
** delay quantiles and whole numbers, each with a message that names the
** option (rmacsweep's and rmacplan's option names are the same).
*/
#ifndef RMAC_POINT_CHECKS_H
#define RMAC_POINT_CHECKS_H

#include <cstdint>
#include <string>

#include "point/grid.h"
#include "point/runner.h"
#include "rmacsim/frame_simulation.h"

/* Whether `s` is plain digits, at least one. */
bool is_digits(const std::string& s);

/* An optional sign and digits, nothing else. */
bool is_whole_number(const std::string& s);

/* A decimal number: sign, digits with an optional point and fraction, an optional exponent. */
bool is_decimal_number(const std::string& s);

/*
** The seed and the two times as rmacsweep reads them (a negative whole
** number; complete decimal numbers that then pass rmacsim's checks), with
** messages that name --seed, --transient and --time.  For other tools that
** run replications.
*/
bool check_run_parameters(const char* seed, const char* transient, const char* time,
                          run_parameters* p, std::string* message);

/*
** The frame and slot times of --frame-length, --request-slot-time and
** --data-slot-time (each null when not given, for its default): positive,
** finite decimal seconds, else a message naming the option.
*/
bool check_timing(const char* frame_length, const char* request_slot_time,
                  const char* data_slot_time, frame_timing* timing, std::string* message);

/*
** How far the subframes of a layout may outlast its frame, seconds (2^39):
** the frame clock starts that much before 0 at most, where a run's frame
** count stays exact.
*/
inline constexpr double MAX_SUBFRAME_LEAD = 0x1p39;

/* Whether the grid's largest layout keeps within MAX_SUBFRAME_LEAD; else a message. */
bool check_subframe_span(const sweep_grid& grid, const frame_timing& timing, std::string* message);

/*
** Whether p's simulation time lies below max_simulation_time of its frame
** length, else the --time message.  (With the default frame, rmacsim's own
** check has refused such a time already.)
*/
bool check_time_for_frame(const run_parameters& p, std::string* message);

/* Whether every replication seed of `plan` below `seed` fits in 32 bits; else the --seed message. */
bool check_seed_room(int32_t seed, const replication_plan& plan, std::string* message);

/*
** A confidence level, a decimal number from LOWEST_CONFIDENCE to
** HIGHEST_CONFIDENCE, else a message naming --confidence.
*/
bool check_confidence(const char* text, double* confidence, std::string* message);

/* The list --quantiles default stands for. */
inline constexpr const char* DEFAULT_QUANTILES = "p50,p90,p99,p99.9";

/*
** The delay quantile levels of a list, comma-separated items each pL (L per
** cent, p99.9) or a level (0.999), strictly between 0 and 1, distinct, at
** most MAX_QUANTILES; "default" is DEFAULT_QUANTILES.  Sets plan's
** quantiles, else a message naming `option`.
*/
bool check_quantiles(const char* option, const char* text, replication_plan* plan,
                     std::string* message);

/* A whole number from `low` to `high` written as plain digits, else a message naming `option`. */
bool check_whole_number(const char* option, const char* text, int low, int high, int* value,
                        std::string* message);

#endif
