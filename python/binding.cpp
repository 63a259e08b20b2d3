/*
** rmacsim._core: the compiled half of the Python module, a thin layer over
** the libraries of the programs.  Options arrive as the words the programs
** take and are read by the programs' own parsers, so a call accepts exactly
** what the command line accepts and fails with the same message; the
** results leave as the programs' own CSV text or as plain arrays.  This is
** the one place where the libraries' failures, which are return values,
** become exceptions (ValueError).
**
** Long work runs with the GIL released.  The calling thread, which
** run_sweep keeps for watching, takes the GIL back every PROGRESS_INTERVAL
** to let Python handle signals (Ctrl-C becomes KeyboardInterrupt) and to
** draw the progress; an exception there stops the sweep, which then waits
** only for the replications in flight.
*/
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "arguments.h"
#include "command.h"
#include "csv.h"
#include "options.h"
#include "parallel.h"
#include "plan_command.h"
#include "plan_options.h"
#include "plan_provenance.h"
#include "plan_search.h"
#include "provenance.h"
#include "rmacsim/delay_distribution.h"
#include "rmacsim/exact_model.h"
#include "rmacsim/tool.h"
#include "rmacsim/version.h"
#include "run_provenance.h"
#include "runner.h"

namespace py = pybind11;

namespace {

/* argv for a parser: the program's name, then the words. */
std::vector<const char*> words_of(const char* program, const std::vector<std::string>& words)
{
    std::vector<const char*> argv{program};
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    return argv;
}

/*
** The options of an rmacsweep run, read by its parser, after those of the
** run that made the file of --like when the words name one; ValueError with
** its message otherwise.
*/
sweep_options parse_sweep(const std::vector<std::string>& words)
{
    std::vector<const char*> argv = words_of("rmacsweep", words);
    int argc = static_cast<int>(argv.size() - 1);
    sweep_words named;
    scan_sweep_words(argc, argv.data(), &named);
    std::vector<std::string> base;
    std::string message;
    if (!named.like.empty() && !like_words(named, &base, &message))
        throw py::value_error(message);
    sweep_options o;
    parse_outcome parsed = parse_sweep_arguments(argc, argv.data(), base,
                                                 std::clamp(usable_cores(), 1, MAX_JOBS), &o,
                                                 &message);
    if (parsed != PARSE_RUN) throw py::value_error(message.empty() ? "not a run" : message);
    return o;
}

/* What the watch and the workers of one sweep share with Python. */
struct python_watch {
    py::object progress;            /* called as progress(points_done, points_total, cost_done, cost_total), or None */
    std::atomic<bool> stop{false};  /* set when Python raised: start nothing more */
    bool failed = false;            /* Python raised; the exception waits in its error indicator */
    std::mutex mutex{};             /* guards runs and quantiles */
    std::vector<std::vector<replication_result>>* runs = nullptr; /* by point, then replication; may be null */
    std::vector<std::vector<std::vector<double>>>* quantiles = nullptr; /* likewise, then level; with runs */
    int levels = 0;                 /* quantile levels of the plan */
};

void watch_from_python(const sweep_progress& state, void* context)
{
    python_watch& w = *static_cast<python_watch*>(context);
    if (w.failed) return;
    py::gil_scoped_acquire gil;
    try {
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (!w.progress.is_none())
            w.progress(state.points_done, state.points_total, state.cost_done, state.cost_total);
    } catch (py::error_already_set& e) {
        e.restore(); /* raised again once the sweep has stopped */
        w.failed = true;
        w.stop = true;
    }
}

void keep_replication(std::size_t index, int replication, const replication_result& run,
                      const double* quantiles, void* context)
{
    python_watch& w = *static_cast<python_watch*>(context);
    std::lock_guard<std::mutex> lock(w.mutex);
    auto r = static_cast<std::size_t>(replication);
    std::vector<replication_result>& point = (*w.runs)[index];
    std::vector<std::vector<double>>& levels = (*w.quantiles)[index];
    if (point.size() <= r) {
        point.resize(r + 1);
        levels.resize(r + 1);
    }
    point[r] = run;
    if (quantiles != nullptr) levels[r].assign(quantiles, quantiles + w.levels);
}

/* Runs the points of `o` watched from Python; rethrows what Python raised meanwhile. */
std::vector<point_result> run_watched(const sweep_options& o, const std::vector<sweep_point>& points,
                                      python_watch& w)
{
    std::vector<point_result> results;
    sweep_observer observer{watch_from_python, nullptr, &w};
    if (w.runs != nullptr) observer.replication_done = keep_replication;
    bool complete = false;
    {
        py::gil_scoped_release released;
        complete = run_sweep(points, o.parameters, o.plan, o.jobs, observer, &w.stop, &results);
    }
    if (w.failed) throw py::error_already_set();
    if (!complete) throw py::value_error("the sweep stopped before every point was complete");
    return results;
}

/* Entries of a provenance as a dict in the sidecar's order: the fixed keys, then the parameters. */
py::dict provenance_dict(const provenance& p, bool with_content)
{
    py::dict d;
    d["program"] = p.program;
    d["version"] = p.version;
    d["made"] = p.made;
    d["command"] = p.command;
    d["file"] = p.file;
    if (with_content) {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(p.content.hash));
        d["bytes"] = p.content.bytes;
        d["fnv1a64"] = std::string(hash);
    }
    for (const auto& [key, value] : p.parameters) d[py::str(key)] = value;
    return d;
}

