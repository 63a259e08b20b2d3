/*
** Child processes with both output streams captured through pipes, read with
** poll so that neither pipe can fill up and stall the child.
*/
#include "tests/cli_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

std::vector<char*> c_strings(std::vector<std::string>& words)
{
    std::vector<char*> v;
    for (auto& w : words) v.push_back(w.data());
    v.push_back(nullptr);
    return v;
}

/* Reads both streams of child `pid` to their end, then waits for it. */
cli_output collect_child(pid_t pid, int out_fd, int err_fd)
{
    cli_output result{"", "", -1};
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}


} // namespace

cli_output run_cli(const std::string& path, const std::string& name,
                   const std::vector<std::string>& args, const cli_place& place)
{
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {"", "pipe failed", -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    if (!place.directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, place.directory.c_str());

    std::vector<std::string> argv_words{name};
    argv_words.insert(argv_words.end(), args.begin(), args.end());
    std::vector<std::string> env_words;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0 &&
            (place.search_path.empty() || std::strncmp(*e, "PATH=", 5) != 0))
            env_words.emplace_back(*e);
    env_words.emplace_back("LC_ALL=C");
    if (!place.search_path.empty()) env_words.push_back("PATH=" + place.search_path);
    std::vector<char*> argv = c_strings(argv_words), envp = c_strings(env_words);

    pid_t pid;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return {"", "cannot start " + path, -1};
    }
    return collect_child(pid, out_pipe[0], err_pipe[0]);
}

cli_output run_in_child(const std::function<void()>& body)
{
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {"", "pipe failed", -1};
    std::fflush(nullptr); /* the child must not write our buffered output again */
    pid_t pid = fork();
    if (pid < 0) return {"", "fork failed", -1};
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        body();
        std::fflush(nullptr);
        _exit(CHILD_RETURNED);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    return collect_child(pid, out_pipe[0], err_pipe[0]);
}

