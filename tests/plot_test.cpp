/*
** Tests of the pictures: the saved results read back, the gnuplot script
** (title, legend, colours, scales, clipping, flags), the rendered files in
** every format without a gnuplot warning, and `rmacsweep plot` against the
** picture drawn while simulating.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/cli_runner.h"
#include "point/csv.h"
#include "cli/gnuplot.h"
#include "plan/plan_plot.h"
#include "sweep/plot.h"
#include "sweep/saved_results.h"

namespace {

namespace fs = std::filesystem;

// Relative names in `args`, such as r.csv or linear.svg, land in `directory`, because the first of
// the two trailing options is the working directory. Tests that must hide gnuplot don't use this
// helper: they call run_cli themselves and name a folder without gnuplot in the second option,
// which replaces PATH.
cli_output run_sweep_in(const fs::path& directory, const std::vector<std::string>& args)
{
    return run_cli(RMACSWEEP_PATH, "rmacsweep", args, {directory.string(), ""});
}

// Looks gnuplot up on the PATH of the test process and throws the found path away. Tests that hand
// the path to render_plot look it up a second time. Rendering tests call this first and skip, so a
// machine without gnuplot still runs the tests of the script text.
bool have_gnuplot()
{
    std::string path;
    return find_on_path("gnuplot", &path);
}

/* A row of a run with seed -1, warm-up 0.1 s, 2 s, six replications. */
plot_row row(int users, int m, int k, double loss, double utilization, double delay)
{
    // The exact values equal the simulated means, so a test that wants them to differ must change
    // one afterwards. Bounds are not held to a valid range here: a loss of 0.005 gets the interval
    // -0.005 to 0.015.
    plot_row r;
    r.point = {users, m, k};
    r.seed = -1;
    r.transient_time = 0.1;
    r.simulation_time = 2;
    r.replications = 6;
    // An interval is written mean, low, high. Loss and utilization get a fixed half width of 0.01,
    // while the delay gets 10 % of its mean, so a delay of 10 ms spans 9 to 11 ms.
    r.loss_ratio = {loss, loss - 0.01, loss + 0.01};
    r.utilization = {utilization, utilization - 0.01, utilization + 0.01};
    r.mean_delay = {delay, delay * 0.9, delay * 1.1};
    r.exact = {loss, utilization, delay};
    return r;
}

/* Users 5, 10, 15 for each m of `request_slots`, k = 8. */
std::vector<plot_row> sweep_rows(const std::vector<int>& request_slots)
{
    // The order of the rows matters, because tests change single rows by index: m is the outer
    // loop and N the inner one. With {20, 40}, rows 0 to 2 are N = 5, 10, 15 at m = 20 and rows 3
    // to 5 the same users at m = 40. At m = 20 the losses are 0.005, 0.01 and 0.015, the
    // utilizations 0.55, 0.6 and 0.65 and the delays 5, 10 and 15 ms.
    std::vector<plot_row> rows;
    for (int m : request_slots)
        for (int n = 5; n <= 15; n += 5)
            rows.push_back(row(n, m, 8, 0.02 * n / m, 0.5 + 0.01 * n, 0.001 * n));
    return rows;
}

// Builds the SVG form of the script, which is why tests may search its text for `set terminal svg
// size`. A refusal is recorded with EXPECT_TRUE, since ASSERT_TRUE cannot be used in a function
// that returns a value. The caller then goes on with whatever the script holds, so the message
// printed here is the one to read first.
plot_script script_of(const std::vector<plot_row>& rows, const plot_style& style = default_plot_style())
{
    plot_script s;
    std::string message;
    EXPECT_TRUE(plot_script_text(rows, style, "out.svg", PLOT_SVG, &s, &message)) << message;
    return s;
}

// A null `metrics` asks for the three default panels and a null `log_y` for linear axes. A list
// that does not parse is recorded as a failure, but the style is returned all the same.
plot_style style_of(const char* metrics, const char* log_y)
{
    plot_style style;
    std::string message;
    EXPECT_TRUE(parse_plot_style(metrics, log_y, &style, &message)) << message;
    return style;
}

/* The data file's rows as numbers, blocks (curves) apart. */
std::vector<std::vector<std::vector<double>>> data_blocks(const std::string& text)
{
    // The result is indexed [block][row][column] from 0, while gnuplot counts columns from 1, so
    // column 4 of the script is index 3 here. Two blank lines in a row start a new block, the
    // separator gnuplot's `index` uses; one alone is skipped, and a third adds nothing because the
    // count is compared with exactly 2. The list starts with one empty block, so empty text gives
    // one block without rows.
    std::vector<std::vector<std::vector<double>>> blocks(1);
    std::istringstream in(text);
    std::string line;
    int blank = 0;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (++blank == 2) blocks.emplace_back();
            continue;
        }
        blank = 0;
        // The fields are read as words first, because extracting a double directly from a stream
        // does not accept NaN.
        std::istringstream fields(line);
        std::vector<double> values;
        std::string field;
        while (fields >> field) values.push_back(field == "NaN" ? NAN : std::stod(field));
        blocks.back().push_back(values);
    }
    return blocks;
}

/* Equal, or both undefined. */
bool same(double a, double b)
{
    // NaN is unequal to itself, so a plain comparison would fail for two undefined values that
    // agree. Infinities need no special case: they compare equal with ==.
    return a == b || (std::isnan(a) && std::isnan(b));
}

/* The y range a panel's script sets. */
std::pair<double, double> y_range_of(const std::string& script, const std::string& panel_title)
{
    // Relies on the order within a panel: the title comes first and its range after it, so the
    // first range found past the title is the panel's own. A title that is absent keeps `range` at
    // npos and no search is made from there.
    std::size_t at = script.find("set title '" + panel_title + "'");
    std::size_t range = at == std::string::npos ? at : script.find("set yrange [", at);
    if (range == std::string::npos) {
        // The failure is recorded here and NaN returned, so the comparisons made by the caller
        // fail too, rather than pass on a stale number.
        ADD_FAILURE() << "no y range for " << panel_title;
        return {NAN, NAN};
    }
    // `set yrange [` is 12 characters long, so `low` is the first character of the lower bound.
    // For `set yrange [0:20]` the lower text is cut at the colon; the upper one is not cut, since
    // strtod stops at the closing bracket.
    std::size_t low = range + 12, colon = script.find(':', low);
    /* strtod, not stod: a subnormal bound is a value, not an error. */
    return {std::strtod(script.substr(low, colon - low).c_str(), nullptr),
            std::strtod(script.substr(colon + 1).c_str(), nullptr)};
}

/* The word after `key` in `text` (up to a blank or a quote), or empty. */
std::string word_after(const std::string& text, const std::string& key)
{
    // Only the first occurrence counts. A key may end in a quote: with `linecolor rgb '` the word
    // is the colour up to the closing quote. A newline does not end a word, so callers pass single
    // lines or know that a blank follows. When no blank or quote follows, the length wraps to a
    // huge number, which substr cuts to the rest of the text.
    std::size_t at = text.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return text.substr(at, text.find_first_of(" '", at) - at);
}

/* `row` with field `index` (from 0) replaced by `value`. */
std::string with_field(const std::string& row, int index, const std::string& value)
{
    // Walks over `index` commas, then takes the nearer of the next comma and the newline as the
    // end. with_field("1,2,3\n", 1, "9") starts at 2, ends at 3 and gives "1,9,3\n". The row must
    // end in a newline, or the last field has no end. The index must exist: past the last comma,
    // npos + 1 wraps to 0 and the first field would be replaced.
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start = row.find(',', start) + 1;
    std::size_t end = std::min(row.find(',', start), row.find('\n', start));
    return row.substr(0, start) + value + row.substr(end);
}

// The search resumes one character after each hit, not after the whole match, so overlapping
// occurrences would be counted as well.
std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// Runs both lists through the parser together, because they depend on each other: a log scale may
// only be asked for a panel that is drawn. Besides names that are unknown, the refusals cover a
// repeated name, an empty list, a trailing comma and a wrong capital.
TEST(PlotStyle, MetricListsChoosePanelsAndLogScales)
{
    struct style_case {
        const char* metrics;
        const char* log_y;
        std::vector<plot_metric> panels; /* empty: refused */
        // Indexed by metric number, not by the panel's place. For "delay,loss" with a log loss the
        // expectation is {true, false, false}, although loss is the second panel.
        std::vector<bool> log;
        std::string message;
    };
    const style_case cases[] = {
        {nullptr, nullptr, {METRIC_LOSS, METRIC_UTILIZATION, METRIC_DELAY}, {false, false, false}, ""},
        {"delay,loss", "loss", {METRIC_DELAY, METRIC_LOSS}, {true, false, false}, ""},
        {nullptr, "delay,utilization", {METRIC_LOSS, METRIC_UTILIZATION, METRIC_DELAY}, {false, true, true}, ""},
        {"utilization", nullptr, {METRIC_UTILIZATION}, {false, false, false}, ""},
        {"loss,loss", nullptr, {}, {}, "--metrics: loss is named twice"},
        {"loss,", nullptr, {}, {}, "--metrics: expected a comma-separated list of loss, utilization, delay: loss,"},
        {"", nullptr, {}, {}, "--metrics: expected a comma-separated list of loss, utilization, delay: "},
        {"Loss", nullptr, {}, {}, "--metrics: expected a comma-separated list of loss, utilization, delay: Loss"},
        {"loss", "delay", {}, {}, "--log-y: delay is not among the panels"},
        {nullptr, "speed", {}, {}, "--log-y: expected a comma-separated list of loss, utilization, delay: speed"},
    };
    for (const style_case& c : cases) {
        // The null lists are replaced by a word, because building a std::string from a null
        // pointer is undefined.
        SCOPED_TRACE(std::string(c.metrics ? c.metrics : "(none)") + " / " + (c.log_y ? c.log_y : "(none)"));
        plot_style style;
        std::string message;
        bool ok = parse_plot_style(c.metrics, c.log_y, &style, &message);
        EXPECT_EQ(ok, !c.panels.empty());
        // After a refusal only the message is compared; nothing is assumed about what the style
        // holds then.
        if (!ok) {
            EXPECT_EQ(message, c.message);
            continue;
        }
        EXPECT_EQ(style.metrics, c.panels);
        for (int m = 0; m < METRIC_COUNT; ++m) EXPECT_EQ(style.log_y[m], c.log[m]) << m;
    }
}