/*
** sweep(words, progress) -> (csv, summary, provenance): the grid of
** rmacsweep's words as the CSV it writes (header and rows), its summary of
** the flags, and what a sidecar would say of the run (no file, so no length
** or hash; the command is rmacsweep's for the same rows).
*/
py::tuple sweep(const std::vector<std::string>& words, py::object progress)
{
    sweep_options o = parse_sweep(words);
    python_watch w;
    w.progress = std::move(progress);
    std::vector<point_result> results =
        run_watched(o, shard_points(o.grid, o.shard_index, o.shard_count), w);
    std::string csv = csv_header(o.plan) + "\n";
    for (const point_result& r : results) csv += csv_row(r, o.parameters);
    std::vector<const char*> argv = words_of("rmacsweep", words);
    provenance p = sweep_provenance(o, command_line_text(static_cast<int>(argv.size() - 1), argv.data()), {});
    p.program = "rmacsim.sweep";
    return py::make_tuple(csv, flag_summary(results, o.parameters), provenance_dict(p, false));
}

/*
** results_header(path) -> str or None: the header line of the rmacsweep run
** that the provenance of `path` names (its quantile columns included), None
** when the file has none or it is not rmacsweep's.
*/
py::object results_header(const std::string& path)
{
    bool present = false;
    provenance p;
    sweep_options run;
    std::string message;
    if (!read_provenance_of(path, nullptr, &present, &p, &message)) throw py::value_error(message);
    if (!present || p.file != SWEEP_RESULTS_KIND) return py::none();
    if (!read_sweep_provenance(path, nullptr, &present, &p, &run, &message)) throw py::value_error(message);
    return py::str(csv_header(run.plan));
}

/* read_provenance(path) -> dict or None: the sidecar of a results file, checked against the file. */
py::object read_provenance(const std::string& path)
{
    bool present = false;
    provenance p;
    std::string message;
    if (!read_provenance_of(path, nullptr, &present, &p, &message)) throw py::value_error(message);
    if (!present) return py::none();
    return provenance_dict(p, true);
}

