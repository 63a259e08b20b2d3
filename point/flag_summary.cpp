/*
** The summary of a run's flags and the remedies it names.
*/
#include "point/flag_summary.h"

#include <algorithm>
#include <cmath>

#include "cli/text.h"
#include "point/flags.h"

namespace {

/*
** Seconds of simulated time beyond which a flag's remedy is no remedy: a run
** of 10^6 s is 10^9 frames, days of computing for a single replication.
*/
constexpr double LONGEST_SENSIBLE_RUN = 1e6;

/* A positive number of seconds rounded up to three significant digits, as %g writes it. */
std::string round_up(double seconds)
{
    double scale = std::pow(10.0, std::floor(std::log10(seconds)) - 2.0);
    return format_default(std::ceil(seconds / scale) * scale);
}

} // namespace

std::string flag_summary(const std::vector<point_result>& results,
                         const run_parameters& parameters)
{
    std::size_t count[FLAG_COUNT] = {}, beyond[FLAG_COUNT] = {};
    double transient = 0.0, time = 0.0;
    for (const point_result& r : results) {
        for (int bit = 0; bit < FLAG_COUNT; ++bit)
            if (r.flags & (1u << bit)) ++count[bit];
        if (r.flags & FLAG_WARMUP) {
            double t = transient_needed(r.point, r.exact.mean_delay, parameters.timing);
            if (t > LONGEST_SENSIBLE_RUN) ++beyond[0];
            else transient = std::max(transient, t);
        }
        if (r.flags & FLAG_WINDOW) {
            double t = time_needed(r.point, r.exact.mean_delay, parameters.transient_time,
                                   parameters.timing);
            if (t > LONGEST_SENSIBLE_RUN) ++beyond[1];
            else time = std::max(time, t);
        }
    }
    auto head = [&](int bit) {
        return std::string("rmacsweep: ") + flag_name(bit) + ": " + std::to_string(count[bit]) +
               " of " + std::to_string(results.size()) + " points: ";
    };
    /* What clears the points whose remedy is a run of sensible length, and how many have none. */
    auto remedy = [&](int bit, const std::string& option, double seconds, const char* rest) {
        std::string text;
        if (count[bit] > beyond[bit])
            text = "; " + option + " " + round_up(seconds) + rest + " clears " +
                   (beyond[bit] > 0 ? std::to_string(count[bit] - beyond[bit]) + " of them"
                                    : std::string("them"));
        if (beyond[bit] > 0)
            text += "; for " + std::to_string(beyond[bit]) +
                    " of them no run of sensible length would do (over 10^6 s)";
        return text + "\n";
    };
    std::string text;
    if (count[0] > 0)
        text += head(0) +
                "the warm-up is short against the time the system needs to forget its start, "
                "so the first delays measured are low" +
                remedy(0, "--transient", transient, "");
    if (count[1] > 0)
        text += head(1) +
                "the measured span is too short for the delay, whose column is expected more "
                "than 1 % low" +
                remedy(1, "--time", time, " (or a longer --transient)");
    if (count[2] > 0)
        text += head(2) +
                "an interval of zero width misses the exact value (too few events); more "
                "replications (--replications, --precision) or a longer --time\n";
    if (count[3] > 0)
        text += head(3) +
                "the subframes are longer than the 1 ms frame (24 m + 376 k > 10000): "
                "simulated as given, but not a real frame layout\n";
    if (count[4] > 0)
        text += head(4) +
                "the --precision target was not reached within --max-replications; a larger "
                "--max-replications or a longer --time\n";
    return text;
}
