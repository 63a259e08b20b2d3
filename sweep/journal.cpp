/*
** Journals on POSIX: appended with O_APPEND in whole lines (one write each),
** synced with fdatasync, cut back with ftruncate.
*/
#include "sweep/journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/arguments.h"
#include "point/grid.h"
#include "point/csv.h"
#include "cli/files.h"
#include "sweep/merge.h"
#include "cli/text.h"
#include "sweep/replication_values.h"

namespace {

/* The first line names the format and its version; a later format raises the number. */
constexpr const char* FORMAT_PREFIX = "rmacsweep journal ";
// Must begin with FORMAT_PREFIX. load_journal tests for this whole line first and for the prefix
// alone after that, which is how it tells a journal of another version from a file that is no
// journal.
constexpr const char* FIRST_LINE = "rmacsweep journal 1\n";
constexpr const char* RUN_PREFIX = "run ";

/* Hex digits of a row's checksum and the blank after them. */
constexpr std::size_t CHECKSUM_WIDTH = 9;

/* Characters of an option value shown in a message before it is cut short. */
constexpr std::size_t SHOWN_VALUE = 60;

/* Bytes read from the journal at a time. */
constexpr std::size_t READ_BLOCK = 1 << 20;

std::string shown(const std::string& path)
{
    return quoted(path);
}

// Reads errno, so it has to be called before close, unlink or any other call that may change
// errno. The callers here build their message first and clean up afterwards.
std::string system_error(const std::string& what, const std::string& path)
{
    return what + " " + shown(path) + ": " + std::strerror(errno);
}

// Gives exactly eight lower-case hex digits, padded with zeros, which together with the blank fill
// CHECKSUM_WIDTH. The row is hashed without its newline; an empty row gives the start value,
// 811c9dc5.
std::string checksum(const std::string& row)
{
    unsigned h = 2166136261u; /* 32-bit FNV-1a */
    // The unsigned char keeps bytes above 127 from being sign-extended, and the product is meant
    // to wrap modulo 2^32. Changing either would make the rows of existing journals look damaged.
    for (unsigned char c : row) h = (h ^ c) * 16777619u;
    char text[16];
    std::snprintf(text, sizeof text, "%08x", h);
    return text;
}

// Puts no blank after the commas, since words_of splits an identity at blanks: {1, 2, 5} gives
// "1,2,5" and stays one word.
std::string joined(const std::vector<int>& values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

/* The words "key=value" of an identity, for naming the first difference. */
std::vector<std::string> words_of(const std::string& identity)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    // With <=, an empty identity still gives one empty word, so first_difference has something to
    // compare. For "a b" the starts are 0 and 2, and the next one, 4, is past the size 3 and ends
    // the loop.
    while (start <= identity.size()) {
        std::size_t end = identity.find(' ', start);
        if (end == std::string::npos) end = identity.size();
        words.push_back(identity.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Grid lists can be very long. A value of exactly SHOWN_VALUE characters is still shown whole; a
// longer one loses its tail and gets three dots.
std::string cut(const std::string& value)
{
    return value.size() <= SHOWN_VALUE ? value : value.substr(0, SHOWN_VALUE) + "...";
}

// Compares the two identities word by word. run_identity writes its keys in a fixed order, so
// equal positions hold equal keys until an optional word stands on one side only; then the keys
// differ and the general message is given. For "users=5 seed=1" against "users=5 seed=2" the text
// is "its seed is 1, this run's 2".
std::string first_difference(const std::string& journal_identity, const std::string& identity)
{
    std::vector<std::string> a = words_of(journal_identity), b = words_of(identity);
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] == b[i]) continue;
        std::size_t ea = a[i].find('='), eb = b[i].find('=');
        std::string key = b[i].substr(0, eb);
        if (a[i].substr(0, ea) != key) break;
        // If the journal's word has no '=', find gives npos and npos + 1 wraps to 0, so the whole
        // word is shown and substr does not throw.
        return "its " + key + " is " + escape_for_message(cut(a[i].substr(ea + 1))) +
               ", this run's " + escape_for_message(cut(b[i].substr(eb + 1)));
    }
    return "its options are not this run's";
}

/* Reads the whole file; false with errno set on failure. */
bool read_all(int fd, std::string* text)
{
    std::string block(READ_BLOCK, '\0');
    for (;;) {
        ssize_t n = read(fd, block.data(), block.size());
        // A signal that arrives before any byte was read is no error, so the read is repeated.
        // Only a count of 0 means the end of the file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text->append(block.data(), static_cast<std::size_t>(n));
    }
}

bool write_all(int fd, const std::string& text)
{
    return write_fully(fd, text.data(), text.size());
}

/* What a file that is not a regular one is, for a message. */
std::string file_kind(const struct stat& st)
{
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "a special file";
}

std::string rows_text(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " row" : " rows");
}