/*
** simulate(words) -> (csv, summary, runs): one point as sweep gives it, and
** each replication's seed, loss ratio, utilization and mean delay.
*/
py::tuple simulate(const std::vector<std::string>& words)
{
    sweep_options o = parse_sweep(words);
    std::vector<sweep_point> points = shard_points(o.grid, 0, 1);
    if (points.size() != 1) throw py::value_error("simulate takes one point: one value of each parameter");
    if (o.plan.exact_only) throw py::value_error("simulate runs replications: use exact for the exact values");
    std::vector<std::vector<replication_result>> runs(1);
    std::vector<std::vector<std::vector<double>>> quantiles(1);
    python_watch w;
    w.progress = py::none();
    w.runs = &runs;
    w.quantiles = &quantiles;
    w.levels = o.plan.quantiles;
    std::vector<point_result> results = run_watched(o, points, w);
    const std::vector<replication_result>& mine = runs[0];
    py::array_t<int64_t> seeds(static_cast<py::ssize_t>(mine.size()));
    py::array_t<double> loss(seeds.size()), utilization(seeds.size()), delay(seeds.size());
    for (std::size_t r = 0; r < mine.size(); ++r) {
        auto i = static_cast<py::ssize_t>(r);
        seeds.mutable_at(i) = static_cast<int64_t>(o.parameters.seed) - SEED_STEP * static_cast<int64_t>(r);
        loss.mutable_at(i) = mine[r].loss_ratio;
        utilization.mutable_at(i) = mine[r].utilization;
        delay.mutable_at(i) = mine[r].mean_delay;
    }
    py::dict values;
    values["seed"] = seeds;
    values["loss"] = loss;
    values["utilization"] = utilization;
    values["delay"] = delay;
    /* Each replication's delay quantiles, named as the CSV's columns without their suffix. */
    for (int q = 0; q < o.plan.quantiles; ++q) {
        py::array_t<double> column(seeds.size());
        for (std::size_t r = 0; r < mine.size(); ++r)
            column.mutable_at(static_cast<py::ssize_t>(r)) = quantiles[0][r][static_cast<std::size_t>(q)];
        values[py::str(quantile_column(o.plan.quantile_levels[static_cast<std::size_t>(q)]))] = column;
    }
    std::string csv = csv_header(o.plan) + "\n" + csv_row(results[0], o.parameters);
    return py::make_tuple(csv, flag_summary(results, o.parameters), values);
}

/* The options of an rmacplan command, read by its parser; ValueError with its message otherwise. */
plan_options parse_plan(const std::vector<std::string>& words)
{
    std::vector<const char*> argv = words_of("rmacplan", words);
    plan_options o;
    std::string message;
    plan_parse_outcome parsed = parse_plan_arguments(static_cast<int>(argv.size() - 1), argv.data(), &o, &message);
    if (parsed != PLAN_PARSE_RUN) throw py::value_error(message.empty() ? "not a question" : message);
    return o;
}

/* Users and request slots the exact figures are computed for: rmacplan's range. */
void check_layout(int64_t N, int64_t m, int64_t k)
{
    auto refuse = [](const char* name, int64_t v, int64_t most) {
        throw py::value_error(std::string(name) + ": expected a whole number from 1 to " +
                              std::to_string(most) + ": " + std::to_string(v));
    };
    if (N < 1 || N > MAX_PLAN_USERS) refuse("users", N, MAX_PLAN_USERS);
    if (m < 1 || m > MAX_PLAN_USERS) refuse("request_slots", m, MAX_PLAN_USERS);
    if (k < 1 || k > INT32_MAX) refuse("data_slots", k, INT32_MAX);
}