// Writes two results as CSV text, reads the text back in several layouts and compares with rows
// built directly from the same results. The second result holds NaN and infinity, the first a
// negative bound and a value with sixteen digits, so that lost precision or a lost special value
// would show.
TEST(SavedResults, ReadBackExactlyInEveryLayoutASweepWrites)
{
    point_result a{{5, 20, 8}, {0.1, -0.02, 0.22}, {0.5, 0.4, 0.6}, {0.0012, 0.0011, 0.0013},
                   {0.0999999999999999, 0.51, 0.00125}, 6, 0};
    point_result b = a;
    b.point = {10, 20, 8};
    b.exact.mean_delay = INFINITY;
    b.loss_ratio = {NAN, NAN, NAN};
    run_parameters parameters{-3, 0.25, 1.5};
    // These rows never pass through text and are what the reader must reproduce. They are first
    // checked against literal numbers, since otherwise a mistake common to saved_rows and the
    // reader would go unnoticed.
    std::vector<plot_row> expected = saved_rows({a, b}, parameters);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(expected[0].loss_ratio.low, -0.02) << "the CSV keeps the numbers; only pictures clip";
    EXPECT_EQ(expected[0].exact.loss_ratio, 0.0999999999999999);
    EXPECT_EQ(expected[1].exact.mean_delay, INFINITY);
    EXPECT_TRUE(std::isnan(expected[1].loss_ratio.mean));
    EXPECT_EQ(expected[0].seed, -3);
    EXPECT_EQ(expected[0].transient_time, 0.25);

    // CSV_HEADER carries no newline of its own, while csv_row ends its line, which is why newlines
    // are added after the header only.
    std::string header = CSV_HEADER, rows = csv_row(a, parameters) + csv_row(b, parameters);
    std::string first_row = csv_row(a, parameters);
    // The header with 18 columns: 6 settings, 9 simulated numbers and 3 exact ones, without
    // replications and flags.
    std::string old_header =
        "users,request_slots,data_slots,seed,transient_time,simulation_time,loss_mean,loss_low,"
        "loss_high,utilization_mean,utilization_low,utilization_high,delay_mean,delay_low,"
        "delay_high,loss_exact,utilization_exact,delay_exact";
    /* The same rows with the columns in another order, and an unknown column. */
    std::string shuffled = "note,data_slots,users,request_slots,seed,transient_time,simulation_time,"
                           "loss_exact,utilization_exact,delay_exact,loss_mean,loss_low,loss_high,"
                           "utilization_mean,utilization_low,utilization_high,delay_mean,"
                           "delay_low,delay_high\n"
                           "7,8,5,20,-3,0.25,1.5,0.0999999999999999,0.51,0.00125,0.1,-0.02,0.22,"
                           "0.5,0.4,0.6,0.0012,0.0011,0.0013\r\n"
                           "7,8,10,20,-3,0.25,1.5,0.0999999999999999,0.51,inf,nan,nan,nan,"
                           "0.5,0.4,0.6,0.0012,0.0011,0.0013\r\n";
    struct layout_case {
        const char* what;
        std::string text;
    };
    const layout_case cases[] = {
        {"with header", header + "\n" + rows},
        {"without header (a --no-header part)", rows},
        {"parts concatenated with their headers, blank lines between",
         header + "\n" + first_row + "\n\n" + header + "\n" + csv_row(b, parameters)},
        {"columns reordered, one unknown, CRLF", shuffled},
    };
    // The reordered layout starts with a column `note` whose value 7 must be passed over, and it
    // has no replications or flags columns. Its rows end in CRLF after a header that ends in a
    // plain newline, so a carriage return left on the last field would spoil delay_high.
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<plot_row> got;
        std::string message;
        ASSERT_TRUE(read_saved_results(c.text, "r.csv", &got, &message)) << message;
        // Stops the test before the loop below indexes a row that is not there.
        ASSERT_EQ(got.size(), 2u);
        // One or more members of each group are compared, enough to reveal columns that were
        // shifted or mixed up. Values that may be undefined go through same(), since the second
        // row's loss interval is NaN throughout.
        for (std::size_t i = 0; i < 2; ++i) {
            const plot_row &g = got[i], &e = expected[i];
            EXPECT_EQ(g.point.users, e.point.users);
            EXPECT_EQ(g.point.request_slots, e.point.request_slots);
            EXPECT_EQ(g.point.data_slots, e.point.data_slots);
            EXPECT_EQ(g.seed, e.seed);
            EXPECT_EQ(g.simulation_time, e.simulation_time);
            EXPECT_TRUE(same(g.loss_ratio.high, e.loss_ratio.high)) << "loss_ratio.high";
            EXPECT_TRUE(same(g.utilization.low, e.utilization.low)) << "utilization.low";
            EXPECT_TRUE(same(g.mean_delay.mean, e.mean_delay.mean)) << "mean_delay.mean";
            EXPECT_TRUE(same(g.exact.utilization, e.exact.utilization)) << "exact.utilization";
            EXPECT_TRUE(same(g.exact.mean_delay, e.exact.mean_delay)) << "exact.mean_delay";
            EXPECT_EQ(std::isnan(g.loss_ratio.mean), std::isnan(e.loss_ratio.mean));
        }
    }

    /* Older files: six replications, no flags; newer: both columns, empty simulated columns. */
    std::vector<plot_row> got;
    std::string message;
    // Cuts the row after its exact delay: the search finds 0.00125, then the comma behind it, and
    // drops that comma with the replications and flags that follow. The 18 fields that remain
    // match old_header.
    std::string old_row = first_row.substr(0, first_row.find(",", first_row.find("0.00125")));
    ASSERT_TRUE(read_saved_results(old_header + "\n" + old_row + "\n", "old.csv", &got, &message))
        << message;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].replications, 6);
    EXPECT_EQ(got[0].flags, "");
    // Emptied so that the size check below counts the rows of the next file alone.
    got.clear();
    // The row has nine empty fields where the simulated numbers go, which must read as undefined,
    // not as 0 or as an error. That fits its replications of 0: only the exact values 0.5, 0.25
    // and 0.003 are there.
    ASSERT_TRUE(read_saved_results(old_header + ",replications,flags\n"
                                   "7,3,2,-1,0.1,1,,,,,,,,,,0.5,0.25,0.003,0,frame\n",
                                   "new.csv", &got, &message))
        << message;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].replications, 0);
    EXPECT_EQ(got[0].flags, "frame");
    EXPECT_TRUE(std::isnan(got[0].utilization.mean));
    EXPECT_EQ(got[0].exact.mean_delay, 0.003);
}

