/*
** Run parameters to sidecar entries and back.  The identity that a journal
** keeps is the one source of the parameters, so a parameter that decides the
** rows is in the provenance as soon as it is in the identity.
*/
#include "run_provenance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "arguments.h"
#include "grid.h"
#include "journal.h"
#include "rmacsim/version.h"
#include "statistics.h"

// Turns the options of a run into the list of parameters a sidecar keeps, and such a list back
// into options. On the way out the identity's text is split into pairs, its numbers are shortened
// and unnamed defaults are added. On the way back the pairs become command-line words for
// parse_sweep_arguments, so a sidecar meets the same rules as a typed command. Values are compared
// as text, so a number must be written the same way wherever it enters a list.
const char* const SWEEP_RESULTS_KIND = "rmacsweep results";

namespace {

/*
** A number (or a list of numbers) that the identity writes with 17 digits,
** in the shortest text that reads back the same; any other value as it is.
*/
std::string shortest(const std::string& value)
{
    // Plain integers leave here unchanged. A word such as "none" passes this test because of its
    // "e", but strtod then reads no number in it and it is returned as it is.
    if (value.find_first_of(".eE") == std::string::npos) return value;
    std::string text;
    // `start` may equal the size so that an empty item after a last comma is seen: "0.5," reaches
    // start 4 with nothing left, and the value is returned unchanged.
    for (std::size_t start = 0; start <= value.size();) {
        std::size_t comma = std::min(value.find(',', start), value.size());
        std::string item = value.substr(start, comma - start);
        char* end = nullptr;
        double x = std::strtod(item.c_str(), &end);
        // One item that is not a finite number gives back the whole value, never a list converted
        // in part.
        if (item.empty() || *end != '\0' || !std::isfinite(x)) return value;
        if (start > 0) text += ',';
        text += provenance_number(x);
        start = comma + 1;
    }
    return text;
}

/*
** Parameters that the identity names only when they differ from their
** default, with that default: the provenance names them always.
*/
parameter_list implied_parameters()
{
    // These texts must match what shortest makes of the identity's values, since parameter_words
    // recognises a default by equal text.
    return {{"quantiles", "none"}, /* no quantile columns */
            {"frame-length", provenance_number(FRAME_LENGTH)},
            {"request-slot-time", provenance_number(REQUEST_SLOT_TIME)},
            {"data-slot-time", provenance_number(DATA_SLOT_TIME)},
            {"confidence", provenance_number(DEFAULT_CONFIDENCE)}};
}

/* The options of the replications: --exact-only given replaces the others, one of the others --exact-only. */
const char* const REPLICATION_KEYS[] = {"replications", "precision", "max-replications",
                                        "exact-only", "confidence"};

bool is_replication_key(const std::string& key)
{
    return std::find(std::begin(REPLICATION_KEYS), std::end(REPLICATION_KEYS), key) !=
           std::end(REPLICATION_KEYS);
}

const std::string* value_of(const parameter_list& list, const std::string& key)
{
    // The first entry with the key counts. The pointer leads into the list and is valid only as
    // long as the list is.
    for (const auto& [k, v] : list)
        if (k == key) return &v;
    return nullptr;
}

} // namespace

parameter_list identity_parameters(const std::string& identity)
{
    parameter_list list;
    std::size_t start = 0;
    while (start < identity.size()) {
        std::size_t end = identity.find(' ', start);
        if (end == std::string::npos) end = identity.size();
        std::string word = identity.substr(start, end - start);
        std::size_t equals = word.find('=');
        // The split is at the first equals sign, and a word without one gets an empty value:
        // "x=1=2 y" gives x with "1=2" and y with "".
        list.emplace_back(word.substr(0, equals),
                          equals == std::string::npos ? "" : word.substr(equals + 1));
        start = end + 1;
    }
    return list;
}

parameter_list run_parameter_list(const sweep_options& o)
{
    parameter_list list = identity_parameters(run_identity(o));
    // Only the identity's values need shortening; the defaults added next are already in that
    // form.
    for (auto& entry : list) entry.second = shortest(entry.second);
    for (const auto& [key, value] : implied_parameters())
        if (value_of(list, key) == nullptr) list.emplace_back(key, value);
    return list;
}

provenance sweep_provenance(const sweep_options& o, const std::string& command,
                            const content_digest& content)
{
    provenance p{"rmacsweep", RMACSIM_VERSION, provenance_time(), command, SWEEP_RESULTS_KIND,
                 content, run_parameter_list(o)};
    // parameter_words treats this key apart from the others: "no" becomes --no-header and "yes"
    // gives no word.
    p.parameters.emplace_back("header", o.header ? "yes" : "no");
    return p;
}