/* A journal line's row, or false when the line is damaged. */
bool row_of_line(const std::string& line, std::string* row)
{
    // The size test comes first, so the index after it stays in range, and it demands at least one
    // character of row. A line of zero bytes fails at the blank. *row is filled before the
    // checksum is compared, so it means nothing when the result is false.
    if (line.size() <= CHECKSUM_WIDTH || line[CHECKSUM_WIDTH - 1] != ' ') return false;
    *row = line.substr(CHECKSUM_WIDTH);
    return line.compare(0, CHECKSUM_WIDTH - 1, checksum(*row)) == 0;
}

} // namespace

std::string journal_path_for(const std::string& target)
{
    return companion_name(target, ".journal", false);
}

namespace {

/* The quantile levels of a plan, " quantiles=0.5,0.99"; empty without any. */
std::string quantiles_identity(const replication_plan& plan)
{
    std::string text;
    for (int q = 0; q < plan.quantiles; ++q)
        text += (q == 0 ? " quantiles=" : ",") +
                format_number(plan.quantile_levels[static_cast<std::size_t>(q)]);
    return text;
}

} // namespace

// load_journal compares this text byte for byte with the journal's second line. Any change to the
// words, their order or the number format therefore makes journals already on disk count as those
// of another run. Optional words are added only when their option departs from the default.
std::string run_identity(const sweep_options& o)
{
    const run_parameters& p = o.parameters;
    const replication_plan& plan = o.plan;
    // An exact-only run writes replications and precision as 0 whatever the plan holds, so
    // settings without effect on its rows do not keep it from being resumed.
    return "users=" + joined(o.grid.values[AXIS_USERS]) +
           " request-slots=" + joined(o.grid.values[AXIS_REQUEST_SLOTS]) +
           " data-slots=" + joined(o.grid.values[AXIS_DATA_SLOTS]) +
           " seed=" + std::to_string(p.seed) + " transient=" + format_number(p.transient_time) +
           " time=" + format_number(p.simulation_time) +
           " exact-only=" + (plan.exact_only ? "yes" : "no") +
           " replications=" + std::to_string(plan.exact_only ? 0 : plan.replications) +
           " precision=" + format_number(plan.exact_only ? 0.0 : plan.precision) +
           " max-replications=" + std::to_string(most_replications(plan)) +
           " shard=" + std::to_string(o.shard_index) + "/" + std::to_string(o.shard_count) +
           /* Likewise only a timing other than the default. */
           (is_default_timing(p.timing)
                ? std::string()
                : " frame-length=" + format_number(p.timing.frame_length) +
                      " request-slot-time=" + format_number(p.timing.request_slot_time) +
                      " data-slot-time=" + format_number(p.timing.data_slot_time)) +
           /* Only a level other than the default is named, so that the journals of
              runs without it keep the identity they always had. */
           (plan.confidence != DEFAULT_CONFIDENCE && !plan.exact_only
                ? " confidence=" + format_number(plan.confidence)
                : std::string()) +
           quantiles_identity(plan);
}

bool journal_exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing, just as it does
    // for O_EXCL in create_journal.
    return lstat(path.c_str(), &st) == 0;
}