// Starts from one valid row and spoils a field or two at a time, so each refusal can be traced to
// a single rule. The full message is compared, including file name, line and column, because that
// is what a user has to find the place with.
TEST(SavedResults, RefuseWhatNoSweepWrote)
{
    std::string header = CSV_HEADER;
    // Counted from the header itself, so that the expected message about the number of fields
    // follows when a column is added.
    std::size_t columns = std::count(header.begin(), header.end(), ',') + 1;
    point_result a{{5, 20, 8}, {0.1, 0, 0.2}, {0.5, 0.4, 0.6}, {0.001, 0.001, 0.001},
                   {0.1, 0.5, 0.001}, 6, 0};
    std::string good = csv_row(a, {-1, 0.1, 2});
    struct bad_case {
        std::string text;
        std::string message;
    };
    // The indices given to with_field are CSV columns from 0: 6 to 8 are loss mean, low and high,
    // 9 to 11 utilization, 12 to 14 delay, 15 to 17 the exact values, 18 replications, 19 flags.
    // Some cases change two fields so that only the intended rule is broken: a loss mean of -5
    // gets the low bound -6, because otherwise the low bound would lie above the mean. 2147483648
    // is one more than a 32-bit int holds.
    const bad_case cases[] = {
        {"users,request_slots,data_slots\n1,2,3\n", "r.csv:1: the header has no column seed"},
        {header + "\n" + good + "5,20,8\n",
         "r.csv:3: 3 fields where the file has " + std::to_string(columns)},
        {"1,2,3\n", "r.csv:1: no header, and 3 fields where a sweep writes 18 or 20"},
        {header + "\n" + with_field(good, 0, "0"), "r.csv:2: users: not a number a sweep writes: '0'"},
        {header + "\n" + with_field(good, 6, "abc"),
         "r.csv:2: loss_mean: not a number a sweep writes: 'abc'"},
        {header + "\n" + with_field(good, 3, "-1.5"),
         "r.csv:2: seed: not a number a sweep writes: '-1.5'"},
        {header + "\n" + with_field(good, 2, "2.5e"),
         "r.csv:2: data_slots: not a number a sweep writes: '2.5e'"},
        {header + "\n" + with_field(good, 17, " 1"),
         "r.csv:2: delay_exact: not a number a sweep writes: ' 1'"},
        {header + "\n" + with_field(good, 1, "2147483648"),
         "r.csv:2: request_slots: not a number a sweep writes: '2147483648'"},
        {good + header + "\n", "r.csv:2: a header after rows without one"},
        {header + "\n" + good + "users,data_slots\n", "r.csv:3: a header unlike the first one"},
        {"users,users,request_slots\n", "r.csv:1: the header names users twice"},
        {header + "\n" + with_field(good, 19, "warmup;\x1b[2J"),
         "r.csv:2: flags: not a list of flags a sweep writes: 'warmup;\\x1b[2J'"},
        /* Numbers, but none a sweep writes. */
        {header + "\n" + with_field(good, 7, "nan"),
         "r.csv:2: loss_low: nan beside loss_mean: 0.10000000000000001: a sweep writes a mean "
         "and its bounds all defined or all nan"},
        {header + "\n" + with_field(good, 14, "inf"), "r.csv:2: delay_high: inf is not finite"},
        {header + "\n" + with_field(with_field(good, 6, "-5"), 7, "-6"),
         "r.csv:2: loss_mean: -5 is a ratio below 0"},
        {header + "\n" + with_field(with_field(good, 6, "1.5"), 8, "2"),
         "r.csv:2: loss_mean: 1.5 is a ratio above 1"},
        {header + "\n" + with_field(good, 11, "0.3"),
         "r.csv:2: utilization_high: 0.29999999999999999 is below its mean 0.5"},
        {header + "\n" + with_field(good, 9, "0.35"),
         "r.csv:2: utilization_low: 0.40000000000000002 is above its mean 0.34999999999999998"},
        {header + "\n" + with_field(with_field(good, 12, "-0.001"), 13, "-0.002"),
         "r.csv:2: delay_mean: -0.001 is a negative delay"},
        {header + "\n" + with_field(good, 18, "0"),
         "r.csv:2: loss_mean: 0.10000000000000001 is a simulated value, but replications is 0 "
         "(exact-only)"},
        {header + "\n" + with_field(good, 15, "1.5"), "r.csv:2: loss_exact: 1.5 is a ratio above 1"},
        {header + "\n" + with_field(good, 17, "-1"), "r.csv:2: delay_exact: -1 is a negative delay"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<plot_row> rows;
        std::string message;
        EXPECT_FALSE(read_saved_results(c.text, "r.csv", &rows, &message));
        EXPECT_EQ(message, c.message);
    }
    /* What a sweep does write: an undefined metric, an infinite exact delay (N >> m). */
    for (const std::string& text :
         {with_field(with_field(with_field(good, 6, "nan"), 7, "nan"), 8, "nan"),
          with_field(good, 17, "inf")}) {
        // Both texts are near relatives of refused ones. NaN in loss_low alone is refused, but NaN
        // in mean, low and high together passes; infinity is refused in delay_high, a simulated
        // bound, but passes in delay_exact.
        SCOPED_TRACE(text);
        std::vector<plot_row> rows;
        std::string message;
        EXPECT_TRUE(read_saved_results(header + "\n" + text, "r.csv", &rows, &message)) << message;
    }
    std::vector<plot_row> rows;
    std::string message;
    std::string old_header = header.substr(0, header.find(",replications"));
    std::string old_row = good;
    // Each pass cuts at the last comma, which removes the last field with the newline, and puts
    // the newline back. From 20 columns two passes remove flags and replications and leave 18.
    for (std::size_t c = columns; c > 18; --c) old_row = old_row.substr(0, old_row.rfind(',')) + "\n";
    // A header may name replications without flags. The newline of the shortened row is dropped
    // before ",x" is appended, so x falls in that 19th column. The refusal must concern its value,
    // not the number of columns.
    EXPECT_FALSE(read_saved_results(old_header + ",replications\n" + old_row.substr(0, old_row.size() - 1) +
                                        ",x\n",
                                    "r.csv", &rows, &message));
    EXPECT_EQ(message, "r.csv:2: replications: not a number a sweep writes: 'x'");
}

// A setting that all rows share belongs in the title, one that differs between curves in the
// legend, and never in both. The cases go from one varying setting to none, then to two at once,
// then to replications, which differ by point without making a new curve.
TEST(PlotScript, TitleSaysWhatWasHeldFixedAndTheLegendWhatVaries)
{
    std::string s = script_of(sweep_rows({20, 40})).script;
    // The script uses the minus sign U+2212 and the middle dot U+00B7, so a search for "-1" with a
    // hyphen would not find the seed.
    EXPECT_NE(s.find("'k = 8 data slots \u00b7 seed \u22121 \u00b7 warm-up 0.1 s \u00b7 2 s simulated"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("6 replications \u00b7 95 % intervals"), std::string::npos);
    EXPECT_EQ(s.find("request slots \u00b7"), std::string::npos) << "m varies: not in the title";
    // There are three panels, so a count of one shows that the legend entries are not repeated in
    // each of them.
    EXPECT_EQ(count_of(s, "title 'm = 20'"), 1u) << "one legend for the figure";
    EXPECT_EQ(count_of(s, "title 'm = 40'"), 1u);
    EXPECT_EQ(count_of(s, "set xlabel 'number of users N'"), 1u);

    /* Only the users vary: a single curve, no legend, the title holds m. */
    s = script_of(sweep_rows({20})).script;
    EXPECT_NE(s.find("'m = 20 request slots \u00b7 k = 8 data slots \u00b7 seed \u22121"),
              std::string::npos);
    EXPECT_EQ(s.find(" title 'm = "), std::string::npos);

    /* Two seeds and two k: both in the legend, neither in the title; x is the longest axis. */
    std::vector<plot_row> rows = sweep_rows({20});
    // The second set differs in seed and k at once, which makes two curves and not four. Users
    // have three values against two for k, so users stay on the x axis.
    for (plot_row r : sweep_rows({20})) {
        r.seed = -1001;
        r.point.data_slots = 4;
        rows.push_back(r);
    }
    s = script_of(rows).script;
    EXPECT_NE(s.find("title 'k = 4, seed \u22121001'"), std::string::npos) << s;
    EXPECT_NE(s.find("title 'k = 8, seed \u22121'"), std::string::npos);
    EXPECT_EQ(s.find("seed \u22121 \u00b7"), std::string::npos);

    /* Replications that a precision target chose per point: one curve, their range in the title. */
    std::vector<plot_row> precise = sweep_rows({20});
    // The rows now hold 12, 6 and 48 replications. The title must give the smallest and the
    // largest, 6 to 48, although the smallest is neither first nor last.
    precise[0].replications = 12;
    precise[2].replications = 48;
    s = script_of(precise).script;
    EXPECT_NE(s.find("6 to 48 replications \u00b7 95 % intervals"), std::string::npos) << s;
    // Three panels with two plot elements each, the marks and the line, make six uses of index 0.
    // A second index would mean that the replications had split the curve.
    EXPECT_EQ(count_of(s, "data0 index 0 "), 6u) << "one curve: marks and line in each panel";
    EXPECT_EQ(s.find("data0 index 1 "), std::string::npos);

    /* Exact values only: no intervals promised. */
    for (plot_row& r : rows) r.replications = 0;
    // The rows still hold simulated intervals; setting replications to 0 is enough to make the
    // figure an exact one.
    s = script_of(rows).script;
    EXPECT_NE(s.find("exact values only"), std::string::npos);
    EXPECT_EQ(s.find("95 %"), std::string::npos);
}

// Draws more curves than there are colours and gathers, from the plot lines of the script, which
// colours and styles belong to each data index. Curves must stay distinguishable even when a
// colour comes back.
TEST(PlotScript, EachCurveHasOneColourForItsMarksAndItsLine)
{
    std::vector<int> many;
    std::vector<plot_row> rows;
    // Eight values of m with ten users each. The users must outnumber the values of m, because the
    // axis with the most values becomes x; with fewer users m would move to the x axis and there
    // would not be eight curves.
    for (int m = 10; m <= 80; m += 10) {
        many.push_back(m);
        for (int n = 1; n <= 10; ++n) rows.push_back(row(n, m, 8, 0.01 * n, 0.5, 0.001 * n));
    }
    // A single panel keeps the expected styles at two for each curve: marks with error bars and a
    // line.
    plot_script p = script_of(rows, style_of("loss", nullptr));
    std::map<int, std::set<std::string>> colours_of_curve;
    std::map<int, std::set<std::string>> styles_of_curve;
    std::istringstream lines(p.script);
    for (std::string line; std::getline(lines, line);) {
        // Lines that draw no data block have no such key and are skipped.
        std::string index = word_after(line, "data0 index ");
        if (index.empty()) continue;
        int curve = std::stoi(index);
        std::string style = word_after(line, " with ");
        std::string mark = word_after(line, " pointtype "), width = word_after(line, " linewidth ");
        colours_of_curve[curve].insert(word_after(line, "linecolor rgb '"));
        // Marks are recorded by their point type and lines by their width, so the set of a curve
        // shows both kinds of element and whether either varies.
        styles_of_curve[curve].insert(style + (mark.empty() ? " linewidth " + width : " pointtype " + mark));
    }
    ASSERT_EQ(colours_of_curve.size(), many.size());
    std::map<std::string, int> curves_of_colour;
    std::set<std::string> styles;
    for (const auto& [curve, colours] : colours_of_curve) {
        SCOPED_TRACE(curve);
        EXPECT_EQ(colours.size(), 1u) << "marks and line share the curve's colour";
        EXPECT_EQ(styles_of_curve[curve].size(), 2u) << "marks with bars, and a line";
        ++curves_of_colour[*colours.begin()];
        // Joins the colour with the curve's styles into one text. The styles come from a sorted
        // set, so two curves that look the same give the same text and collapse into one entry
        // below.
        std::string look = *colours.begin();
        for (const std::string& style : styles_of_curve[curve]) look += " " + style;
        styles.insert(look);
    }
    // With eight curves, two colours are used twice. Those pairs can only be told apart by their
    // marks, which the count of looks below confirms.
    EXPECT_EQ(curves_of_colour.size(), 6u) << "six colours, then they repeat";
    EXPECT_EQ(curves_of_colour.count("#F0E442"), 0u) << "no yellow on white";
    EXPECT_EQ(styles.size(), many.size()) << "a repeated colour comes with another mark";
    std::set<std::string> okabe_ito = {"#E69F00", "#56B4E9", "#009E73", "#F0E442",
                                       "#0072B2", "#D55E00", "#CC79A7", "#000000"};
    for (const auto& [c, n] : curves_of_colour) EXPECT_EQ(okabe_ito.count(c), 1u) << c;
}

// Intervals computed from replications may reach below 0 or above 1, which no ratio can. Each row
// here gets one such bound in another metric, and the delay, which is no ratio, must keep its
// negative bound.
TEST(PlotScript, RatioIntervalsAreClippedInThePictureOnly)
{
    std::vector<plot_row> rows = sweep_rows({20});
    rows[0].loss_ratio = {0.01, -0.05, 0.07};
    rows[1].utilization = {0.98, 0.9, 1.06};
    rows[2].mean_delay = {0.004, -0.001, 0.009};
    plot_script p = script_of(rows);
    std::vector<std::vector<std::vector<double>>> blocks = data_blocks(p.data.at(0));
    ASSERT_EQ(blocks.size(), 1u);
    // Rows are the users 5, 10, 15 and column indices start at 0, one less than the numbers in the
    // comment below. The low loss bound, gnuplot's column 4, is d[0][3]; the high utilization
    // bound, column 10, is d[1][9].
    const std::vector<std::vector<double>>& d = blocks[0];
    ASSERT_EQ(d.size(), 3u);
    ASSERT_EQ(d[0].size(), 16u) << "x and five columns per panel";
    /* Panels: loss 2-6, utilization 7-11, delay 12-16 (mean, flagged mean, low, high, exact). */
    EXPECT_EQ(d[0][3], 0.0) << "loss low clipped to 0";
    EXPECT_EQ(d[0][4], 0.07);
    EXPECT_EQ(d[1][9], 1.0) << "utilization high clipped to 1";
    EXPECT_EQ(d[1][8], 0.9);
    // The data file holds milliseconds, so -0.001 s becomes -1. The comparison allows for rounding
    // in that multiplication, unlike the ratios above, which are compared exactly.
    EXPECT_DOUBLE_EQ(d[2][13], -1.0) << "a delay is no ratio: its interval stays, in ms";
    EXPECT_DOUBLE_EQ(d[2][11], 4.0);
    EXPECT_EQ(y_range_of(p.script, "loss ratio").first, 0) << "no ratio axis below 0";
    EXPECT_EQ(y_range_of(p.script, "utilization").second, 1) << "nor above 1";
    // The axis must reach down to the bar that ends at -1 ms; the slack to -0.9 leaves the exact
    // rounding of the axis open.
    EXPECT_LT(y_range_of(p.script, "mean access delay (ms)").first, -0.9);
}

// A logarithm has no place for 0, negative or undefined values. The changed rows provide each
// kind: row 0 has a zero mean and a zero exact value, row 1 an interval that crosses 0, row 4 an
// undefined exact value.
TEST(PlotScript, LogScaleLeavesOutZerosAndUndefinedValuesWithANote)
{
    std::vector<plot_row> rows = sweep_rows({20, 40});
    rows[0].loss_ratio = {0, 0, 0};
    rows[0].exact.loss_ratio = 0;
    rows[1].loss_ratio = {1e-6, -1e-6, 3e-6};
    rows[4].exact.loss_ratio = NAN;
    plot_script p = script_of(rows, style_of("utilization,loss", "loss"));
    // The leading newline keeps `unset logscale y` from being counted, since that text contains
    // `set logscale y`.
    EXPECT_EQ(count_of(p.script, "\nset logscale y"), 1u);
    std::size_t log = p.script.find("\nset logscale y"), loss = p.script.find("set title 'loss ratio'");
    std::size_t utilization = p.script.find("set title 'utilization'");
    EXPECT_LT(utilization, loss) << "panels in the order asked for";
    EXPECT_LT(loss, log);
    // The two zeros are the mean and the exact value of the same point, so values are counted and
    // not points. The negative lower bound in row 1 is not counted, because its mean is still
    // drawn.
    EXPECT_NE(p.script.find("loss ratio: 1 undefined value and 2 zeros left out (log scale)."),
              std::string::npos)
        << p.script;
    std::vector<std::vector<std::vector<double>>> blocks = data_blocks(p.data.at(0));
    /* Loss is the second panel: columns 7-11. */
    EXPECT_TRUE(std::isnan(blocks[0][0][6]));
    EXPECT_TRUE(std::isnan(blocks[0][0][10]));
    // Loss indices 6 to 10 are mean, flagged mean, low, high and exact. The mean of 1e-6 stays as
    // it is, while its low bound of -1e-6 must be replaced by something positive.
    EXPECT_EQ(blocks[0][1][6], 1e-6);
    EXPECT_GT(blocks[0][1][8], 0) << "a bar reaching 0 ends at the bottom of the log axis";
    EXPECT_NE(p.script.find("set yrange [1e-6:1e"), std::string::npos) << p.script;
}

// Powers of ten alone would give a narrow log axis hardly any labels, so its tics are listed one
// by one. The intervals here run from 4.5 to 16.5 ms, which the axis rounds outwards to 1 and 100.
TEST(PlotScript, LogAxesOfAFewDecadesAreLabelledAtRoundValues)
{
    /* Delays of 5 to 15 ms: one decade and a half, labelled 1, 2, 5 times each power of ten. */
    plot_script p = script_of(sweep_rows({20}), style_of("delay", "delay"));
    EXPECT_NE(p.script.find("set format y '%g'\nset ytics (1, 2, 5, 10, 20, 50, 100)\n"
                            "set yrange [1e0:1e2]"),
              std::string::npos)
        << p.script;
    /* Losses over nine decades: powers of ten only. */
    std::vector<plot_row> rows = sweep_rows({20});
    // Stretches the losses from 1e-9 to 0.025, the upper bound at N = 15. Labels at 1, 2 and 5
    // would crowd such an axis, so the tics go back to gnuplot's own choice and are written as
    // powers.
    rows[0].loss_ratio = {1e-9, 1e-9, 1e-9};
    p = script_of(rows, style_of("loss", "loss"));
    EXPECT_NE(p.script.find("set format y '10^{%L}'\nset ytics autofreq\n"), std::string::npos);
}

// The unit is chosen for the whole panel, and the data file has to follow it. The first point has
// a delay of 0.005 s, so the same field reads 5 in one picture and 0.005 in the other.
TEST(PlotScript, DelayInMillisecondsOrInSecondsWhenLong)
{
    std::vector<plot_row> rows = sweep_rows({20});
    plot_script p = script_of(rows, style_of("delay", nullptr));
    EXPECT_NE(p.script.find("set title 'mean access delay (ms)'"), std::string::npos);
    EXPECT_DOUBLE_EQ(data_blocks(p.data[0])[0][0][1], 5.0);
    // One long exact value is enough to switch the panel to seconds, even though the other delays
    // are a few milliseconds.
    rows[2].exact.mean_delay = 24;
    p = script_of(rows, style_of("delay", nullptr));
    EXPECT_NE(p.script.find("set title 'mean access delay (s)'"), std::string::npos);
    EXPECT_DOUBLE_EQ(data_blocks(p.data[0])[0][0][1], 0.005);
}

// The mean and the flagged mean have separate columns, and each point fills one and leaves the
// other NaN, which gnuplot does not draw. That lets the same rows be plotted twice, once with
// filled and once with hollow marks.
TEST(PlotScript, FlaggedPointsAreHollowWithALineSayingSo)
{
    std::vector<plot_row> rows = sweep_rows({20});
    // This row has two flags and the next has one, so the note must count by flag: warmup once and
    // window twice, for two flagged points.
    rows[1].flags = "warmup;window";
    rows[2].flags = "window";
    plot_script p = script_of(rows);
    std::vector<std::vector<double>> d = data_blocks(p.data[0])[0];
    EXPECT_FALSE(std::isnan(d[0][1]));
    EXPECT_TRUE(std::isnan(d[0][2]));
    EXPECT_TRUE(std::isnan(d[1][1]));
    EXPECT_FALSE(std::isnan(d[1][2]));
    // Takes x, the flagged mean in column 3, and the low and high bounds in columns 4 and 5, which
    // both kinds of mark share.
    EXPECT_NE(p.script.find("using 1:3:4:5 with yerrorbars linecolor rgb '#0072B2' pointtype 6"),
              std::string::npos)
        << "hollow circles for the flagged means\n" << p.script;
    EXPECT_NE(p.script.find("Hollow marks: flagged points (1 warmup, 2 window; see the flags column)."),
              std::string::npos);
    EXPECT_EQ(script_of(sweep_rows({20})).script.find("Hollow"), std::string::npos);
}

/* The picture's options: each read into the style, each bad value refused with its option's name. */
TEST(PlotStyle, PictureOptionsAreReadOrRefusedWithTheirName)
{
    // Holds the options as the words a user types; parse_plot_options turns them into the style.
    // Options left alone must come out as defaults.
    plot_option_words w;
    w.x = "data-slots";
    w.only[AXIS_REQUEST_SLOTS] = "20:40:10";
    w.log_y = "delay";
    w.y_range = "loss=0:0.5,delay=0.001:2";
    w.size = "6x3in";
    w.legend = "right";
    w.keep_script = true;
    plot_style style;
    std::string message;
    ASSERT_TRUE(parse_plot_options(w, &style, &message)) << message;
    EXPECT_EQ(style.x, AXIS_DATA_SLOTS);
    // The range is start, end and step with the end included, so 20:40:10 gives 20, 30 and 40.
    EXPECT_EQ(style.only[AXIS_REQUEST_SLOTS], (std::vector<int>{20, 30, 40}));
    EXPECT_TRUE(style.only[AXIS_USERS].empty());
    EXPECT_TRUE(style.y[METRIC_LOSS].given);
    // Ranges are given and stored in seconds; the change to milliseconds comes when the script is
    // made.
    EXPECT_EQ(style.y[METRIC_DELAY].low, 0.001);
    EXPECT_EQ(style.y[METRIC_DELAY].high, 2);
    EXPECT_FALSE(style.y[METRIC_UTILIZATION].given);
    // An inch is 72 points, so 6 by 3 inches are 432 by 216.
    EXPECT_EQ(style.width, 432);
    EXPECT_EQ(style.height, 216);
    EXPECT_EQ(style.legend, LEGEND_RIGHT);
    EXPECT_TRUE(style.keep_script);
    // Clears the words but keeps using the same `style`. The checks of legend and x below
    // therefore also show that parsing resets what the first set of words had chosen, instead of
    // adding to it.
    w = plot_option_words();
    w.size = "17x8cm";
    ASSERT_TRUE(parse_plot_options(w, &style, &message)) << message;
    // 17 cm are about 481.9 points. The division by 2.54 is not exact in binary, hence the
    // tolerance.
    EXPECT_NEAR(style.width, 17 * 72 / 2.54, 1e-9);
    w.size = "600x300";
    ASSERT_TRUE(parse_plot_options(w, &style, &message)) << message;
    EXPECT_EQ(style.width, 600);
    EXPECT_EQ(style.legend, LEGEND_ABOVE) << "the default";
    EXPECT_EQ(style.x, -1) << "the default: the axis with the most values";

    struct bad_case {
        const char* what;
        plot_option_words words;
        const char* message;
    };
    // Makes a full set of words with one or two changed by the lambda it is given, so that each
    // case names only what matters to it.
    auto with = [](auto set) {
        plot_option_words words;
        set(words);
        return words;
    };
    // The expected texts are beginnings, as in the filter case, which gives only the option's
    // name. Some limits are met narrowly: 99 points is one below the least side, 200 inches make
    // 14400 points against the 10000 allowed, 1.0000000000000002 is the double next to 1, and the
    // span from -1e308 to 1e308 exceeds the largest double of about 1.8e308.
    const bad_case cases[] = {
        {"an axis that is none", with([](plot_option_words& v) { v.x = "seed"; }),
         "--x: expected users, request-slots or data-slots: seed"},
        {"a filter that is no list", with([](plot_option_words& v) { v.only[AXIS_DATA_SLOTS] = "8,x"; }),
         "--plot-data-slots: "},
        {"a range of a panel not drawn",
         with([](plot_option_words& v) { v.metrics = "loss"; v.y_range = "delay=0:1"; }),
         "--y-range: delay is not among the panels"},
        {"a range upside down", with([](plot_option_words& v) { v.y_range = "loss=0.5:0.1"; }),
         "--y-range: loss: the low end must be below the high end: loss=0.5:0.1"},
        {"a range without a colon", with([](plot_option_words& v) { v.y_range = "loss=0.5"; }),
         "--y-range: expected METRIC=LOW:HIGH separated by commas, such as loss=0:0.2,delay=0:0.05 "
         "(the delay in seconds): loss=0.5"},
        {"a panel named twice", with([](plot_option_words& v) { v.y_range = "loss=0:1,loss=0:2"; }),
         "--y-range: loss is named twice"},
        {"zero on a log axis",
         with([](plot_option_words& v) { v.log_y = "loss"; v.y_range = "loss=0:1"; }),
         "--y-range: loss: a log scale needs a low end above 0: loss=0:1"},
        {"a span lost in rounding", with([](plot_option_words& v) { v.y_range = "delay=1:1.0000000000000002"; }),
         "--y-range: delay: the range is too narrow or too wide to draw: delay=1:1.0000000000000002"},
        {"a span beyond the doubles", with([](plot_option_words& v) { v.y_range = "delay=-1e308:1e308"; }),
         "--y-range: delay: the range is too narrow or too wide to draw: delay=-1e308:1e308"},
        {"a size without its x", with([](plot_option_words& v) { v.size = "600"; }),
         "--size: expected WIDTHxHEIGHT in points, or with a unit pt, in or cm, such as 600x300 or "
         "6x3in: 600"},
        {"a size in an unknown unit", with([](plot_option_words& v) { v.size = "6x3ft"; }),
         "--size: expected WIDTHxHEIGHT in points, or with a unit pt, in or cm, such as 600x300 or "
         "6x3in: 6x3ft"},
        {"a size too small", with([](plot_option_words& v) { v.size = "99x300"; }),
         "--size: each side must be 100 to 10000 points (1.39 to 139 inches): 99x300"},
        {"a size too large", with([](plot_option_words& v) { v.size = "200x200in"; }),
         "--size: each side must be 100 to 10000 points (1.39 to 139 inches): 200x200in"},
        {"a legend place that is none", with([](plot_option_words& v) { v.legend = "inside"; }),
         "--legend: expected above, right, below or none: inside"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parse_plot_options(c.words, &style, &message));
        // Compares only as many characters as the case gives, so a message may go on after them.
        EXPECT_EQ(message.substr(0, std::strlen(c.message)), c.message);
    }
    // Returns null when no picture option is set, and the name of one that is set otherwise. A
    // caller can thus name the option when there is no picture for it to shape.
    EXPECT_EQ(first_plot_option(plot_option_words()), nullptr);
    EXPECT_STREQ(first_plot_option(with([](plot_option_words& v) { v.keep_script = true; })), "--keep-script");
}

/* A figure of exact values alone names no seed, warm-up or simulated time: none of them made it. */
TEST(PlotScript, ExactOnlyFigureNamesNoSimulationSettings)
{
    std::vector<plot_row> rows = sweep_rows({20, 40});
    // Makes the rows what an exact run saves: no replications, and NaN for the simulated
    // intervals.
    for (plot_row& r : rows) {
        r.replications = 0;
        r.loss_ratio = r.utilization = r.mean_delay = {NAN, NAN, NAN};
    }
    rows[0].seed = -1001; /* another run's seed: no curve of its own */
    std::string s = script_of(rows).script;
    EXPECT_NE(s.find("set label 1 'k = 8 data slots \u00b7 exact values only' at screen"), std::string::npos) << s;
    // Each word belongs to a setting of a simulation, so finding one anywhere in the script is an
    // error.
    for (const char* setting : {"seed", "warm-up", "simulated", "replication", "95 %"})
        EXPECT_EQ(s.find(setting), std::string::npos) << setting;
    EXPECT_EQ(count_of(s, "title 'm = 20'"), 1u);
    EXPECT_EQ(count_of(s, "title 'm = 40'"), 1u);
    // Counts the legend entries drawn as lines. Row 0 has another seed, so a third entry would
    // mean that the seed of an exact row had started a curve.
    EXPECT_EQ(count_of(s, "linewidth 1.5 title '"), 2u) << "two curves";

    /* The frame's timing is the model's, not the simulation's: named when it is not the default. */
    for (plot_row& r : rows) r.timing.frame_length = 0.002;
    s = script_of(rows).script;
    EXPECT_NE(s.find("set label 1 'k = 8 data slots \u00b7 exact values only \u00b7 frame 2 ms' at screen"),
              std::string::npos)
        << s;

    /* The default picture of a simulated run says what the run was, as always. */
    s = script_of(sweep_rows({20, 40})).script;
    EXPECT_NE(s.find("set label 1 'k = 8 data slots \u00b7 seed \u22121 \u00b7 warm-up 0.1 s \u00b7 2 s "
                     "simulated \u00b7 6 replications \u00b7 95 % intervals' at screen"),
              std::string::npos)
        << s;
}

/* Exact rows beside a simulated run join its curves: no curve of their own, no duplicate point. */
TEST(PlotScript, ExactRowsJoinTheSimulatedCurvesOfTheirPoint)
{
    std::vector<plot_row> rows = sweep_rows({20, 40});
    for (plot_row r : sweep_rows({20, 40})) { /* the same points, exact only, of another run's settings */
        r.replications = 0;
        r.simulation_time = 1;
        r.loss_ratio = r.utilization = r.mean_delay = {NAN, NAN, NAN};
        rows.push_back(r);
    }
    // A copy of the last exact row, N = 15 at m = 40, with only the frame length changed. Its
    // exact values belong to another model, so it must not be merged with the curve of m = 40.
    plot_row other = rows.back(); /* the same point of another frame: other exact values, a curve of its own */
    other.timing.frame_length = 0.002;
    std::vector<plot_row> timed = rows;
    timed.push_back(other);
    // Two curves for the two values of m and one for the other frame length.
    EXPECT_EQ(count_of(script_of(timed).script, "linewidth 1.5 title '"), 3u);
    // N = 20 at m = 40 was never simulated, so this row has to extend an existing curve by a point
    // with no mark.
    plot_row further = rows.back(); /* a point only the exact run holds */
    further.point.users = 20;
    rows.push_back(further);
    plot_script p = script_of(rows);
    // The exact rows hold a simulated time of 1 s and 0 replications. If they took part in the
    // title, it would show a range of replications or a second time.
    EXPECT_NE(p.script.find("2 s simulated \u00b7 6 replications \u00b7 95 % intervals"), std::string::npos)
        << p.script;
    EXPECT_EQ(p.script.find("6 to 6"), std::string::npos);
    EXPECT_EQ(p.script.find("1 s simulated"), std::string::npos);
    EXPECT_EQ(count_of(p.script, "linewidth 1.5 title '"), 2u) << "a curve for each m, no more";
    std::vector<std::vector<std::vector<double>>> blocks = data_blocks(p.data.front());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].size(), 3u) << "m = 20: the simulated points";
    ASSERT_EQ(blocks[1].size(), 4u) << "m = 40: the simulated points and the exact one";
    // The point is added at the end of the curve because the rows of a block are ordered by x.
    // Index 1 is the loss mean and index 5 the exact loss.
    EXPECT_EQ(blocks[1][3][0], 20);
    EXPECT_TRUE(std::isnan(blocks[1][3][1])) << "no mark";
    EXPECT_FALSE(std::isnan(blocks[1][3][5])) << "its exact value on the line";
}

