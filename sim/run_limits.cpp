/*
** Run limits: the frame count by binades of equal spacing, the replication's
** fixed arrays, and the memory limits as Linux reports them (/proc and the
** cgroup files; each one that cannot be read limits nothing).
*/
#include "sim/run_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "sim/engine/contention.h"
#include "sim/engine/departure_book.h"
#include "rmacsim/frame_simulation.h"

namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

/* Below this magnitude the frame count takes single steps: a step of 1 ms
   leaves the region at once, and FRAME_LENGTH / ulp could exceed 2^62. */
constexpr double SMALLEST_JUMP_TIME = 0x1p-10;

/* A value read from a file of numbers, such as /proc/self/statm; NaN if unreadable. */
std::vector<double> read_numbers(const char* path, std::size_t count)
{
    std::vector<double> values;
    if (std::FILE* f = std::fopen(path, "r")) {
        double x = 0;
        while (values.size() < count && std::fscanf(f, "%lf", &x) == 1) values.push_back(x);
        std::fclose(f);
    }
    values.resize(count, std::nan(""));
    return values;
}

/* The kB figure of a /proc/meminfo line such as "MemAvailable:", in bytes; NaN if absent. */
double meminfo_bytes(const char* key)
{
    double bytes = std::nan("");
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char name[64];
        double kib = 0;
        while (std::fscanf(f, "%63s %lf kB", name, &kib) == 2)
            if (std::strcmp(name, key) == 0) {
                bytes = kib * 1024;
                break;
            }
        std::fclose(f);
    }
    return bytes;
}

/* A cgroup limit ("max" or bytes; v1 writes about 2^63 for none) less the usage. */
double cgroup_room(const char* limit_file, const char* usage_file)
{
    double limit = read_numbers(limit_file, 1)[0], usage = read_numbers(usage_file, 1)[0];
    if (std::isnan(limit) || std::isnan(usage) || limit >= 0x1p62) return INFINITE;
    return std::max(limit - usage, 0.0);
}

/* A resource limit less `used` bytes; +inf when there is no limit. */
double rlimit_room(int resource, double used)
{
    rlimit r{};
    if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY || std::isnan(used))
        return INFINITE;
    return std::max(static_cast<double>(r.rlim_cur) - used, 0.0);
}

char out_of_memory_message[512];
std::size_t out_of_memory_length = 0;
int out_of_memory_status = 1;

void report_out_of_memory()
{
    /* No allocation here: the text was prepared, write(2) takes it as it is. */
    ssize_t ignored = write(STDERR_FILENO, out_of_memory_message, out_of_memory_length);
    (void)ignored;
    std::_Exit(out_of_memory_status);
}

} // namespace

double max_simulation_time(double frame_length)
{
    assert(frame_length > 0 && std::isfinite(frame_length));
    /* The least e with 2^(e-53) >= F: frexp gives F = f 2^x with f in [0.5, 1). */
    int x = 0;
    const double f = std::frexp(frame_length, &x);
    const int e = (f == 0.5 ? x - 1 : x) + 53;
    return std::ldexp(1.0, std::min(e, 1023));
}

uint64_t frame_events(double first, double end, double frame_length)
{
    assert(!(end >= max_simulation_time(frame_length)) && first > -0x1p40);
    uint64_t count = 0;
    double t = first;
    while (t <= end) {
        if (std::fabs(t) >= SMALLEST_JUMP_TIME) {
            /*
            ** The doubles from 2^e to 2^(e+1) (or their negatives) are the
            ** multiples of u = 2^(e-52) there, so while a sum stays inside
            ** with a margin it rounds to the nearest multiple: every step is
            ** exactly d = round(F / u) u.  Jump over the steps that keep
            ** t + d at least 2u short of the region's upper end.  When F / u
            ** lies halfway between two multiples, a sum from an odd multiple
            ** of u rounds to the even neighbour, not by d: the single step
            ** below takes t to an even multiple, from where every step is d.
            */
            const int e = std::ilogb(t);
            const double u = std::ldexp(1.0, e - 52);
            const double top = t > 0 ? std::ldexp(1.0, e + 1) : -std::ldexp(1.0, e);
            const double d = std::nearbyint(frame_length / u) * u;
            assert(d > 0);
            const bool halfway = std::fabs(frame_length / u - d / u) == 0.5;
            const bool odd = std::fmod(std::fabs(t) / u, 2.0) == 1.0;
            const double room = (top - t) / u - 2; /* exact: whole multiples of u below 2^53 */
            const double steps = room >= 0 && !(halfway && odd) ? std::floor(room / (d / u)) : 0;
            if (t + steps * d > end) {
                /* The end lies among these steps: count t + j d <= end, j >= 0. */
                double j = std::clamp(std::floor((end - t) / d), 0.0, steps);
                while (j > 0 && t + j * d > end) --j;
                while (j < steps && t + (j + 1) * d <= end) ++j;
                return count + static_cast<uint64_t>(j) + 1;
            }
            count += static_cast<uint64_t>(steps);
            t += steps * d;
        }
        /* One step as the loop takes it, near a region's end or near zero. */
        ++count;
        t += frame_length;
    }
    return count;
}