/*
** exact(users, request_slots, data_slots, levels, timing_words) -> dict of
** arrays: the exact figures of every layout (three equally long int64
** arrays) and the delay quantiles at `levels`, each in (0, 1), for the
** timing of rmacplan's words (--frame-length ...; none for the default).
*/
py::dict exact(py::array_t<int64_t, py::array::c_style | py::array::forcecast> users,
               py::array_t<int64_t, py::array::c_style | py::array::forcecast> request_slots,
               py::array_t<int64_t, py::array::c_style | py::array::forcecast> data_slots,
               const std::vector<double>& levels, const std::vector<std::string>& timing_words)
{
    /* The timing as rmacplan reads it, with its checks and messages, for a question that needs no more. */
    std::vector<std::string> question{"point", "--users", "1", "--request-slots", "1", "--data-slots", "1"};
    question.insert(question.end(), timing_words.begin(), timing_words.end());
    const frame_timing timing = parse_plan(question).timing;
    py::ssize_t n = users.size();
    if (request_slots.size() != n || data_slots.size() != n)
        throw py::value_error("users, request_slots and data_slots must have one size");
    const int64_t* N = users.data();
    const int64_t* m = request_slots.data();
    const int64_t* k = data_slots.data();
    for (py::ssize_t i = 0; i < n; ++i) check_layout(N[i], m[i], k[i]);
    for (double q : levels)
        if (!(q > 0.0 && q < 1.0))
            throw py::value_error("quantiles: expected levels above 0 and below 1: " + format_default(q));
    const char* names[] = {"loss", "utilization", "throughput", "delay_mean"};
    std::vector<py::array_t<double>> figures;
    for (std::size_t f = 0; f < 4 + levels.size(); ++f) figures.emplace_back(n);
    std::vector<double*> out;
    for (auto& a : figures) out.push_back(a.mutable_data());
    {
        py::gil_scoped_release released;
        /* Layouts of one N and m share their distributions: consecutive ones reuse them. */
        layout_family family{0, 0, {}, {}, timing};
        for (py::ssize_t i = 0; i < n; ++i) {
            int Ni = static_cast<int>(N[i]), mi = static_cast<int>(m[i]), ki = static_cast<int>(k[i]);
            if (family.N != Ni || family.m != mi) family = make_layout_family(Ni, mi, timing);
            plan_point p = evaluate_layout(family, ki, no_constraints());
            const double values[] = {p.loss, p.utilization, p.throughput, p.delay_mean};
            for (int f = 0; f < 4; ++f) out[static_cast<std::size_t>(f)][i] = values[f];
            if (!levels.empty()) {
                delay_distribution law = make_delay_distribution(family.weights, ki, timing);
                for (std::size_t q = 0; q < levels.size(); ++q) out[4 + q][i] = delay_quantile(law, levels[q]);
            }
        }
    }
    py::dict result;
    for (int f = 0; f < 4; ++f) result[names[f]] = figures[static_cast<std::size_t>(f)];
    py::list quantiles;
    for (std::size_t q = 0; q < levels.size(); ++q) quantiles.append(figures[4 + q]);
    result["quantiles"] = quantiles;
    return result;
}


/* The shortest text that reads back as x: how a limit is named, as the user would write it. */
std::string shortest(double x)
{
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, x).ptr;
    return std::string(text, end);
}

/* The CSV of rmacplan's --table: the answer row, then every candidate with `meets`. */
std::string plan_rows(const plan_outcome& outcome)
{
    std::string text = std::string(PLAN_CSV_HEADER) + ",meets\n";
    for (const plan_point& p : outcome.candidates) {
        std::string row = plan_csv_row(p);
        row.insert(row.size() - 1, p.meets ? ",1" : ",0");
        text += row;
    }
    return text;
}