// Steers the same 18 rows, three users by three m by two k, first by choosing another x axis, then
// by filters, and last by a filter that nothing passes.
TEST(PlotScript, XAxisAndFiltersChooseWhatIsDrawn)
{
    std::vector<plot_row> rows;
    for (int k : {4, 8})
        for (plot_row r : sweep_rows({20, 30, 40})) r.point.data_slots = k, rows.push_back(r);
    plot_option_words w;
    w.x = "request-slots";
    plot_style style;
    std::string message;
    ASSERT_TRUE(parse_plot_options(w, &style, &message));
    plot_script p = script_of(rows, style);
    EXPECT_NE(p.script.find("set xlabel 'request slots per frame m'"), std::string::npos);
    std::vector<std::vector<std::vector<double>>> blocks = data_blocks(p.data.front());
    // With m on the x axis, the three values of N and the two of k make six curves of three points
    // each.
    EXPECT_EQ(blocks.size(), 6u) << "a curve for each N and k";
    for (const auto& block : blocks) {
        ASSERT_EQ(block.size(), 3u);
        EXPECT_EQ(block[0][0], 20);
        EXPECT_EQ(block[2][0], 40);
    }
    EXPECT_NE(p.script.find("title 'N = 5, k = 4'"), std::string::npos) << p.script;

    /* Filters on the other axes choose the curves; on the x axis, its part. */
    w.only[AXIS_USERS] = "10";
    w.only[AXIS_REQUEST_SLOTS] = "30:40:10";
    ASSERT_TRUE(parse_plot_options(w, &style, &message));
    p = script_of(rows, style);
    blocks = data_blocks(p.data.front());
    ASSERT_EQ(blocks.size(), 2u) << "k = 4 and k = 8 of N = 10";
    EXPECT_EQ(blocks[0].size(), 2u);
    EXPECT_EQ(blocks[0][0][0], 30);
    EXPECT_NE(p.script.find("'N = 10 users \u00b7 seed"), std::string::npos) << "the title names the N drawn";
    EXPECT_NE(p.script.find("title 'k = 4'"), std::string::npos);

    // The rows have only k = 4 and 8, so nothing is left. The words themselves parse; the refusal
    // comes when the script is made, where the rows are known.
    w.only[AXIS_DATA_SLOTS] = "5";
    ASSERT_TRUE(parse_plot_options(w, &style, &message));
    EXPECT_FALSE(plot_script_text(rows, style, "x.png", PLOT_PNG, &p, &message));
    EXPECT_EQ(message, "the picture's filters (--plot-users, --plot-request-slots, --plot-data-slots) "
                       "leave no results to draw");
}

// Ranges chosen from the data may be rounded and widened, but those a user gives must appear
// unchanged. Utilization gets no range here and serves as the control.
TEST(PlotScript, GivenYRangesAreTheAxesExactly)
{
    plot_option_words w;
    w.y_range = "loss=0:0.35,delay=0.002:0.02";
    plot_style style;
    std::string message;
    ASSERT_TRUE(parse_plot_options(w, &style, &message));
    std::string s = script_of(sweep_rows({20, 40}), style).script;
    EXPECT_EQ(y_range_of(s, "loss ratio"), std::make_pair(0.0, 0.35));
    EXPECT_EQ(y_range_of(s, "mean access delay (ms)"), std::make_pair(2.0, 20.0)) << "in the axis' unit";
    // Cuts out the text from the loss title to that panel's range, so that a tic line of another
    // panel cannot satisfy the search.
    std::string loss_panel = s.substr(s.find("set title 'loss ratio'"));
    EXPECT_NE(loss_panel.substr(0, loss_panel.find("set yrange")).find("set ytics 0.10000000000000001\n"),
              std::string::npos)
        << "round tics inside the range";
    std::pair<double, double> own = y_range_of(s, "utilization");
    EXPECT_EQ(own, y_range_of(script_of(sweep_rows({20, 40})).script, "utilization")) << "untouched";

    /* A delay range beyond 5 s puts the axis in seconds; a log range keeps its ends. */
    w.y_range = "delay=0.5:50";
    // The delays drawn are 5 to 15 ms, far below the range asked for. The unit follows the range
    // and not the data, and the ends are not moved to powers of ten although the axis is
    // logarithmic.
    w.log_y = "delay";
    ASSERT_TRUE(parse_plot_options(w, &style, &message)) << message;
    s = script_of(sweep_rows({20, 40}), style).script;
    EXPECT_EQ(y_range_of(s, "mean access delay (s)"), std::make_pair(0.5, 50.0)) << s;
}