double replication_memory(int N, int m, int k)
{
    assert(N >= 1 && m >= 1 && k >= 1);
    const double users = static_cast<double>(N) + 1, slots = m;
    /* Per user: first request time, delay sum, delivered count (doubles) and
       the chosen slot (int32). */
    double bytes = users * (8 + 8 + 8 + 4);
    /* Per-user queue counts (uint64 and int32) once too many winners for
       immediate summing can be served. */
    if (std::min({k, N, m}) > engine::IMMEDIATE_MAX_DATA_SLOTS) bytes += users * (8 + 4);
    if (engine::contention_strategy_for(N, m) == engine::contention_strategy::dense)
        bytes += slots * (4 + 4 + 4); /* first and last requester, winners (int32) */
    else
        bytes += users * (8 + 8 + 4 + 4 + 4); /* requests, sorted, places, winners, buckets */
    bytes += 4.0 * std::min(N, m);          /* the grant order (int32) */
    return bytes;
}

memory_plan plan_memory(double bytes, int wanted)
{
    /* A limit: what it leaves, what each further thread takes from it besides its work. */
    struct room {
        double bytes, per_thread;
        const char* limit;
    };
    const long page = sysconf(_SC_PAGESIZE);
    /* statm: total program size, resident, shared, text, library, data + stack (pages). */
    const std::vector<double> statm = read_numbers("/proc/self/statm", 6);
    const room rooms[] = {
        {rlimit_room(RLIMIT_AS, statm[0] * page), THREAD_ADDRESS_SPACE,
         "the address-space limit (ulimit -v)"},
        {rlimit_room(RLIMIT_DATA, statm[5] * page), THREAD_ADDRESS_SPACE,
         "the data-size limit (ulimit -d)"},
        {meminfo_bytes("MemAvailable:") + meminfo_bytes("SwapFree:"), 0,
         "the memory available on this system"},
        {cgroup_room("/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory.current"), 0,
         "the memory limit of this process's cgroup"},
        {cgroup_room("/sys/fs/cgroup/memory/memory.limit_in_bytes",
                     "/sys/fs/cgroup/memory/memory.usage_in_bytes"),
         0, "the memory limit of this process's cgroup"},
    };
    memory_plan plan{wanted, INFINITE, "no limit"};
    for (const room& r : rooms) {
        if (std::isnan(r.bytes)) continue;
        int fit = 0;
        if (bytes <= r.bytes) {
            const double more = std::floor((r.bytes - bytes) / (bytes + r.per_thread));
            fit = more >= wanted - 1 ? wanted : 1 + static_cast<int>(more);
        }
        if (fit < plan.threads || (fit == plan.threads && r.bytes < plan.room))
            plan = {fit, r.bytes, r.limit};
    }
    return plan;
}

std::string format_memory(double bytes)
{
    static const char* const UNITS[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 6) {
        bytes /= 1024;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, bytes < 10 && unit > 0 ? "%.1f %s" : "%.0f %s", bytes,
                  UNITS[unit]);
    return text;
}

void exit_when_out_of_memory(const std::string& message, int status)
{
    const std::size_t length = std::min(message.size(), sizeof out_of_memory_message - 2);
    std::memcpy(out_of_memory_message, message.data(), length);
    out_of_memory_message[length] = '\n';
    out_of_memory_length = length + 1;
    out_of_memory_status = status;
    std::set_new_handler(report_out_of_memory);
}
