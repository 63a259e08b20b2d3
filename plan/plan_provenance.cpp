/*
** rmacplan's parameters as sidecar entries: the question (its command word)
** first, then what it was asked with, the limits only when set, the
** simulation of --verify only when it ran.
*/
#include "plan_provenance.h"

#include <cmath>

#include "rmacsim/version.h"

// Turns parsed options into an ordered list of key and value strings inside one provenance record,
// leaving the options untouched. Slot lists, enums and the verify flag become words or
// comma-joined text here, while fractional values go through provenance_number. The entries keep
// the order of the add calls.
const char* const PLAN_ANSWER_KIND = "rmacplan answer";

namespace {

/* A value list; an empty one means every value the search may take. */
std::string list_text(const std::vector<int>& values)
{
    if (values.empty()) return "all";
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

// Indexed by plan_format, so the names must stay in the enum's order; a format added there without
// a name here would be read past the end.
const char* const FORMAT_NAMES[] = {"text", "csv", "table"};

} // namespace

provenance plan_provenance(const plan_options& o, const std::string& command,
                           const content_digest& content)
{
    provenance p{"rmacplan", RMACSIM_VERSION, provenance_time(), command, PLAN_ANSWER_KIND,
                 content, {}};
    auto add = [&](const char* key, const std::string& value) { p.parameters.emplace_back(key, value); };
    add("question", command_name(o.command));
    // Capacity searches for the number of users, so o.users is no input to it.
    if (o.command != COMMAND_CAPACITY) add("users", std::to_string(o.users));
    add("request-slots", list_text(o.request_slots));
    // Likewise, the data slot count is what data-slots answers, not what it is given.
    if (o.command != COMMAND_DATA_SLOTS) add("data-slots", list_text(o.data_slots));
    if (o.command == COMMAND_BEST)
        add("objective", o.objective == OBJECTIVE_THROUGHPUT ? "throughput" : "delay");
    // NaN marks a limit that was not set, so a limit of 0 is still recorded.
    if (!std::isnan(o.limits.max_loss)) add("max-loss", provenance_number(o.limits.max_loss));
    if (!std::isnan(o.limits.max_delay)) add("max-delay", provenance_number(o.limits.max_delay));
    std::string quantiles;
    for (const quantile_limit& q : o.limits.quantiles) {
        if (!quantiles.empty()) quantiles += ',';
        // Each pair is level:seconds, so two limits read as level:seconds,level:seconds under a
        // single key.
        quantiles += provenance_number(q.level) + ":" + provenance_number(q.seconds);
    }
    if (!quantiles.empty()) add("max-delay-quantile", quantiles);
    add("frame-length", provenance_number(o.timing.frame_length));
    add("request-slot-time", provenance_number(o.timing.request_slot_time));
    add("data-slot-time", provenance_number(o.timing.data_slot_time));
    add("format", FORMAT_NAMES[o.format]);
    add("verify", o.verify ? "yes" : "no");
    if (o.verify) {
        add("seed", std::to_string(o.run.seed));
        add("transient", provenance_number(o.run.transient_time));
        add("time", provenance_number(o.run.simulation_time));
        add("replications", std::to_string(o.replications));
        add("confidence", provenance_number(o.confidence));
    }
    return p;
}