// Writes the parameters as option words but leaves out those named in `given`, so the caller's own
// choice wins over the stored one. When it returns false, `words` may already hold the entries
// before the refused one.
bool parameter_words(const parameter_list& parameters, const std::vector<std::string>& given,
                     bool with_shard, bool with_header, std::vector<std::string>* words,
                     std::string* message)
{
    auto is_given = [&](const std::string& option) {
        return std::find(given.begin(), given.end(), option) != given.end();
    };
    bool exact_given = is_given("--exact-only"), replications_given = false;
    for (const char* key : REPLICATION_KEYS)
        if (key != std::string("exact-only") && is_given(std::string("--") + key))
            replications_given = true;
    const std::string* exact = value_of(parameters, "exact-only");
    const std::string* precision = value_of(parameters, "precision");
    bool exact_only = exact != nullptr && *exact == "yes";
    // A precision of zero means no target. It is compared as a number, so "0" and "0.0" count
    // alike.
    bool target = precision != nullptr && std::strtod(precision->c_str(), nullptr) != 0.0;
    words->clear();
    for (const auto& [key, value] : parameters) {
        std::string option = "--" + key;
        if (key == "header") {
            if (with_header && value == "no" && !is_given("--no-header")) words->push_back("--no-header");
            continue;
        }
        // The two kinds of replication options exclude each other: with --precision given a stored
        // exact-only is dropped, and with --exact-only given the stored replications, precision,
        // max-replications and confidence are.
        if ((key == "shard" && !with_shard) || is_given(option) ||
            (key == "exact-only" && replications_given) || (is_replication_key(key) && exact_given))
            continue;
        if (key == "exact-only") {
            if (exact_only) words->push_back(option);
            continue;
        }
        /* What exact-only or the absence of a target leaves unused is not an option to give. */
        if ((key == "replications" && exact_only) || (key == "precision" && !target) ||
            (key == "max-replications" && !target))
            continue;
        // The list is kept in a local because `fallback` points into it. A value equal to its
        // default gives no words.
        const parameter_list implied = implied_parameters();
        const std::string* fallback = value_of(implied, key);
        if (fallback != nullptr && *fallback == value) continue;
        // like, output and plot are refused by name, whatever is_sweep_option says of them, since
        // a sidecar may hold only parameters of the run.
        if (!is_sweep_option(option) || key == "like" || key == "output" || key == "plot") {
            *message = "names " + escape_for_message(key) +
                       ", which is no run parameter of this rmacsweep (written by a newer "
                       "version?)";
            return false;
        }
        words->push_back(option);
        words->push_back(value);
    }
    return true;
}

bool parameters_differ(const parameter_list& a, const parameter_list& b, bool with_shard,
                       std::string* a_text, std::string* b_text)
{
    // Only the first difference is reported, in the order of `a`.
    for (const auto& [key, value] : a) {
        if (key == "shard" && !with_shard) continue;
        const std::string* other = value_of(b, key);
        if (other != nullptr && *other == value) continue;
        *a_text = key + " " + escape_for_message(value);
        *b_text = key + " " + (other != nullptr ? escape_for_message(*other) : "(none)");
        return true;
    }
    // Shared keys were compared above, so only keys missing from `a` remain. If `b` alone has seed
    // 7, the texts are "seed (none)" and "seed 7".
    for (const auto& [key, value] : b)
        if (value_of(a, key) == nullptr && (key != "shard" || with_shard)) {
            *a_text = key + " (none)";
            *b_text = key + " " + escape_for_message(value);
            return true;
        }
    return false;
}

bool sweep_run_of(const provenance& p, const std::string& name, sweep_options* run,
                  std::string* message)
{
    // Sidecars of other files, such as the replication values, are told apart by their kind before
    // their parameters are looked at.
    if (p.program != "rmacsweep" || p.file != SWEEP_RESULTS_KIND) {
        *message = "the provenance " + quoted(name) + " is of " +
                   escape_for_message(p.program) + "'s " + escape_for_message(p.file) +
                   ", not of rmacsweep's results";
        return false;
    }
    std::vector<std::string> words;
    std::string why;
    // With nothing given and both shard and header wanted, the words describe the whole recorded
    // run.
    if (!parameter_words(p.parameters, {}, true, true, &words, &why)) {
        *message = "the provenance " + quoted(name) + " " + why;
        return false;
    }
    // The parser gets a command line of the program's name alone; all the options come from
    // `words`.
    const char* argv0 = "rmacsweep";
    if (parse_sweep_arguments(1, &argv0, words, 1, run, &why) != PARSE_RUN) {
        *message = "the provenance " + quoted(name) + " gives no valid run: " + why;
        return false;
    }
    return true;
}

bool read_sweep_provenance(const std::string& path, const content_digest* content, bool* present,
                           provenance* p, sweep_options* run, std::string* message)
{
    if (!read_provenance_of(path, content, present, p, message)) return false;
    // Without a sidecar this returns true and leaves `run` untouched, so a caller must look at
    // `present` before using it.
    return !*present || sweep_run_of(*p, provenance_path_for(path), run, message);
}
