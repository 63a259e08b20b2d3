/*
** The command line's conversions and checks, shared by every front end that
** takes the run parameters.  Conversions follow atoi and atof (leading numeric
** prefix, trailing characters ignored, no number gives 0) except where those
** are undefined or let nonsense through: an integer outside the range of int
** and a NaN or infinite time are rejected instead.
**
** Each check_* takes the argument's text, stores the converted value and
** returns true, or returns false with the one-line message (no newline) that
** the user sees on standard error.
*/
#ifndef RMAC_ARGUMENTS_H
#define RMAC_ARGUMENTS_H

#include <cstdint>
#include <string>

/* An integer argument converted as atoi does, with its range recorded. */
struct int_argument {
    int value;         /* the converted value; 0 when out of range */
    bool in_range;     /* false when the prefix lies outside the range of int */
    std::string digits; /* the numeric prefix in plain decimal ("-12", "0"), for messages */
};

int_argument convert_int_argument(const char* text);
double convert_double_argument(const char* text);

bool check_users(const char* text, int* users, std::string* message);
bool check_request_slots(const char* text, int* slots, std::string* message);
bool check_data_slots(const char* text, int* slots, std::string* message);

/* The seed must be negative and leave room for the five seeds below it. */
bool check_seed(const char* text, int32_t* seed, std::string* message);

bool check_transient_time(const char* text, double* transient_time, std::string* message);

/* Needs the transient time already checked. */
bool check_simulation_time(const char* text, double transient_time, double* simulation_time,
                           std::string* message);

#endif