/*
** plan(words) -> dict: rmacplan's answer (its CSV row), the method, the
** candidates as CSV, for each constraint given whether the answer meets it
** alone ("loss", "delay", "quantile LEVEL:SECONDS"), and what a sidecar
** would say of the question.
*/
py::dict plan(const std::vector<std::string>& words)
{
    plan_options o = parse_plan(words);
    plan_outcome outcome;
    {
        py::gil_scoped_release released;
        outcome = run_plan(o);
    }
    if (!outcome.found) throw py::value_error(std::string(command_name(o.command)) + ": " + outcome.reason);
    const plan_point& a = outcome.answer;
    py::list holds;
    auto judge = [&](const std::string& name, const plan_constraints& alone) {
        plan_point alone_point = evaluate_layout(a.users, a.request_slots, a.data_slots, alone, o.timing);
        holds.append(py::make_tuple(name, alone_point.meets));
    };
    if (!std::isnan(o.limits.max_loss)) {
        plan_constraints alone = no_constraints();
        alone.max_loss = o.limits.max_loss;
        judge("loss", alone);
    }
    if (!std::isnan(o.limits.max_delay)) {
        plan_constraints alone = no_constraints();
        alone.max_delay = o.limits.max_delay;
        judge("delay", alone);
    }
    for (const quantile_limit& q : o.limits.quantiles) {
        plan_constraints alone = no_constraints();
        alone.quantiles.push_back(q);
        judge("quantile " + shortest(q.level) + ":" + shortest(q.seconds), alone);
    }
    py::dict result;
    result["answer"] = std::string(PLAN_CSV_HEADER) + "\n" + plan_csv_row(a);
    result["meets"] = a.meets;
    result["method"] = outcome.method;
    result["constraints"] = holds;
    result["candidates"] = plan_rows(outcome);
    std::vector<const char*> argv = words_of("rmacplan", words);
    provenance p = plan_provenance(o, command_line_text(static_cast<int>(argv.size() - 1), argv.data()), {});
    p.program = "rmacsim.plan";
    result["provenance"] = provenance_dict(p, false);
    return result;
}

/*
** The toolbox over flat arrays of one length, each element checked before
** the library sees it: its own parameter checks end the process.  The
** messages name the argument as the teletraffic program does.
*/
[[noreturn]] void refuse_argument(const char* name, const char* meaning, const char* problem, double value)
{
    throw py::value_error(std::string(name) + " (" + meaning + "): " + problem + ": " + format_default(value));
}

using reals = py::array_t<double, py::array::c_style | py::array::forcecast>;
using counts = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;

/* Most servers (or sources) the recurrences are run for: about 0.1 s each, as in teletraffic. */
constexpr int64_t MAX_TOOLBOX_SERVERS = 10000000;

double checked_real(const char* name, const char* meaning, double x)
{
    if (std::isnan(x)) refuse_argument(name, meaning, "not a number", x);
    if (std::isinf(x)) refuse_argument(name, meaning, "not finite", x);
    if (x < 0) refuse_argument(name, meaning, "negative", x);
    return x;
}

int checked_count(const char* name, const char* meaning, int64_t c, int64_t most)
{
    if (c < 0) refuse_argument(name, meaning, "negative", static_cast<double>(c));
    if (c > most) refuse_argument(name, meaning, ("above " + std::to_string(most)).c_str(), static_cast<double>(c));
    return static_cast<int>(c);
}

/* Arrays of one length, as the Python side makes them by broadcasting. */
template <typename... A>
py::ssize_t common_size(const py::array& first, const A&... rest)
{
    if (((rest.size() != first.size()) || ...)) throw py::value_error("the arrays must have one size");
    return first.size();
}

template <typename F>
py::array_t<double> each(py::ssize_t n, F f)
{
    py::array_t<double> out(n);
    double* o = out.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) o[i] = f(i);
    return out;
}

py::array_t<double> erlang_b(reals A, counts c)
{
    const double* a = A.data();
    const int64_t* s = c.data();
    return each(common_size(A, c), [&](py::ssize_t i) {
        return Erlang_B(checked_real("A", "offered traffic", a[i]),
                        checked_count("c", "servers", s[i], MAX_TOOLBOX_SERVERS));
    });
}