bool create_journal(const std::string& path, const std::string& identity, journal* j,
                    std::string* message)
{
    // O_EXCL makes the call fail if the name is taken, so an earlier journal is never overwritten.
    // O_APPEND puts each later write at the end of the file.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *message = system_error("cannot create the journal", path);
        return false;
    }
    j->path = path;
    j->fd = fd;
    j->points = 0;
    j->unsynced = 0;
    // The data is synced before the directory entry, so a journal reported as created is still
    // found under its name, header included, after a power cut. The chain stops at the first
    // failure, which leaves errno to describe that step.
    if (!write_all(fd, std::string(FIRST_LINE) + RUN_PREFIX + identity + "\n") ||
        fdatasync(fd) != 0 || !sync_directory_of(path)) {
        *message = system_error("cannot write the journal", path);
        close(fd);
        // O_EXCL guarantees that this call created the file, so removing it loses no earlier rows.
        // The descriptor is then set to -1 so that close_journal does not close it again.
        unlink(path.c_str());
        j->fd = -1;
        return false;
    }
    return true;
}

// Reads the whole file into memory, checks the header, replays the rows, cuts off any damage and
// syncs. `results`, `done` and, if given, `values` must already have the size of `points`, as they
// are only indexed here. j->points is counted up from what it holds, so `j` should be fresh. After
// a failure these may be partly filled and should not be used; the descriptor is closed and j->fd
// is left alone.
bool load_journal(const std::string& path, const std::string& identity,
                  const run_parameters& parameters, const replication_plan& plan,
                  const std::vector<sweep_point>& points, std::vector<point_result>* results,
                  std::vector<char>* done, std::vector<std::string>* values, journal* j,
                  std::string* note, std::string* message)
{
    auto not_regular = [&](const struct stat& st) {
        *message = "--resume: the journal " + shown(path) + " is not a regular file but " +
                   file_kind(st) + ": remove it or choose another --output";
        return false;
    };
    struct stat st;
    // Looking before opening allows a message that names the kind of file. Symbolic links pass
    // here and are refused by O_NOFOLLOW in the open; if lstat fails, open fails too and supplies
    // the error.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return not_regular(st);
    /* Without blocking: a FIFO put there since would wait for a writer, past every signal. */
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    // The name may have come to mean another file since lstat, so the descriptor itself is checked
    // as well.
    if (fd >= 0 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        close(fd);
        return not_regular(st);
    }
    std::string text;
    // O_NONBLOCK was wanted only for the open. It is cleared by masking the current flags, so that
    // O_APPEND stays set for the rows to come.
    if (fd < 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        !read_all(fd, &text)) {
        *message = system_error("cannot read the journal", path);
        if (fd >= 0) close(fd);
        return false;
    }
    const std::string header = std::string(FIRST_LINE) + RUN_PREFIX + identity + "\n";
    auto refuse = [&](const std::string& why) {
        *message = "--resume: the journal " + shown(path) + " " + why;
        close(fd);
        return false;
    };
    std::size_t end = 0; /* of the good part */
    // Also true for an empty file. The fragment has to be cut away before the header is written,
    // because O_APPEND would otherwise put the header after it. Setting text to the header
    // afterwards leaves the row loop nothing to read.
    if (text.size() < header.size() && header.compare(0, text.size(), text) == 0) {
        /* Cut short while its header was written: it holds no point yet. */
        if (ftruncate(fd, 0) != 0 || !write_all(fd, header)) {
            *message = system_error("cannot write the journal", path);
            close(fd);
            return false;
        }
        end = header.size();
        text = header;
    } else if (text.compare(0, std::strlen(FIRST_LINE), FIRST_LINE) != 0) {
        if (text.compare(0, std::strlen(FORMAT_PREFIX), FORMAT_PREFIX) != 0)
            return refuse("is not a journal of rmacsweep; remove it or choose another --output");
        std::size_t from = std::strlen(FORMAT_PREFIX);
        // Without a newline, find gives npos and the count becomes huge, so substr takes the rest
        // of the text. The line "rmacsweep journal 2" gives "2".
        std::string version = text.substr(from, text.find('\n', from) - from);
        // Only a plain decimal number without a leading zero and of bounded length is reported as
        // a newer version. Anything else, such as "01" or "x", is called unknown and escaped,
        // since it may hold arbitrary bytes.
        if (!version.empty() && version.size() <= SHOWN_VALUE &&
            version.find_first_not_of("0123456789") == std::string::npos && version[0] != '0')
            return refuse("was written by a newer rmacsweep: journal version " + version +
                          ": resume it with that rmacsweep, or remove the journal to start "
                          "afresh");
        return refuse("has an unknown journal version '" + escape_for_message(cut(version)) +
                      "': remove it or choose another --output");
    } else {
        std::size_t run_end = text.find('\n', std::strlen(FIRST_LINE));
        std::size_t run_start = std::strlen(FIRST_LINE) + std::strlen(RUN_PREFIX);
        // The header ends in a newline, so a match proves that the run line is complete and that
        // no longer identity merely starts with this one.
        if (run_end == std::string::npos || text.compare(0, header.size(), header) != 0) {
            // A run line that is missing or shorter than its prefix gives an empty identity; the
            // subtraction below would wrap around otherwise.
            std::string theirs = run_end == std::string::npos || run_end < run_start
                                     ? ""
                                     : text.substr(run_start, run_end - run_start);
            return refuse("belongs to a run with other options (" +
                          first_difference(theirs, identity) +
                          "): run that command with --resume, or remove the journal to start "
                          "afresh");
        }
        end = header.size();
    }
    std::map<std::tuple<int, int, int>, std::size_t> index;
    for (std::size_t i = 0; i < points.size(); ++i)
        index[{points[i].users, points[i].request_slots, points[i].data_slots}] = i;
    std::size_t line_number = 2, damaged_line = 0, damaged_at = 0;
    std::size_t rows_kept = 0, rows_dropped = 0; /* good rows before and after the damage */
    for (std::size_t at = end; at < text.size();) {
        ++line_number;
        std::size_t newline = text.find('\n', at);
        bool complete = newline != std::string::npos;
        std::string line = text.substr(at, complete ? newline - at : std::string::npos);
        std::string row, why;
        point_result result;
        run_parameters row_parameters;
        // A last line without its newline counts as damaged even if its checksum fits: the next
        // row would be appended to the same line.
        bool good = complete && row_of_line(line, &row);
        // The checksum covers the row and its replication values together, so they are split only
        // after it has been checked. The values are copied out, separator included, before the row
        // is shortened for the CSV parser.
        std::size_t tab = good ? row.find(VALUES_SEPARATOR) : std::string::npos;
        const std::string values_part = tab == std::string::npos ? "" : row.substr(tab);
        if (tab != std::string::npos) row.resize(tab);
        good = good && parse_csv_row(row, &result, &row_parameters, &why);
        const std::size_t line_start = at;
        at = complete ? newline + 1 : text.size();
        if (!good) {
            if (damaged_line == 0) damaged_line = line_number, damaged_at = line_start;
            continue;
        }
        if (damaged_line != 0) {
            ++rows_dropped;
            continue;
        }
        auto found =
            index.find({result.point.users, result.point.request_slots, result.point.data_slots});
        // This and the refusals below return before the ftruncate after the loop, so a refused
        // journal keeps all its bytes, damaged ones included.
        if (found == index.end())
            return refuse("holds a point outside this run's grid (users " +
                          std::to_string(result.point.users) + ", request slots " +
                          std::to_string(result.point.request_slots) + ", data slots " +
                          std::to_string(result.point.data_slots) +
                          "): remove the journal to start afresh");
        // A fitting checksum only shows that the row is as it was written; this checks that it
        // belongs to the run.
        if (!row_of_run(result, row_parameters, parameters, plan, &why))
            return refuse("line " + std::to_string(line_number) + ": " + why +
                          ": remove the journal to start afresh");
        std::size_t i = found->second;
        // Inside this block `text` is the point's replication values. The loop's own condition
        // still reads the file's contents, which go by the same name outside.
        std::string text;
        if (values != nullptr && values_part.empty())
            return refuse("line " + std::to_string(line_number) +
                          ": the point's replication values are not kept (the run began "
                          "without --replication-values): resume without it, or remove the "
                          "journal to start afresh");
        if (values != nullptr &&
            !values_of_journal(values_part, result.point, result.replications,
                               replication_values_columns(plan), &text))
            return refuse("line " + std::to_string(line_number) +
                          ": replication values that no sweep writes: remove the journal to "
                          "start afresh");
        // If a point occurs twice, the first row wins and the point is counted once in j->points,
        // though both rows count as kept in the note.
        if (!(*done)[i]) {
            if (values != nullptr) (*values)[i] = text;
            (*results)[i] = result;
            (*done)[i] = 1;
            ++j->points;
        }
        ++rows_kept;
        end = at;
    }
    if (damaged_line != 0) {
        // Cutting at the start of the damaged line leaves the file ending in a newline, so the
        // next appended row begins a line of its own.
        if (ftruncate(fd, static_cast<off_t>(damaged_at)) != 0) {
            *message = system_error("cannot repair the journal", path);
            close(fd);
            return false;
        }
        if (rows_dropped == 0)
            *note = "ignored the damaged end of the journal " + shown(path) + " from line " +
                    std::to_string(damaged_line) + " (" +
                    std::to_string(text.size() - damaged_at) +
                    " bytes, a line cut short by the interruption)";
        else
            *note = "the journal " + shown(path) + " is damaged at line " +
                    std::to_string(damaged_line) + ": kept the " + rows_text(rows_kept) +
                    " before it, dropped the " + rows_text(rows_dropped) +
                    " after it (their points are computed again)";
    }
    // Makes a rewritten header or a cut durable before the run goes on, which is what lets
    // unsynced start at 0.
    if (fdatasync(fd) != 0) {
        *message = system_error("cannot write the journal", path);
        close(fd);
        return false;
    }
    j->path = path;
    j->fd = fd;
    j->unsynced = 0;
    return true;
}