// Reads the positions back from the script and checks how they relate, for each place a legend can
// take. Margins are fractions of the picture, from the left and from the bottom.
TEST(PlotScript, SizeAndLegendPlaceLayOutThePicture)
{
    std::vector<plot_row> rows = sweep_rows({20, 30, 40});
    /* The frames' left and right ends across the picture, and the legend's box, from the script. */
    struct layout {
        // The legend is a plot of its own that comes first in the script. Index 0 is therefore the
        // legend's box and 1 to 3 are the panels from left to right.
        std::vector<double> lefts, rights; /* of every plot: the legend's first */
        std::vector<double> tops, bottoms;
    };
    auto layout_of = [](const std::string& s) {
        layout l;
        // Collects the number after each occurrence of the key, in script order; strtod stops
        // where the number ends.
        auto values = [&s](const std::string& key) {
            std::vector<double> v;
            for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + 1))
                v.push_back(std::strtod(s.c_str() + at + key.size(), nullptr));
            return v;
        };
        l.lefts = values("set lmargin at screen ");
        l.rights = values("set rmargin at screen ");
        l.tops = values("set tmargin at screen ");
        l.bottoms = values("set bmargin at screen ");
        return l;
    };
    for (const char* place : {"above", "right", "below", "none"}) {
        SCOPED_TRACE(place);
        plot_option_words w;
        w.legend = place;
        w.size = "700x300";
        plot_style style;
        std::string message;
        ASSERT_TRUE(parse_plot_options(w, &style, &message));
        std::string s = script_of(rows, style).script;
        EXPECT_NE(s.find("set terminal svg size 700,300 "), std::string::npos);
        layout l = layout_of(s);
        // One legend and three panels set their sides, but the panels stand in a row and share one
        // top and one bottom, so there are only two of those. Both sizes are asserted because
        // fixed indices follow.
        ASSERT_EQ(l.lefts.size(), 4u);
        ASSERT_EQ(l.tops.size(), 2u);
        double key_left = l.lefts[0], key_right = l.rights[0], key_top = l.tops[0], key_bottom = l.bottoms[0];
        double frames_top = l.tops[1], frames_bottom = l.bottoms[1];
        if (std::string(place) == "right")
            EXPECT_NEAR(key_right, 1 - 0.5 * 1.4 * 9 / 700, 1e-9) << "the legend ends at the right edge";
        else
            EXPECT_NEAR(l.rights[3], 1 - 14.0 / 700, 1e-9) << "the frames fill the width";
        for (int i = 1; i < 4; ++i) EXPECT_LT(l.lefts[i], l.rights[i]);
        if (std::string(place) == "none") {
            EXPECT_NE(s.find("plot NaN notitle\n"), std::string::npos) << "no legend";
            EXPECT_EQ(s.find(" title 'm = "), std::string::npos);
            // Without a legend there is no box whose position could be compared with the frames.
            continue;
        }
        EXPECT_EQ(count_of(s, " title 'm = "), 3u);
        /* The legend lies outside every frame. */
        if (std::string(place) == "right") {
            EXPECT_GT(key_left, l.rights[3]);
            EXPECT_LE(key_right, 1.0);
            EXPECT_NE(s.find("set key inside left top vertical"), std::string::npos);
        } else if (std::string(place) == "below") {
            EXPECT_LT(key_top, frames_bottom);
            EXPECT_GT(key_bottom, 0.0);
        } else {
            EXPECT_GT(key_bottom, frames_top);
        }
    }
    // A height of 120 points passes the check on the size itself, which asks for 100 or more. Only
    // the layout finds that too little is left for the panels, so the refusal comes from
    // plot_script_text.
    plot_option_words w;
    w.size = "300x120";
    plot_style style;
    std::string message;
    ASSERT_TRUE(parse_plot_options(w, &style, &message));
    plot_script p;
    EXPECT_FALSE(plot_script_text(rows, style, "x.svg", PLOT_SVG, &p, &message));
    EXPECT_NE(message.find("--size: 300x120 points leave panels of "), std::string::npos) << message;
}


/*
** The gap left of a frame holds its widest tic label, whichever end of the
** axis has it: one character more at either end moves the frame right, on an
** axis chosen from the values and on one the user gave.
*/
TEST(PlotScript, FramesMakeRoomForTheWidestTicLabelAtEitherEnd)
{
    /* The first frame's left edge in points from the picture's left edge. */
    auto frame_left = [](const std::string& s) {
        // The word found is both sizes, such as `700,300`; strtod stops at the comma and gives the
        // width.
        double width = std::strtod(word_after(s, "set terminal svg size ").c_str(), nullptr);
        const std::string key = "set lmargin at screen ";
        std::size_t at = s.find(key, s.find(key) + 1); /* after the legend's plot */
        EXPECT_NE(at, std::string::npos);
        return at == std::string::npos ? NAN : width * std::strtod(s.c_str() + at + key.size(), nullptr);
    };
    // Scales the delays and nothing else, so the two pictures compared differ only in the axis
    // range and the labels it brings.
    auto delays_times = [](double factor) {
        std::vector<plot_row> rows = sweep_rows({20});
        for (plot_row& r : rows) {
            r.mean_delay = {r.mean_delay.mean * factor, r.mean_delay.low * factor, r.mean_delay.high * factor};
            r.exact.mean_delay *= factor;
        }
        return rows;
    };
    /* From the values: delays of 1.8 to 6.6 ms get the axis 0 to 8, those of 4.5 to 16.5 ms 0 to 20. */
    std::string narrow = script_of(delays_times(0.4), style_of("delay", nullptr)).script;
    std::string wide = script_of(delays_times(1), style_of("delay", nullptr)).script;
    ASSERT_EQ(y_range_of(narrow, "mean access delay (ms)"), std::make_pair(0.0, 8.0));
    ASSERT_EQ(y_range_of(wide, "mean access delay (ms)"), std::make_pair(0.0, 20.0));
    // The labels differ by one digit, 20 against 8. A shift of more than 3 points shows that the
    // room for it was made without fixing the width of a character.
    EXPECT_GT(frame_left(wide) - frame_left(narrow), 3) << "the top label '20'";

    /* Given: the wider label at the top, then at the bottom. */
    auto given = [](const char* range) {
        // Only the loss panel is drawn, so its frame is the first after the legend. A range given
        // by the user may go beyond 0 to 1, which is what makes labels such as 50 and -50
        // possible.
        plot_option_words w;
        w.metrics = "loss";
        w.y_range = range;
        plot_style style;
        std::string message;
        EXPECT_TRUE(parse_plot_options(w, &style, &message)) << message;
        return script_of(sweep_rows({20}), style).script;
    };
    EXPECT_GT(frame_left(given("loss=0:50")) - frame_left(given("loss=0:5")), 3) << "the top label '50'";
    EXPECT_GT(frame_left(given("loss=-50:0")) - frame_left(given("loss=-5:0")), 3) << "the bottom label '-50'";
}

// When the values are equal or nearly so, an axis from the least to the greatest would have no
// width. The range is widened around them, but a ratio's axis still stops at 0 and 1. Results that
// cannot be drawn at all, none or the same point twice, are refused.
TEST(PlotScript, FlatRangesGetRoomSoGnuplotFindsTics)
{
    struct flat_case {
        double a, b;        /* two utilization values */
        double low, high;   /* the range expected */
    };
    // The first two values are neighbouring doubles about 6e-17 apart and get the range 0.26 to
    // 0.34. Two values of 1 can only be widened downwards, to 0.9, and two values of 0 only
    // upwards, to 0.1.
    const flat_case cases[] = {
        {0.3, 0.30000000000000004, 0.26, 0.34},
        {1, 1, 0.9, 1},
        {0, 0, 0, 0.1},
        {0.5, 0.5 + 1e-12, 0.45, 0.55},
    };
    for (const flat_case& c : cases) {
        SCOPED_TRACE(c.a);
        std::vector<plot_row> rows = sweep_rows({20});
        rows.resize(2);
        // The bounds equal the mean, so no error bar gives the axis a width.
        rows[0].utilization = {c.a, c.a, c.a};
        rows[0].exact.utilization = c.a;
        rows[1].utilization = {c.b, c.b, c.b};
        rows[1].exact.utilization = c.b;
        std::string s = script_of(rows, style_of("utilization", nullptr)).script;
        std::pair<double, double> range = y_range_of(s, "utilization");
        EXPECT_NEAR(range.first, c.low, 1e-12);
        EXPECT_NEAR(range.second, c.high, 1e-12);
    }
    std::vector<plot_row> none;
    plot_script p;
    std::string message;
    EXPECT_FALSE(plot_script_text(none, default_plot_style(), "x.png", PLOT_PNG, &p, &message));
    EXPECT_EQ(message, "there are no results to draw");
    std::vector<plot_row> twice = sweep_rows({20});
    // Repeats the row N = 10, m = 20 with the same settings. A curve cannot have two simulated
    // means at one point, unlike the exact rows of another run, which may join it.
    twice.push_back(twice[1]);
    EXPECT_FALSE(plot_script_text(twice, default_plot_style(), "x.png", PLOT_PNG, &p, &message));
    EXPECT_EQ(message, "the results hold N = 10, m = 20, k = 8 twice for the same run");
}

// Numbers at both ends of the double range must give an axis with finite ends in the right order,
// and the search for tics must finish. Subtracting -1.7e308 from 1.7e308 overflows to infinity,
// and steps between subnormals can round away to nothing.
TEST(PlotScript, ExtremeValuesGetAFiniteAxisAndTheScriptEnds)
{
    struct extreme_case {
        const char* what;
        interval delay;
        const char* title; /* of the panel */
    };
    /* Bounds far beyond any run's, whose span overflows; a span of two subnormals. */
    const extreme_case cases[] = {
        {"bounds of the largest doubles", {1e-3, -1.7e308, 1.7e308}, "mean access delay (s)"},
        {"one bound huge", {1e-3, 1e-3, 1e308}, "mean access delay (s)"},
        {"a span of subnormals", {4e-323, 0, 1e-322}, "mean access delay (ms)"},
    };
    for (const extreme_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run in a child so that a search without end costs one case and not the suite: the alarm
        // ends the child by a signal, and its status is then not CHILD_RETURNED. The script comes
        // back through standard output, since the parent does not see the child's variables.
        cli_output got = run_in_child([&] {
            alarm(60); /* a tic search that never ends fails instead of hanging the suite */
            std::vector<plot_row> rows = sweep_rows({20});
            for (plot_row& r : rows) {
                r.mean_delay = c.delay;
                r.exact.mean_delay = c.delay.mean;
            }
            plot_script s;
            std::string message;
            if (!plot_script_text(rows, style_of("delay", nullptr), "out.svg", PLOT_SVG, &s,
                                  &message))
                std::_Exit(3);
            std::printf("%s", s.script.c_str());
        });
        ASSERT_EQ(got.status, CHILD_RETURNED) << got.err;
        // The title searched for includes the unit, so this also checks that huge delays are shown
        // in seconds and tiny ones in milliseconds.
        std::pair<double, double> range = y_range_of(got.out, c.title);
        EXPECT_TRUE(std::isfinite(range.first) && std::isfinite(range.second) &&
                    range.first < range.second)
            << range.first << " " << range.second;
    }
}