py::array_t<double> engset(reals a, counts S, counts c)
{
    const double* t = a.data();
    const int64_t* sources = S.data();
    const int64_t* servers = c.data();
    return each(common_size(a, S, c), [&](py::ssize_t i) {
        double x = checked_real("a", "traffic per idle source", t[i]);
        int s = checked_count("S", "sources", sources[i], INT32_MAX);
        int k = checked_count("c", "servers", servers[i], INT32_MAX);
        if (k > MAX_TOOLBOX_SERVERS && s > MAX_TOOLBOX_SERVERS)
            refuse_argument("c", "servers", "above 10000000 with S above it too", static_cast<double>(k));
        return Engset_blocking(x, s, k);
    });
}

py::array_t<double> erlang_b_traffic(counts c, reals B)
{
    const int64_t* s = c.data();
    const double* b = B.data();
    return each(common_size(c, B), [&](py::ssize_t i) {
        int servers = checked_count("c", "servers", s[i], INT32_MAX);
        double blocking = checked_real("B", "blocking", b[i]);
        if (servers < 1) refuse_argument("c", "servers", "must be at least 1", servers);
        if (!(blocking < 1)) refuse_argument("B", "blocking", "must be below 1", blocking);
        return Erlang_B_traffic(servers, blocking);
    });
}

py::array_t<double> erlang_b_servers(reals A, reals B)
{
    const double* a = A.data();
    const double* b = B.data();
    return each(common_size(A, B), [&](py::ssize_t i) {
        double traffic = checked_real("A", "offered traffic", a[i]);
        double target = checked_real("B", "blocking target", b[i]);
        if (traffic > 1e7) refuse_argument("A", "offered traffic", "above 1e7", traffic);
        if (!(target > 0 && target <= 1))
            refuse_argument("B", "blocking target", "must be above 0 and at most 1", target);
        return static_cast<double>(inverse_Erlang_B(traffic, target));
    });
}

} // namespace

PYBIND11_MODULE(_core, module)
{
    module.doc() = "The compiled part of rmacsim: the programs' libraries, called with the programs' words.";
    module.attr("__version__") = RMACSIM_VERSION;
    module.attr("csv_header") = CSV_HEADER;
    module.attr("plan_quantile_levels") = std::vector<double>(PLAN_QUANTILE_LEVELS, PLAN_QUANTILE_LEVELS + PLAN_QUANTILES);
    module.def("sweep", &sweep, py::arg("words"), py::arg("progress"),
               "rmacsweep's run of the words: (CSV text, flag summary, provenance).");
    module.def("results_header", &results_header, py::arg("path"),
               "The CSV header of the rmacsweep run a results file's provenance names, or None.");
    module.def("read_provenance", &read_provenance, py::arg("path"),
               "The provenance sidecar of a results file as a dict, None when it has none.");
    module.def("simulate", &simulate, py::arg("words"),
               "One point of rmacsweep's words: (CSV text, flag summary, per-replication arrays).");
    module.def("exact", &exact, py::arg("users"), py::arg("request_slots"), py::arg("data_slots"),
               py::arg("levels"), py::arg("timing_words"),
               "Exact figures of equally long int64 arrays of layouts, for rmacplan's timing words.");
    module.def("plan", &plan, py::arg("words"), "rmacplan's answer to the words.");
    module.def("quantile_column", &quantile_column, py::arg("level"),
               "The CSV's name of a delay quantile's columns without their suffix: 0.999 -> delay_p999.");
    module.def("erlang_b", &erlang_b, py::arg("A"), py::arg("c"),
               "Erlang B over equally long flat arrays, each element checked.");
    module.def("engset", &engset, py::arg("a"), py::arg("S"), py::arg("c"),
               "Engset blocking over equally long flat arrays, each element checked.");
    module.def("erlang_b_traffic", &erlang_b_traffic, py::arg("c"), py::arg("B"),
               "Erlang B's offered traffic over equally long flat arrays, each element checked.");
    module.def("erlang_b_servers", &erlang_b_servers, py::arg("A"), py::arg("B"),
               "Erlang B's server count over equally long flat arrays, each element checked.");
}
