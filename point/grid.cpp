/*
** Value lists, grid points and shards.  A value is checked by the same check
** as rmacsim's positional argument, so the two programs accept the same
** numbers and word their refusals alike.
*/
#include "point/grid.h"

#include <algorithm>
#include <cassert>

#include "cli/arguments.h"
#include "cli/text.h"

namespace {

typedef bool (*count_check)(const char*, int*, std::string*);

// Both tables are indexed by grid_axis, so their entries must stay in the order of its values 0,
// 1, 2.
const count_check AXIS_CHECK[GRID_AXES] = {check_users, check_request_slots, check_data_slots};
const char* const AXIS_OPTION[GRID_AXES] = {"--users", "--request-slots", "--data-slots"};

/* An optional sign and at least one digit, nothing else. */
bool is_whole_number(const std::string& s)
{
    // For an empty string or a lone sign, i already equals the length, so the next line refuses
    // both.
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Yields at least one part and keeps empty ones: "4,,8" gives "4", "", "8", and a trailing
// separator gives a final "". This is how parse_item gets to see and refuse empty items.
std::vector<std::string> split(const std::string& s, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = s.find(separator, start);
        parts.push_back(s.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

/* One value of the axis: a whole number that rmacsim's check accepts. */
bool parse_value(const std::string& text, grid_axis axis, int* value, std::string* message)
{
    if (!is_whole_number(text)) {
        *message = quoted(text) + " is not a whole number";
        return false;
    }
    return AXIS_CHECK[axis](text.c_str(), value, message);
}

/* One item, appended to `values`; `message` is set without the option name. */
bool parse_item(const std::string& item, grid_axis axis, std::vector<int>* values,
                std::string* message)
{
    if (item.empty()) {
        *message = "empty item in the list";
        return false;
    }
    std::vector<std::string> fields = split(item, ':');
    if (fields.size() == 1) {
        int value = 0;
        if (!parse_value(item, axis, &value, message)) return false;
        // Keeps the list at or below MAX_GRID_POINTS, which the unsigned subtraction in the range
        // branch relies on.
        if (values->size() >= MAX_GRID_POINTS) {
            *message = "more than " + std::to_string(MAX_GRID_POINTS) + " values";
            return false;
        }
        values->push_back(value);
        return true;
    }
    if (fields.size() != 3) {
        *message = "range " + quoted(item) + " is not of the form first:last:step";
        return false;
    }
    int first = 0, last = 0;
    if (!parse_value(fields[0], axis, &first, message) ||
        !parse_value(fields[1], axis, &last, message))
        return false;
    int_argument step = convert_int_argument(fields[2].c_str());
    if (!is_whole_number(fields[2]) || !step.in_range || step.value <= 0) {
        *message = "step of range " + quoted(item) + " is not a positive int";
        return false;
    }
    if (first > last) {
        *message = "range " + quoted(item) + " runs backwards (first greater than last)";
        return false;
    }
    // Counts the values by division before any is stored: 2:10:3 gives 8 / 3 + 1 = 3, for 2, 5 and
    // 8. An oversized range is thus refused without filling memory, and last itself need not be
    // hit.
    long long count = (static_cast<long long>(last) - first) / step.value + 1;
    if (count > static_cast<long long>(MAX_GRID_POINTS - values->size())) {
        *message = "more than " + std::to_string(MAX_GRID_POINTS) + " values";
        return false;
    }
    // v is a long long because the step past last may exceed the int range.
    for (long long v = first; v <= last; v += step.value) values->push_back(static_cast<int>(v));
    return true;
}

/* The first value that occurs twice, or 0 when all differ. */
int first_repeated(std::vector<int> values)
{
    // Sorting brings equal values together; the list is passed by value, so the caller's order
    // survives. With several repeats the smallest is reported: 5,5,3,3 gives 3.
    std::sort(values.begin(), values.end());
    auto at = std::adjacent_find(values.begin(), values.end());
    return at == values.end() ? 0 : *at;
}

} // namespace

const char* axis_option(grid_axis axis)
{
    return AXIS_OPTION[axis];
}

bool parse_value_list(const char* text, grid_axis axis, std::vector<int>* values,
                      std::string* message)
{
    // Items collect in a local list, so *values is untouched when an item or the check for repeats
    // fails.
    std::vector<int> parsed;
    std::string why;
    for (const std::string& item : split(text, ',')) {
        if (!parse_item(item, axis, &parsed, &why)) {
            *message = std::string(axis_option(axis)) + ": " + why;
            return false;
        }
    }
    // 0 can stand for "no repeat" because the accepted values are positive.
    if (int repeated = first_repeated(parsed)) {
        *message = std::string(axis_option(axis)) + ": " + std::to_string(repeated) +
                   " is listed more than once";
        return false;
    }
    *values = std::move(parsed);
    return true;
}

std::size_t grid_size(const sweep_grid& grid)
{
    // An empty list would make the product 0.
    std::size_t n = 1;
    for (const std::vector<int>& v : grid.values) n *= v.size();
    return n;
}

sweep_point grid_point(const sweep_grid& grid, std::size_t index)
{
    assert(index < grid_size(grid));
    const std::vector<int>& users = grid.values[AXIS_USERS];
    const std::vector<int>& request = grid.values[AXIS_REQUEST_SLOTS];
    const std::vector<int>& data = grid.values[AXIS_DATA_SLOTS];
    sweep_point p;
    // The index is read as a mixed-radix number with data slots as the fastest digit. With 2
    // users, 3 request and 4 data values, index 14 gives data[2], then 14 / 4 = 3 gives
    // request[0], then 3 / 3 = 1 gives users[1].
    p.data_slots = data[index % data.size()];
    index /= data.size();
    p.request_slots = request[index % request.size()];
    index /= request.size();
    // No modulo is needed here: index < grid_size leaves a quotient below users.size().
    p.users = users[index];
    return p;
}

std::vector<sweep_point> shard_points(const sweep_grid& grid, std::size_t shard_index,
                                      std::size_t shard_count)
{
    assert(shard_count >= 1 && shard_index < shard_count);
    std::vector<sweep_point> points;
    // Striding deals the points out in turn: of 10 points, shard 1 of 3 gets 1, 4, 7. A shard
    // whose index is past the last point gets an empty list.
    for (std::size_t i = shard_index; i < grid_size(grid); i += shard_count)
        points.push_back(grid_point(grid, i));
    return points;
}

grid_axis plot_axis(const sweep_grid& grid)
{
    // Only a strictly longer list replaces best, so sizes 3, 5, 5 choose request slots.
    int best = AXIS_USERS;
    for (int a = 1; a < GRID_AXES; ++a)
        if (grid.values[a].size() > grid.values[best].size()) best = a;
    return static_cast<grid_axis>(best);
}

int point_value(const sweep_point& p, grid_axis axis)
{
    switch (axis) {
    case AXIS_USERS: return p.users;
    case AXIS_REQUEST_SLOTS: return p.request_slots;
    case AXIS_DATA_SLOTS: return p.data_slots;
    }
    // Reached only by a value outside the enum; with assertions compiled out the result is 0.
    assert(false);
    return 0;
}