// Draws each set of rows in each format with the real gnuplot and expects silence on standard
// error, because gnuplot can warn and still write a picture. Each file is then checked for the
// marks of its format and, for PNG and SVG, for an opaque or white background.
TEST(PlotRendering, EachFormatRendersOnWhiteWithoutAWarning)
{
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    scratch_directory dir;
    /* Awkward data, each of which once made gnuplot warn or fail. */
    std::vector<plot_row> flat = sweep_rows({20});
    for (plot_row& r : flat) {
        r.utilization = {0.3, 0.3, 0.30000000000000004};
        r.exact.utilization = 0.30000000000000004;
        r.mean_delay = {0.001, 0.001, 0.001};
        r.exact.mean_delay = 0.001;
    }
    std::vector<plot_row> undefined = sweep_rows({20, 40});
    for (plot_row& r : undefined) r.loss_ratio = {NAN, NAN, NAN}, r.exact.loss_ratio = NAN;
    std::vector<plot_row> zeros = sweep_rows({20});
    for (plot_row& r : zeros) r.loss_ratio = {0, 0, 0}, r.exact.loss_ratio = 0;
    std::vector<plot_row> tiny = sweep_rows({20});
    // 4.9e-324 is the smallest double above 0. Together with 1e-300 and an infinite delay it puts
    // the log axes under the widest range they can meet.
    tiny[0].exact.loss_ratio = 4.9e-324;
    tiny[1].exact.loss_ratio = 1e-300;
    tiny[2].exact.mean_delay = INFINITY;
    std::vector<plot_row> single = {row(7, 3, 2, 0.1, 0.4, 0.002)};
    std::vector<plot_row> exact_only = sweep_rows({20, 30, 40});
    for (plot_row& r : exact_only) {
        r.replications = 0;
        r.loss_ratio = r.utilization = r.mean_delay = {NAN, NAN, NAN};
    }
    // Forty values of m against three users make m the axis with the most values. The rows with m
    // divisible by 3 carry a flag, so filled and hollow marks are mixed.
    std::vector<plot_row> many;
    for (int m = 1; m <= 40; ++m)
        for (plot_row r : sweep_rows({m})) many.push_back(r), many.back().flags = m % 3 ? "" : "frame";
    struct render_case {
        const char* what;
        std::vector<plot_row> rows;
        const char* metrics;
        const char* log_y;
    };
    const render_case cases[] = {
        {"ordinary", sweep_rows({20, 40}), nullptr, nullptr},
        {"values 1e-17 apart", flat, nullptr, nullptr},
        {"a panel without a defined value", undefined, nullptr, "loss,delay"},
        {"only zeros on a log axis", zeros, "loss", "loss"},
        {"subnormal, tiny and infinite values", tiny, nullptr, "loss,delay"},
        {"a single point", single, nullptr, "utilization"},
        {"exact values only", exact_only, "delay,loss", "delay"},
        {"forty curves, some flagged", many, nullptr, "loss"},
    };
    const char* const suffixes[] = {".png", ".svg", ".pdf"};
    std::string gnuplot;
    ASSERT_TRUE(find_on_path("gnuplot", &gnuplot));
    for (const render_case& c : cases)
        for (const char* suffix : suffixes) {
            SCOPED_TRACE(std::string(c.what) + suffix);
            fs::path output = dir.path / (std::string("picture") + suffix);
            plot_format format;
            std::string message;
            // Takes the format from the file's suffix, so the picture is drawn in the format that
            // its name promises.
            ASSERT_TRUE(check_plot_name(output.string(), "--plot", &format, &message));
            plot_style style = style_of(c.metrics, c.log_y);
            // The child's standard error is captured, which brings in what gnuplot prints as well
            // as a problem that render_plot reports.
            cli_output r = run_in_child([&] {
                std::string problem;
                if (!render_plot(c.rows, style, output.string(), format, gnuplot, &problem)) {
                    std::fputs(problem.c_str(), stderr);
                    std::exit(1);
                }
            });
            EXPECT_EQ(r.status, CHILD_RETURNED);
            EXPECT_EQ(r.err, "") << "gnuplot says nothing on valid data";
            std::string picture = read_file(output.string());
            if (format == PLOT_PNG) {
                ASSERT_GE(picture.size(), 24u);
                EXPECT_EQ(picture.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
                // A PNG begins with 8 signature bytes, then the header chunk: 4 bytes of length, 4
                // of type, 4 of width, 4 of height and 1 of bit depth. That puts the colour type
                // at byte 25.
                EXPECT_EQ(picture[25], 2) << "colour type RGB: no alpha, so never transparent";
            } else if (format == PLOT_SVG) {
                EXPECT_NE(picture.find("<svg"), std::string::npos);
                EXPECT_NE(picture.find("fill=\"#ffffff\""), std::string::npos) << "white background";
                EXPECT_NE(picture.find("</svg>"), std::string::npos);
            } else {
                EXPECT_EQ(picture.substr(0, 5), "%PDF-");
                EXPECT_NE(picture.find("%%EOF"), std::string::npos);
            }
            // Removed so that the next case cannot pass on a picture left by this one.
            fs::remove(output);
        }
}

// Follows the whole path a user takes: a sweep saves its results, and two plots are made from the
// saved file, one with linear and one with log axes. SVG keeps its text as text, so labels can be
// searched for.
TEST(PlotRendering, SvgHoldsTitleLegendAndLogAxisWhenAsked)
{
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    scratch_directory dir;
    cli_output r = run_sweep_in(dir.path, {"--users", "2:20:2", "--request-slots", "5,10",
                                           "--data-slots", "3", "--time", "0.5",
                                           "--output", "r.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_sweep_in(dir.path, {"plot", "r.csv", "--plot", "linear.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    r = run_sweep_in(dir.path, {"plot", "r.csv", "--plot", "log.svg", "--log-y", "loss,delay"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string linear = read_file((dir.path / "linear.svg").string());
    std::string log = read_file((dir.path / "log.svg").string());
    for (const std::string* svg : {&linear, &log}) {
        /* The title, on one line or two. */
        EXPECT_NE(svg->find("<text>k = 3 data slots \u00b7 seed \u22121 \u00b7 warm-up 0.1 s \u00b7 0.5 s "
                            "simulated \u00b7 6 replications"),
                  std::string::npos);
        // The end of the title is looked for separately, because the line may be broken just
        // before it.
        EXPECT_NE(svg->find("95 % intervals</text>"), std::string::npos);
        EXPECT_EQ(count_of(*svg, "<text>m = 5</text>"), 1u);
        EXPECT_EQ(count_of(*svg, "<text>m = 10</text>"), 1u);
        EXPECT_NE(svg->find("<text>loss ratio</text>"), std::string::npos);
        EXPECT_NE(svg->find("<text>mean access delay (ms)</text>"), std::string::npos);
        EXPECT_NE(svg->find("<text>number of users N</text>"), std::string::npos);
    }
    /* A log axis labels its decades 10 with the exponent raised. */
    EXPECT_EQ(count_of(linear, ">10</tspan><tspan"), 0u);
    // The linear picture has no raised exponents at all, so these come from the two log panels.
    EXPECT_GE(count_of(log, ">10</tspan><tspan"), 4u);
}

// Compares whole files byte by byte, which holds only if the CSV keeps the numbers exactly and if
// the picture does not depend on the order of the rows.
TEST(PlotRendering, ReplotFromTheCsvEqualsThePlotMadeWhileSimulating)
{
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    scratch_directory dir;
    const std::vector<std::string> grid = {"--users", "3:30:3", "--request-slots", "6,12",
                                           "--data-slots", "2,4", "--time", "0.4"};
    for (const char* suffix : {".svg", ".png"}) {
        SCOPED_TRACE(suffix);
        std::string live = std::string("live") + suffix, again = std::string("again") + suffix;
        std::string parts = std::string("parts") + suffix;
        std::vector<std::string> args = grid;
        // One run both saves the results and draws them, so the first picture comes from the
        // values in memory and the second from the file.
        args.insert(args.end(), {"--output", "all.csv", "--plot", live, "--metrics",
                                 "delay,loss", "--log-y", "loss"});
        cli_output r = run_sweep_in(dir.path, args);
        ASSERT_EQ(r.status, 0) << r.err;
        r = run_sweep_in(dir.path, {"plot", "all.csv", "--plot", again, "--metrics", "delay,loss",
                                    "--log-y", "loss"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file((dir.path / live).string()), read_file((dir.path / again).string()));

        /* The parts of a sharded run, headerless, in any order. */
        for (const char* shard : {"0/3", "1/3", "2/3"}) {
            std::vector<std::string> part = grid;
            // The first character of the shard's name is its number, so 1/3 is saved as part1.csv.
            std::string name = std::string("part") + shard[0] + ".csv";
            part.insert(part.end(), {"--shard", shard, "--no-header", "--output", name});
            ASSERT_EQ(run_sweep_in(dir.path, part).status, 0);
        }
        // The parts are named out of order on purpose, and the options are written with an equals
        // sign to cover that form too.
        r = run_sweep_in(dir.path, {"plot", "part2.csv", "part0.csv", "part1.csv", "--plot", parts,
                                    "--metrics=delay,loss", "--log-y=loss"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file((dir.path / live).string()), read_file((dir.path / parts).string()));
    }
}

// Replays command lines from a stored list and compares output, errors and exit status. The files
// prepared first are the inputs the list refers to, and at the end the directory is checked for
// anything changed or left over.
TEST(PlotCommand, MessagesAndStatusesMatchTheReference)
{
    scratch_directory dir;
    cli_output r = run_sweep_in(dir.path, {"--users", "2,4", "--request-slots", "5", "--data-slots",
                                           "3", "--time", "0.3", "--output", "results.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string results = read_file((dir.path / "results.csv").string());
    write_file(dir.path / "short.csv", "users,request_slots,data_slots\n1,2,3\n");
    std::string second = results.substr(results.find('\n') + 1);
    // Finds the start of field 6, the loss mean, by passing six commas. The text before it, the
    // word abc and the text from the next comma on make a file with one bad number.
    std::size_t sixth = 0;
    for (int i = 0; i < 6; ++i) sixth = second.find(',', sixth) + 1;
    write_file(dir.path / "garbled.csv", std::string(CSV_HEADER) + "\n" + second.substr(0, sixth) +
                                             "abc" + second.substr(second.find(',', sixth)));
    write_file(dir.path / "empty.csv", std::string(CSV_HEADER) + "\n");
    // Results stored under a picture's name, and a link with a picture's name that leads to the
    // results. Drawing over either would destroy an input, which the checks after the loop would
    // reveal.
    write_file(dir.path / "pic.png", results);
    fs::create_symlink("results.csv", dir.path / "link.svg");
    std::vector<cli_case> cases = read_cli_cases(RMAC_LOCAL_GOLDEN_DIR "/plot_cli.txt");
    // An empty or unread list would let the loop pass without testing anything.
    ASSERT_GE(cases.size(), 10u);
    for (const cli_case& c : cases) {
        SCOPED_TRACE(c.args);
        std::vector<std::string> args = split_shell_words(c.args);
        // Without gnuplot the cases that should succeed cannot, except the help text, which draws
        // nothing. Cases that expect an error are still run.
        if (!have_gnuplot() && c.expected.status == 0 && c.args != "plot --help") continue;
        r = run_sweep_in(dir.path, args);
        EXPECT_EQ(r.out, c.expected.out);
        EXPECT_EQ(r.err, c.expected.err);
        EXPECT_EQ(r.status, c.expected.status);
    }
    EXPECT_EQ(read_file((dir.path / "results.csv").string()), results) << "inputs untouched";
    EXPECT_EQ(read_file((dir.path / "pic.png").string()), results);
    std::set<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path))
        left.insert(e.path().filename().string());
    // The sweep itself wrote the provenance file beside its results. Apart from the prepared
    // files, only out.png may have been added, and that only when gnuplot is there to draw it.
    std::set<std::string> expected = {"results.csv", "results.csv.provenance", "short.csv",
                                      "garbled.csv", "empty.csv", "pic.png", "link.svg"};
    if (have_gnuplot()) expected.insert("out.png");
    EXPECT_EQ(left, expected) << "no temporary file left behind";

    /* Without gnuplot on PATH: a clear message before any file is read. */
    r = run_cli(RMACSWEEP_PATH, "rmacsweep", {"plot", "results.csv", "--plot", "x.png"},
                {dir.path.string(), dir.path.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: --plot needs gnuplot, which is not on PATH (Debian: apt-get "
                     "install gnuplot-nox)\n");
}

/* What a program interrupted while gnuplot drew left behind. */
struct interrupted_drawing {
    int status;            /* exit status, or -1 when it did not exit normally */
    std::string err;       /* its standard error */
    bool gnuplot_gone;     /* the stand-in gnuplot no longer runs */
    std::set<std::string> work_left; /* the names in the working directory afterwards */
    bool tmp_empty;        /* nothing is left in TMPDIR, gnuplot's folder included */
};

/*
** Runs the program at `program` with `argv` in dir/work, TMPDIR dir/tmp and
** on PATH a stand-in gnuplot (dir/bin) that records its process id and
** waits; once it runs, sends `sig` and waits for the program to end.
*/
interrupted_drawing interrupt_while_drawing(const fs::path& dir, const char* program,
                                            const std::vector<std::string>& argv, int sig)
{
    // Existing folders are kept, so the caller may have put input files into work beforehand, and
    // the function can be called again for the next signal.
    for (const char* sub : {"bin", "tmp", "work"}) fs::create_directories(dir / sub);
    fs::path pid_file = dir / "gnuplot.pid";
    // The shell writes its own process id and then becomes sleep through exec, which keeps the id.
    // The recorded number is therefore the process the program has to end. If nothing ends it, it
    // stops by itself after 30 seconds.
    write_file(dir / "bin" / "gnuplot",
               "#!/bin/sh\necho $$ > \"" + pid_file.string() + "\"\nexec sleep 30\n");
    fs::permissions(dir / "bin" / "gnuplot", fs::perms::owner_all);
    std::string path = (dir / "bin").string() + ":/usr/bin:/bin";
    std::string tmp = (dir / "tmp").string(), work = (dir / "work").string();
    std::string err_file = (dir / "err.txt").string();
    // A file left by the previous call would end the wait below at once, with the id of a process
    // that is gone.
    fs::remove(pid_file);
    interrupted_drawing result{-1, "", false, {}, false};
    pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        // Runs in the child only, so the parent's directory, environment and standard error stay
        // as they are. The error output goes to a file, which needs no reader while the program
        // runs. _exit leaves without running the exit handlers copied from the test program.
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, STDERR_FILENO) < 0 || chdir(work.c_str()) != 0) _exit(126);
        setenv("PATH", path.c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        // execv wants an array of pointers that ends in null. The pointers refer to the strings in
        // `argv`, which live until the program is replaced.
        std::vector<char*> words;
        for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
        words.push_back(nullptr);
        execv(program, words.data());
        _exit(127);
    }
    std::string pid_text;
    // Waits up to about 5 seconds. The shell creates the file before it writes to it, so a file
    // that exists but is still empty counts as not ready.
    for (int i = 0; i < 5000 && pid_text.empty(); ++i) {
        if (fs::exists(pid_file)) pid_text = read_file(pid_file.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An empty text gives 0. The checks for `gnuplot > 0` below matter, because kill with process
    // id 0 would signal the test's own process group.
    pid_t gnuplot = std::atoi(pid_text.c_str());
    kill(child, sig);
    int status = 0;
    // Waiting comes before the checks on processes and folders, which are only meaningful once the
    // program has finished cleaning up. A program killed by the signal itself did not exit
    // normally and keeps the -1.
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.err = read_file(err_file);
    fs::remove(err_file);
    result.gnuplot_gone = gnuplot > 0 && kill(gnuplot, 0) != 0;
    if (gnuplot > 0) kill(gnuplot, SIGKILL);
    for (const fs::directory_entry& e : fs::directory_iterator(work))
        result.work_left.insert(e.path().filename().string());
    result.tmp_empty = fs::is_empty(tmp);
    return result;
}

/*
** SIGINT or SIGTERM while gnuplot draws saved results: the interruption ends
** gnuplot and leaves neither the pending picture nor gnuplot's folder.
*/
TEST(PlotCommand, InterruptedLeavesNoTemporaryFileAndNoGnuplot)
{
    scratch_directory dir;
    // The folder must exist before the sweep, which runs in it; the later call uses the same
    // folder as the program's working directory.
    fs::create_directories(dir.path / "work");
    cli_output made = run_sweep_in(dir.path / "work", {"--users", "3,6", "--request-slots", "5",
                                                       "--data-slots", "2", "--time", "0.3",
                                                       "--output", "results.csv"});
    ASSERT_EQ(made.status, 0) << made.err;
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        interrupted_drawing r = interrupt_while_drawing(
            dir.path, RMACSWEEP_PATH, {"rmacsweep", "plot", "results.csv", "--plot", "out.png"}, sig);
        // The program has to catch the signal, clean up and then exit by itself with 128 plus the
        // signal's number: 130 for SIGINT and 143 for SIGTERM.
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_TRUE(r.gnuplot_gone);
        EXPECT_EQ(r.err, std::string("rmacsweep: interrupted (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                             "); no output was written\n");
        // The same folder serves both signals, so a file left by the first would also show in the
        // second round.
        EXPECT_EQ(r.work_left, (std::set<std::string>{"results.csv", "results.csv.provenance"}));
        EXPECT_TRUE(r.tmp_empty) << "gnuplot's folder removed";
    }
}

/* The width and height of a PNG, from its header. */
static std::pair<unsigned, unsigned> png_size(const std::string& png)
{
    // The header chunk comes first in a PNG: its name at bytes 12 to 15, the width at 16 to 19 and
    // the height at 20 to 23. Text that is too short or has no such chunk gives 0 by 0, which
    // matches no expected size.
    if (png.size() < 24 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
    auto word = [&png](std::size_t at) {
        unsigned v = 0;
        // The numbers are stored with the highest byte first. Bytes 00 00 04 B0 give 4 * 256 + 176
        // = 1200. The cast keeps bytes from 0x80 up from turning negative where char is signed.
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    return {word(16), word(20)};
}

/* Every legend place and a given size, rendered: the size asked for, the text all there, gnuplot silent. */
TEST(PlotRendering, SteeredPicturesHaveTheirSizeAndTheirText)
{
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    scratch_directory dir;
    std::vector<plot_row> rows;
    // Three m by two k give six legend entries, and both settings appear in each entry.
    for (int k : {4, 8})
        for (plot_row r : sweep_rows({20, 30, 40})) r.point.data_slots = k, rows.push_back(r);
    std::string gnuplot;
    ASSERT_TRUE(find_on_path("gnuplot", &gnuplot));
    struct steer_case {
        const char* legend;
        const char* size;
        unsigned width, height; /* of the PNG in pixels; 0 for the panels' own */
    };
    // A PNG has two pixels for each point: 600 by 300 points are 1200 by 600 pixels, and 10 by 4
    // inches are 720 by 288 points and 1440 by 576 pixels.
    const steer_case cases[] = {
        {"above", "600x300", 1200, 600}, {"right", "10x4in", 1440, 576},
        {"below", nullptr, 0, 0},        {"right", nullptr, 0, 0},
        {"none", "600x300pt", 1200, 600},
    };
    for (const steer_case& c : cases) {
        SCOPED_TRACE(std::string(c.legend) + " " + (c.size ? c.size : "own size"));
        plot_option_words w;
        w.legend = c.legend;
        w.size = c.size;
        // The upper bound at N = 15 and m = 20 is 0.025, so part of the data lies above the axis.
        // gnuplot must stay silent about that too.
        w.y_range = "loss=0:0.02";
        plot_style style;
        std::string message;
        ASSERT_TRUE(parse_plot_options(w, &style, &message)) << message;
        for (plot_format format : {PLOT_PNG, PLOT_SVG}) {
            fs::path output = dir.path / (format == PLOT_PNG ? "p.png" : "p.svg");
            cli_output r = run_in_child([&] {
                std::string problem;
                if (!render_plot(rows, style, output.string(), format, gnuplot, &problem)) {
                    std::fputs(problem.c_str(), stderr);
                    std::exit(1);
                }
            });
            EXPECT_EQ(r.status, CHILD_RETURNED);
            EXPECT_EQ(r.err, "") << "gnuplot says nothing";
            std::string picture = read_file(output.string());
            if (format == PLOT_PNG) {
                std::pair<unsigned, unsigned> size = png_size(picture);
                if (c.width > 0) EXPECT_EQ(size, std::make_pair(c.width, c.height));
                else EXPECT_GT(size.first, size.second);
                continue;
            }
            // Both m and k vary and stand in the legend, so the title begins with the seed.
            EXPECT_NE(picture.find("<text>seed \u22121 \u00b7 warm-up 0.1 s"), std::string::npos);
            EXPECT_NE(picture.find("<text>loss ratio</text>"), std::string::npos);
            EXPECT_NE(picture.find("<text>number of users N</text>"), std::string::npos);
            EXPECT_NE(picture.find("<text>Marks: simulated means"), std::string::npos);
            // The first and the last of the six entries stand for the whole legend: one lost at
            // either end would show here.
            for (const char* entry : {"<text>m = 20, k = 4</text>", "<text>m = 40, k = 8</text>"})
                EXPECT_EQ(count_of(picture, entry), std::string(c.legend) == "none" ? 0u : 1u) << entry;
        }
    }
}

/* Which pixel rows of a PNG hold ink ('1') and which are blank ('0'), by tests/pictures/ink_rows.py. */
static std::string ink_rows(const fs::path& png)
{
    std::string python;
    // The caller skips its test without python3, so the empty text is a fallback. With it, the
    // first line of output has one character for each pixel row, and the first character is the
    // top row.
    if (!find_on_path("python3", &python)) return "";
    cli_output r = run_cli(python, "python3", {RMAC_SOURCE_DIR "/tests/pictures/ink_rows.py", png.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
}

/* The screen fractions (from the bottom) a script sets after `key`, in order. */
static std::vector<double> margins(const std::string& script, const std::string& key)
{
    // Works on the script and not on the picture, so the positions read here are what the drawn
    // pixels are checked against.
    std::vector<double> found;
    for (std::size_t at = script.find(key); at != std::string::npos; at = script.find(key, at + 1))
        found.push_back(std::strtod(script.c_str() + at + key.size(), nullptr));
    return found;
}

/*
** In the rendered PNG the text is where the layout puts it: the title above
** the legend, the legend in its box, clear of the panel's title however many
** rows it takes, the notes at the bottom; with no legend, no ink in its place.
*/
TEST(PlotRendering, PngHasItsTextWhereTheLayoutPutsIt)
{
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    std::string python;
    if (!find_on_path("python3", &python)) GTEST_SKIP() << "python3 reads the PNG";
    scratch_directory dir;
    std::string gnuplot;
    ASSERT_TRUE(find_on_path("gnuplot", &gnuplot));
    /* Where a picture's ink lies, and where its script put the legend's box and the frame. */
    struct rendered {
        std::string ink;
        std::size_t key_top, key_bottom, frame_top; /* pixel rows */
    };
    auto render = [&](int curves, const char* legend) {
        std::vector<plot_row> rows;
        // Pairs of curves share an m and differ in k: curves 0 to 3 are m = 20 with k = 8 and 10,
        // then m = 40 with k = 8 and 10. Any number of curves can be had this way, each with a
        // long legend entry.
        for (int c = 0; c < curves; ++c)
            for (plot_row r : sweep_rows({20 * (1 + c / 2)})) {
                r.point.data_slots = 8 + 2 * (c % 2); /* entries such as "m = 20, k = 10" */
                rows.push_back(r);
            }
        plot_option_words w;
        // Has to be set, since twelve curves have six values of m against three users, and m would
        // otherwise become the x axis.
        w.x = "users";
        w.legend = legend;
        plot_style style;
        std::string message;
        EXPECT_TRUE(parse_plot_options(w, &style, &message));
        fs::path output = dir.path / "layout.png";
        plot_script script;
        // The script is made once here for its margins and once more by render_plot for the
        // picture. Rows, style and name are the same, so the margins belong to what is drawn.
        EXPECT_TRUE(plot_script_text(rows, style, output.string(), PLOT_PNG, &script, &message));
        EXPECT_TRUE(render_plot(rows, style, output.string(), PLOT_PNG, gnuplot, &message)) << message;
        rendered r{ink_rows(output), 0, 0, 0};
        double height = static_cast<double>(r.ink.size());
        // Margins count from the bottom and pixel rows from the top. At a height of 600, a
        // fraction of 0.75 is row 150.
        auto row_of = [height](double fraction) { return static_cast<std::size_t>((1 - fraction) * height); };
        std::vector<double> tops = margins(script.script, "set tmargin at screen ");
        std::vector<double> bottoms = margins(script.script, "set bmargin at screen ");
        EXPECT_EQ(tops.size(), 2u);
        // The legend's box sets its margins first and the frame second. Both vectors are indexed
        // only when the expected pair is there.
        if (tops.size() == 2) r.key_top = row_of(tops[0]), r.key_bottom = row_of(bottoms[0]), r.frame_top = row_of(tops[1]);
        return r;
    };
    // Covers the rows from `from` up to but not including `to`.
    auto any_ink = [](const rendered& r, std::size_t from, std::size_t to) {
        return r.ink.substr(from, to - from).find('1') != std::string::npos;
    };
    /* Without a legend: the panel's title stands a fixed distance above its frame. */
    rendered bare = render(4, "none");
    ASSERT_FALSE(bare.ink.empty());
    EXPECT_TRUE(any_ink(bare, 0, bare.key_top)) << "the title";
    EXPECT_TRUE(any_ink(bare, bare.ink.size() - 40, bare.ink.size())) << "the notes";
    // With no legend, the first ink below the legend's place is the panel's title. Its distance to
    // the frame is measured here and reused below, where a legend might otherwise be mistaken for
    // the title.
    std::size_t title = bare.ink.find('1', bare.key_bottom);
    ASSERT_LT(title, bare.frame_top);
    std::size_t title_height = bare.frame_top - title;
    // Few curves and many curves need a different number of legend rows, and the box has to grow
    // with them.
    for (int curves : {4, 12}) {
        SCOPED_TRACE(curves);
        rendered r = render(curves, "above");
        EXPECT_TRUE(any_ink(r, 0, r.key_top)) << "the title";
        EXPECT_TRUE(any_ink(r, r.key_top, r.key_bottom)) << "the legend";
        std::size_t panel_title = r.frame_top - title_height;
        // The four pixel rows just above the panel's title must be blank. A legend taller than its
        // box would leave ink there.
        EXPECT_FALSE(any_ink(r, panel_title - 4, panel_title))
            << "the legend runs into the panel's title: " << r.ink.substr(r.key_top, r.frame_top - r.key_top);
    }
}

/* --keep-script: the script and data beside the picture draw it again; they replace nothing else. */
TEST(PlotCommand, KeptScriptRedrawsThePictureBesideIt)
{
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    scratch_directory dir;
    cli_output r = run_sweep_in(dir.path, {"--users", "2:10:2", "--request-slots", "5,10", "--data-slots", "3",
                                           "--time", "0.3", "--output", "r.csv", "--plot", "live.png",
                                           "--keep-script"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The kept files take the picture's name with the suffixes .gp and .dat.
    for (const char* kept : {"live.gp", "live.dat"}) EXPECT_TRUE(fs::exists(dir.path / kept)) << kept;
    r = run_sweep_in(dir.path, {"plot", "r.csv", "--plot", "fig.png", "--keep-script", "--legend", "right"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string script = read_file((dir.path / "fig.gp").string());
    EXPECT_EQ(script.substr(0, script.find('\n')),
              "# Draws fig.png from fig.dat: run 'gnuplot fig.gp' in this directory, in a UTF-8 locale.");
    // The names are relative, so the script finds its data and puts the picture in whichever
    // directory it is run from. The copy made below depends on this.
    EXPECT_NE(script.find("data0 = './fig.dat'\n"), std::string::npos);
    EXPECT_NE(script.find("set output './fig.png'\n"), std::string::npos);

    /* Moved elsewhere, the two draw the same picture. */
    fs::path elsewhere = dir.path / "elsewhere";
    fs::create_directory(elsewhere);
    fs::copy(dir.path / "fig.gp", elsewhere / "fig.gp");
    fs::copy(dir.path / "fig.dat", elsewhere / "fig.dat");
    // The title holds characters outside ASCII, hence the UTF-8 locale that the script's first
    // line asks for.
    r = run_cli("/bin/sh", "sh", {"-c", "cd '" + elsewhere.string() + "' && LC_ALL=C.UTF-8 gnuplot fig.gp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file((elsewhere / "fig.png").string()), read_file((dir.path / "fig.png").string()));

    /* Without --keep-script nothing is kept; a kept file never replaces the CSV or a result drawn. */
    r = run_sweep_in(dir.path, {"plot", "r.csv", "--plot", "plain.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir.path / "plain.gp"));
    // The picture keep.png would keep its data as keep.dat, which here is also the file for the
    // results. The command has to stop before either is written, so the old text must survive.
    write_file(dir.path / "keep.dat", "mine\n");
    r = run_sweep_in(dir.path, {"--users", "2", "--request-slots", "5", "--data-slots", "3", "--time", "0.3",
                                "--output", "keep.dat", "--plot", "keep.png", "--keep-script"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: --keep-script: the kept 'keep.dat' would replace 'keep.dat'; name the "
                     "picture otherwise\n");
    EXPECT_EQ(read_file((dir.path / "keep.dat").string()), "mine\n");
    EXPECT_FALSE(fs::exists(dir.path / "keep.png"));
    EXPECT_FALSE(fs::exists(dir.path / "keep.gp"));
    // The same clash with an input: the data kept for results.svg would be called results.dat, the
    // file being read.
    fs::copy(dir.path / "r.csv", dir.path / "results.dat");
    r = run_sweep_in(dir.path, {"plot", "results.dat", "--plot", "results.svg", "--keep-script"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would replace 'results.dat'"), std::string::npos) << r.err;
    r = run_sweep_in(dir.path, {"--users", "2", "--request-slots", "5", "--data-slots", "3", "--keep-script"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: --keep-script: needs --plot, whose picture it shapes\n");
}

// Runs the script that draws the documentation's pictures into an empty folder and compares names
// in both directions. A picture added by hand and one the script no longer draws both fail.
TEST(Docs, OneScriptDrawsEveryPictureInDocs)
{
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    scratch_directory dir;
    fs::path source = RMAC_SOURCE_DIR;
    // The script gets two arguments: the folder with the built programs and the folder to draw
    // into, so the pictures in the source tree are left alone.
    cli_output r = run_cli("/bin/bash", "bash",
                           {(source / "docs" / "pictures.sh").string(),
                            fs::path(RMACSWEEP_PATH).parent_path().string(), dir.path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> drawn, kept;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path)) {
        drawn.insert(e.path().filename().string());
        EXPECT_EQ(read_file(e.path().string()).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    }
    /* Pictures only: docs/ also holds texts and the notebook. */
    const std::set<std::string> pictures = {".png", ".svg", ".pdf"};
    for (const fs::directory_entry& e : fs::directory_iterator(source / "docs"))
        if (pictures.count(e.path().extension().string()) != 0)
            kept.insert(e.path().filename().string());
    EXPECT_EQ(drawn, kept) << "every picture in docs/ comes from the script, and only those";
}

/* The heat map of `rmacplan best`. */
namespace {

// Goes through the program's own argument parser, so that the tests start from options a command
// line can produce. The first two words stand for the program's name and its command.
plan_options best_options(const std::vector<std::string>& words)
{
    std::vector<const char*> argv = {"rmacplan", "best"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    plan_options o;
    std::string message;
    EXPECT_EQ(parse_plan_arguments(static_cast<int>(argv.size()), argv.data(), &o, &message),
              PLAN_PARSE_RUN)
        << message;
    return o;
}

} // namespace

// Repeats the search in the test and compares the picture's data with it. The three data sets are
// the cells, the edges between cells that meet the limits and cells that do not, and the chosen
// layout.
TEST(BestPicture, CellsEdgesBudgetAndAnswerAreThoseOfTheSearch)
{
    plan_options o = best_options({"--users", "40", "--request-slots", "5:100:5", "--max-loss",
                                   "0.05", "--plot", "b.svg"});
    plan_outcome out = plan_best(o.users, o.request_slots, o.data_slots, o.objective, o.limits);
    ASSERT_TRUE(out.found);
    plot_script p = best_plot_script(o, out, "b.svg", PLOT_SVG);
    ASSERT_EQ(p.data.size(), 3u);

    /* Every candidate is a cell, washed out exactly where it fails. */
    std::map<std::pair<int, int>, bool> meets;
    // Keyed by m and k, so that cells can be matched whatever the order in the picture's data.
    for (const plan_point& c : out.candidates) meets[{c.request_slots, c.data_slots}] = c.meets;
    std::istringstream cells(p.data[0]);
    std::map<std::pair<int, int>, std::string> colour;
    int m, k;
    double value;
    std::string rgb;
    while (cells >> m >> k >> value >> rgb) colour[{m, k}] = rgb;
    ASSERT_EQ(colour.size(), meets.size());
    for (const plan_point& c : out.candidates) {
        unsigned x = std::stoul(colour[{c.request_slots, c.data_slots}], nullptr, 16);
        // Mixing a colour with 60 % white lifts each channel to at least 0.6 * 255 = 153, and one
        // is allowed for rounding. A cell that meets the limits must have a channel below 152, so
        // the two kinds cannot be confused.
        int lowest = std::min({x >> 16, (x >> 8) & 0xFF, x & 0xFF});
        EXPECT_EQ(lowest >= 0.6 * 255 - 1, !c.meets) << c.request_slots << "," << c.data_slots
                                                       << " washed out with 60 % white";
    }

    /* The edges: one between each pair of neighbours of which one meets the limits, by brute force. */
    std::set<int> ms, ks;
    // The sorted sets hold the values that occur. The neighbour of m = 5 on this grid is 10, not
    // 6.
    for (const auto& [cell, ok] : meets) ms.insert(cell.first), ks.insert(cell.second);
    std::size_t expected = 0;
    for (const auto& [cell, ok] : meets) {
        // Looks only towards the next larger m and k, so each pair is counted once. A neighbour
        // may be absent from the candidates, and no edge is expected there.
        auto m_next = ms.upper_bound(cell.first), k_next = ks.upper_bound(cell.second);
        if (m_next != ms.end() && meets.count({*m_next, cell.second}) &&
            meets[{*m_next, cell.second}] != ok)
            ++expected;
        if (k_next != ks.end() && meets.count({cell.first, *k_next}) &&
            meets[{cell.first, *k_next}] != ok)
            ++expected;
    }
    // If no pair differed, the comparison that follows would hold for an empty set of edges as
    // well.
    EXPECT_GT(expected, 0u);
    // Each edge is one line of the data, so the newlines count them.
    EXPECT_EQ(static_cast<std::size_t>(std::count(p.data[1].begin(), p.data[1].end(), '\n')),
              expected);
    /* Cells of every fifth m are five wide: the edges along k span them. */
    EXPECT_NE(p.data[1].find(" 5 0\n"), std::string::npos) << p.data[1];

    EXPECT_EQ(p.data[2], std::to_string(out.answer.request_slots) + " " +
                             std::to_string(out.answer.data_slots) + "\n");
    EXPECT_NE(p.script.find("(10000 - 24 * x) / 376.0 with lines"), std::string::npos);
    EXPECT_NE(p.script.find("'N = 40 users \u00b7 highest throughput among " +
                            std::to_string(out.candidates.size()) + " layouts"),
              std::string::npos);
    EXPECT_NE(p.script.find("'constraints: loss \u2264 0.05'"), std::string::npos);
    EXPECT_NE(p.script.find("set cblabel 'throughput (packets/s)'"), std::string::npos);
    EXPECT_EQ(p.script.find("logscale cb"), std::string::npos);

    // The second search has another objective and no limits: the colours become logarithmic, the
    // scale has another label, and both the edges and the note on washed-out cells disappear.
    o = best_options({"--users", "40", "--objective", "delay", "--plot", "b.pdf"});
    out = plan_best(o.users, o.request_slots, o.data_slots, o.objective, o.limits);
    p = best_plot_script(o, out, "b.pdf", PLOT_PDF);
    EXPECT_NE(p.script.find("set cblabel 'mean access delay (ms)'"), std::string::npos);
    EXPECT_NE(p.script.find("set logscale cb"), std::string::npos);
    EXPECT_EQ(p.data[1], "") << "no constraints, no edge";
    EXPECT_EQ(p.script.find("Washed out"), std::string::npos);
}

// Runs the whole program on grids of different shape: a limit on a delay quantile, a limit on
// loss, a single cell, which has no neighbour to take its width from, and steps of 50 in m with
// only two values of k.
TEST(BestPicture, RendersEveryFormatWithoutAWarning)
{
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    scratch_directory dir;
    struct best_case {
        std::vector<std::string> words;
        const char* picture;
    };
    const best_case cases[] = {
        {{"--users", "30", "--max-delay-quantile", "0.99:0.01"}, "a.png"},
        {{"--users", "30", "--objective", "delay", "--max-loss", "0.1"}, "a.svg"},
        {{"--users", "5", "--request-slots", "4", "--data-slots", "2"}, "a.pdf"},
        {{"--users", "200", "--request-slots", "100:400:50", "--data-slots", "3,7"}, "b.png"},
    };
    for (const best_case& c : cases) {
        std::vector<std::string> args = {"best"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        args.insert(args.end(), {"--plot", c.picture, "--csv"});
        SCOPED_TRACE(args.back() + " " + c.picture);
        cli_output r = run_cli(RMACPLAN_PATH, "rmacplan", args, {dir.path.string(), ""});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The CSV answer still goes to standard output when a picture is drawn.
        EXPECT_EQ(r.out.substr(0, 6), "users,");
        std::string picture = read_file((dir.path / c.picture).string());
        EXPECT_GT(picture.size(), 1000u);
        if (std::string(c.picture).find(".svg") != std::string::npos) {
            EXPECT_NE(picture.find("<text>N = 30 users \u00b7 lowest mean delay among"),
                      std::string::npos);
        }
    }
    std::set<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path))
        left.insert(e.path().filename().string());
    // One picture for each case and nothing else: no script, data or pending file stays behind.
    EXPECT_EQ(left, (std::set<std::string>{"a.png", "a.svg", "a.pdf", "b.png"}));
}

// Each case must fail with its status and leave the existing keep.png as it was, whether it is
// refused while reading the options, after the search or when the answer is written.
TEST(BestPicture, RefusedWhereItCannotBeDrawn)
{
    scratch_directory dir;
    write_file(dir.path / "keep.png", "mine\n");
    struct refused_case {
        std::vector<std::string> args;
        int status;
        std::string first_line;
    };
    // An empty first line means that the message is not compared. The limits in the case with loss
    // 0 leave no layout to draw. /dev/full accepts being opened and fails on writing with no space
    // left, which tests an error that comes late.
    const refused_case cases[] = {
        {{"point", "--users", "5", "--request-slots", "4", "--data-slots", "2", "--plot", "x.png"},
         2, "rmacplan: option --plot does not apply to point\n"},
        {{"best", "--users", "5", "--plot", "x.gif"}, 1,
         "rmacplan: --plot: the file name must end in .png, .svg or .pdf: x.gif\n"},
        {{"best", "--users", "5", "--plot", "keep.png", "--output", "keep.png"}, 1,
         "rmacplan: --plot: names the file of --output\n"},
        {{"best", "--users", "5", "--plot", "nowhere/x.png"}, 1,
         "rmacplan: --plot: cannot create a file beside 'nowhere/x.png': No such file or "
         "directory\n"},
        {{"best", "--users", "5", "--max-loss", "0", "--max-delay", "0.0001", "--plot", "keep.png"},
         1, ""},
        /* The answer cannot be written: the picture, complete by then, is not put in place either. */
        {{"best", "--users", "5", "--output", "/dev/full", "--plot", "keep.png"}, 1,
         have_gnuplot() ? "rmacplan: cannot write '/dev/full': No space left on device\n" : ""},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.args.back());
        cli_output r = run_cli(RMACPLAN_PATH, "rmacplan", c.args, {dir.path.string(), ""});
        EXPECT_EQ(r.status, c.status);
        if (!c.first_line.empty()) {
            // Only the first line is compared, so a hint printed after it does not matter.
            EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.first_line);
        }
        EXPECT_EQ(read_file((dir.path / "keep.png").string()), "mine\n");
    }
    cli_output r = run_cli(RMACPLAN_PATH, "rmacplan", {"best", "--users", "5", "--plot", "x.png"},
                           {dir.path.string(), dir.path.string()});
    // The second option replaces PATH with the scratch folder, which holds no gnuplot.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacplan: --plot needs gnuplot, which is not on PATH (Debian: apt-get "
                     "install gnuplot-nox)\n");
    EXPECT_EQ(r.out, "") << "refused before the search";
}

/*
** SIGINT or SIGTERM while gnuplot draws the heat map: gnuplot ends, and
** neither the pending picture, the answer's pending file nor gnuplot's
** folder is left; the files there before are as they were.
*/
TEST(BestPicture, InterruptedLeavesNoTemporaryFileAndNoGnuplot)
{
    scratch_directory dir;
    fs::create_directories(dir.path / "work");
    // Both targets exist beforehand, so the test can tell a file left untouched from one removed
    // or half written.
    write_file(dir.path / "work" / "out.png", "an older picture\n");
    write_file(dir.path / "work" / "out.csv", "an older answer\n");
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        interrupted_drawing r = interrupt_while_drawing(
            dir.path, RMACPLAN_PATH,
            {"rmacplan", "best", "--users", "10", "--csv", "--plot", "out.png", "--output", "out.csv"}, sig);
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_TRUE(r.gnuplot_gone);
        EXPECT_EQ(r.err, std::string("rmacplan: interrupted (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                             "); no output was written\n");
        EXPECT_EQ(r.work_left, (std::set<std::string>{"out.csv", "out.png"}));
        EXPECT_TRUE(r.tmp_empty) << "gnuplot's folder removed";
        // The content is compared as well as the name, since a new file under the old name would
        // pass the check of the names.
        EXPECT_EQ(read_file((dir.path / "work" / "out.png").string()), "an older picture\n");
        EXPECT_EQ(read_file((dir.path / "work" / "out.csv").string()), "an older answer\n");
    }
}