// `row` must not be empty and must end in its newline. The checksum leaves the newline out because
// load_journal checks lines without it. Checksum and row are joined first and handed over in one
// call.
bool append_journal(journal* j, const std::string& row, std::string* message)
{
    std::string line = checksum(row.substr(0, row.size() - 1)) + " " + row;
    if (!write_all(j->fd, line)) {
        *message = system_error("cannot write the journal", j->path);
        return false;
    }
    // Counted only after the write succeeded, so a sync that sees the new count finds the row
    // already in the file.
    ++j->points;
    ++j->unsynced;
    return true;
}

bool sync_journal(journal* j, std::string* message)
{
    // The count is taken and cleared in one atomic step before the sync. A row appended meanwhile
    // raises it again and is covered by the next sync; clearing it afterwards could wipe out that
    // row's count.
    if (j->fd < 0 || j->unsynced.exchange(0) == 0) return true;
    if (fdatasync(j->fd) != 0) {
        *message = system_error("cannot write the journal", j->path);
        return false;
    }
    return true;
}

// close_journal keeps the path, which is still needed here. The directory is synced last so that
// the removed journal does not come back after a power cut.
void remove_journal(journal* j)
{
    close_journal(j);
    unlink(j->path.c_str());
    sync_directory_of(j->path);
}

void close_journal(journal* j)
{
    if (j->fd >= 0) close(j->fd);
    // The -1 makes a second close do nothing and sync_journal return at once.
    j->fd = -1;
}

bool read_journal_identity(const std::string& path, std::string* identity)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false; /* a FIFO would block */
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    char* line = nullptr;
    std::size_t capacity = 0;
    bool ok = getline(&line, &capacity, in) >= 0 && std::strcmp(line, FIRST_LINE) == 0;
    ssize_t n = ok ? getline(&line, &capacity, in) : -1;
    std::size_t prefix = std::strlen(RUN_PREFIX);
    // n is -1 if the first line did not fit. The newline is required, so a header cut short is not
    // taken for a shorter identity. For "run a=1" with its newline, n is 8 and the identity is the
    // 8 - 4 - 1 = 3 characters "a=1".
    ok = n > static_cast<ssize_t>(prefix) && line[n - 1] == '\n' &&
         std::strncmp(line, RUN_PREFIX, prefix) == 0;
    if (ok) identity->assign(line + prefix, static_cast<std::size_t>(n) - prefix - 1);
    // getline may allocate the buffer even when it fails, so it is freed on every path from here.
    std::free(line);
    std::fclose(in);
    return ok;
}
