/*
** The grid of a sweep: the value lists of users, request slots and data slots
** as the user writes them, the points they span, and the share of the points
** one shard computes.
**
** A list is comma-separated items, each a value or a range first:last:step
** (first, first+step, ... up to last).  Values are positive ints, as rmacsim
** accepts them, but written strictly: a whole item must be digits.  Grid order
** is users outermost, then request slots, then data slots, each in the order
** of its list.
*/
#ifndef RMAC_SWEEP_GRID_H
#define RMAC_SWEEP_GRID_H

#include <cstddef>
#include <string>
#include <vector>

/* Most points one sweep may have: beyond this a run is a typo, not a plan. */
inline constexpr std::size_t MAX_GRID_POINTS = 1000000;

/* Which parameter a value list gives. */
enum grid_axis { AXIS_USERS = 0, AXIS_REQUEST_SLOTS = 1, AXIS_DATA_SLOTS = 2 };
inline constexpr int GRID_AXES = 3;

/* The option that sets an axis ("--users"), for messages. */
const char* axis_option(grid_axis axis);

/* One parameter combination. */
struct sweep_point {
    int users;         /* N >= 1 */
    int request_slots; /* m >= 1 */
    int data_slots;    /* k >= 1 */
};

/*
** Parses a value list for `axis`.  On success stores the values (in list
** order, ranges expanded, no value twice, at most MAX_GRID_POINTS) and returns
** true; otherwise returns false with a one-line message naming the option.
*/
bool parse_value_list(const char* text, grid_axis axis, std::vector<int>* values,
                      std::string* message);

/* The value lists of the three axes, each non-empty. */
struct sweep_grid {
    std::vector<int> values[GRID_AXES]; /* indexed by grid_axis */
};

/* Number of points of the whole grid (the product of the list lengths). */
std::size_t grid_size(const sweep_grid& grid);

/* The point with the given index in grid order, index < grid_size(grid). */
sweep_point grid_point(const sweep_grid& grid, std::size_t index);

/*
** The points of shard `shard_index` of `shard_count` (those whose index is
** congruent to shard_index modulo shard_count), in grid order.  Shard 0 of 1
** is the whole grid.
*/
std::vector<sweep_point> shard_points(const sweep_grid& grid, std::size_t shard_index,
                                      std::size_t shard_count);

/*
** The axis a plot runs along: the one with the most values (the first of
** users, request slots, data slots on a tie).
*/
grid_axis plot_axis(const sweep_grid& grid);

/* The value of `axis` at point p. */
int point_value(const sweep_point& p, grid_axis axis);

#endif