namespace {

/* The program a process runs, as /proc names it ("" if it cannot be seen). */
std::string program_of(const std::string& process)
{
    char target[4096];
    ssize_t n = readlink(("/proc/" + process + "/exe").c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

/*
** Whether a child has ended (or cannot be seen), and whether it is at work,
** from /proc.  A child is not at work while it still runs `parent_program`
** (ours, before its exec): a fork of a process that has run threads under
** ThreadSanitizer starts a thread of its own at once.
*/
void child_state(pid_t child, const std::string& parent_program, bool* ended, bool* at_work)
{
    std::string stat = read_file("/proc/" + std::to_string(child) + "/stat");
    std::size_t close = stat.rfind(')'); /* the command name may hold blanks and parentheses */
    *ended = close == std::string::npos;
    *at_work = false;
    if (*ended) return;
    std::istringstream fields(stat.substr(close + 1));
    std::string state, skipped;
    long utime = 0, stime = 0, threads = 0;
    fields >> state;
    for (int field = 4; field <= 13; ++field) fields >> skipped;
    fields >> utime >> stime;
    for (int field = 16; field <= 19; ++field) fields >> skipped;
    fields >> threads;
    *ended = state == "Z" || state == "X";
    *at_work = (threads > 1 || utime + stime >= PAUSE_AFTER_CPU_TICKS) &&
               program_of(std::to_string(child)) != parent_program;
}

/* How long a stopped child runs before it is stopped again (milliseconds): a
   program's first steps, short against any run the pause is for. */
constexpr int RUN_SLICE_MS = 50;

/*
** Once the child is at work, stops it for `seconds` at a time, with a short
** slice of running in between, until it first writes to the terminal (left
** there for the caller to read) or ends; nothing if it ends first.  One stop
** is not always enough: under ThreadSanitizer a program can run a second
** thread before its own clock starts, and a pause spent before that clock
** leaves the run as short as ever.
*/
void slow_until_shown(pid_t child, int master, double seconds)
{
    const std::string ours = program_of("self");
    for (;;) {
        bool ended = false, at_work = false;
        child_state(child, ours, &ended, &at_work);
        if (ended) return;
        if (at_work) break;
        usleep(1000);
    }
    for (;;) {
        kill(child, SIGSTOP);
        usleep(static_cast<useconds_t>(seconds * 1e6));
        kill(child, SIGCONT);
        pollfd terminal{master, POLLIN, 0};
        if (poll(&terminal, 1, RUN_SLICE_MS) != 0) return; /* shown, ended, or an error */
    }
}

} // namespace

cli_output run_on_terminal(const std::string& path, const std::string& name,
                           const std::vector<std::string>& args, double pause_seconds)
{
    std::vector<std::string> argv_words{name};
    argv_words.insert(argv_words.end(), args.begin(), args.end());
    std::vector<char*> argv = c_strings(argv_words);
    std::fflush(nullptr);
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return {"", "forkpty failed", -1};
    if (child == 0) {
        setenv("LC_ALL", "C", 1);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    if (pause_seconds > 0) slow_until_shown(child, master, pause_seconds);
    cli_output result{"", "", -1};
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break; /* EIO once the child has closed the terminal */
        result.out.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

std::vector<reference_run> read_reference_runs(const std::string& file, int replications)
{
    static const std::string ARGS = "### ARGS: ";
    std::vector<reference_run> runs;
    std::istringstream in(read_file(file));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(ARGS, 0) != 0) continue;
        reference_run run{line.substr(ARGS.size()), {}, {}};
        for (int r = 0; r < replications && std::getline(in, line); ++r) {
            std::istringstream fields(line);
            std::array<double, 3> v{};
            for (double& x : v) {
                std::string text;
                fields >> text;
                x = std::strtod(text.c_str(), nullptr);
            }
            run.lines.push_back(line);
            run.values.push_back(v);
        }
        runs.push_back(run);
    }
    return runs;
}

std::string read_file(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<cli_case> read_cli_cases(const std::string& file)
{
    static const std::string ARGS = "### ARGS:", STDERR = "### STDERR:", EXIT = "### EXIT:";
    std::vector<cli_case> cases;
    std::istringstream in(read_file(file));
    std::string line;
    enum { NONE, OUT, ERR } section = NONE;
    while (std::getline(in, line)) {
        if (line.rfind(ARGS, 0) == 0) {
            std::string args = line.substr(ARGS.size());
            if (!args.empty() && args[0] == ' ') args.erase(0, 1);
            cases.push_back({args, {"", "", -1}});
            section = OUT;
        } else if (section != NONE && line == STDERR) {
            section = ERR;
        } else if (section != NONE && line.rfind(EXIT, 0) == 0) {
            cases.back().expected.status = std::stoi(line.substr(EXIT.size()));
            section = NONE;
        } else if (section == OUT) {
            cases.back().expected.out += line + "\n";
        } else if (section == ERR) {
            cases.back().expected.err += line + "\n";
        }
    }
    return cases;
}

std::vector<std::string> split_shell_words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else if (c == '\'') {
            in_word = true;
            while (++i < line.size() && line[i] != '\'') word += line[i];
        } else if (c == '"') {
            in_word = true;
            while (++i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::strchr("\"\\$`", line[i + 1]) != nullptr)
                    ++i;
                word += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            in_word = true;
            word += line[++i];
        } else {
            in_word = true;
            word += c;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

void expect_cli_cases(const std::string& file, const std::string& program, const std::string& name)
{
    std::vector<cli_case> cases = read_cli_cases(file);
    ASSERT_FALSE(cases.empty()) << "no cases read from " << file;
    for (const cli_case& c : cases) {
        SCOPED_TRACE(name + " " + c.args);
        cli_output got = run_cli(program, name, split_shell_words(c.args));
        EXPECT_EQ(got.out, c.expected.out);
        EXPECT_EQ(got.err, c.expected.err);
        EXPECT_EQ(got.status, c.expected.status);
    }
}

void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

scratch_directory::scratch_directory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "rmacsim_test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch directory: " << std::strerror(errno);
    else path = pattern;
}

scratch_directory::~scratch_directory()
{
    if (!path.empty()) std::filesystem::remove_all(path);
}
