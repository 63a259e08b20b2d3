/*
** The gnuplot runner on POSIX: posix_spawn without a shell, mkdtemp for the
** private directory.
*/
#include "cli/gnuplot.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/arguments.h"
#include "cli/interrupt.h"
#include "cli/text.h"

// Runs gnuplot on a script as a child process and supplies helpers that find the program, check a
// picture name and quote text for a script. A run makes a private directory, writes the data texts
// and then a script headed by their file names, spawns gnuplot, waits for it and removes the files
// and the directory. Directory, files and child are registered with the interrupt tracking
// meanwhile, so the signal handler can clean up midway.
extern char** environ;

namespace {

bool is_unsafe_name(const std::string& name)
{
    return name.find_first_of("'\"\n\r`") != std::string::npos;
}

bool write_text(const std::string& path, const std::string& text, std::string* message)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after a
    // complete fwrite.
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) *message = "cannot write '" + escape_for_message(path) + "': " + std::strerror(errno);
    return ok;
}

/* Runs gnuplot on the script file, its standard output sent to standard error. */
bool run_script(const std::string& gnuplot, const std::string& script, std::string* message)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    /* -d: the user's ~/.gnuplot must not change the picture. */
    const char* argv[] = {"gnuplot", "-d", script.c_str(), nullptr};
    /*
    ** The script is UTF-8: in a locale of another character set gnuplot warns
    ** that it cannot convert its own degree sign.
    */
    std::vector<const char*> environment;
    // An inherited LC_ALL is left out so that the entry added below is the only one; LC_ALL
    // overrides LANG and the other LC_ variables, which may stay.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) environment.push_back(*e);
    environment.push_back("LC_ALL=C.UTF-8");
    environment.push_back(nullptr);
    pid_t child;
    /* Spawned and tracked as one step, gnuplot itself with no signal held back. */
    interrupt_hold hold;
    hold_interrupts(&hold);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A spawned child inherits the caller's signal mask, in which SIGINT and SIGTERM are blocked
    // at this point; the empty mask keeps gnuplot interruptible.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // posix_spawn returns the error number instead of setting errno, and takes the path as given,
    // without a PATH search.
    int error = posix_spawn(&child, gnuplot.c_str(), &actions, &attributes,
                            const_cast<char* const*>(argv),
                            const_cast<char* const*>(environment.data()));
    if (error == 0) track_child(child); /* killed should the run be interrupted */
    release_interrupts(&hold);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        *message = "cannot run gnuplot at '" + escape_for_message(gnuplot) +
                   "': " + std::strerror(error);
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            track_child(0);
            *message = std::string("waiting for gnuplot: ") + std::strerror(errno);
            return false;
        }
    // Once reaped, the process number may be reused, and the handler would kill whatever process
    // then holds it.
    track_child(0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *message = WIFEXITED(status) ? "gnuplot failed with exit status " +
                                       std::to_string(WEXITSTATUS(status))
                                 : "gnuplot was ended by signal " +
                                       std::to_string(WTERMSIG(status));
    return false;
}

} // namespace

bool check_plot_name(const std::string& name, const char* option, plot_format* format,
                     std::string* message)
{
    if (is_unsafe_name(name)) {
        *message = std::string(option) +
                   ": the file name must not contain quotes, backquotes or line breaks";
        return false;
    }
    // A name under four characters gives an empty tail, which matches no suffix; "plot.PNG" gives
    // ".PNG", lowered to ".png" below.
    std::string tail = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail != ".png" && tail != ".svg" && tail != ".pdf") {
        *message = std::string(option) + ": the file name must end in .png, .svg or .pdf: " +
                   escape_for_message(name);
        return false;
    }
    *format = tail == ".png" ? PLOT_PNG : tail == ".svg" ? PLOT_SVG : PLOT_PDF;
    return true;
}

bool same_existing_file(const std::string& a, const std::string& b)
{
    // stat follows symbolic links, and device plus inode identify a file, so hard links compare
    // equal too.
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool find_on_path(const char* program, std::string* path)
{
    const char* value = std::getenv("PATH");
    std::string list = value != nullptr ? value : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = list.find(':', start);
        // For "/bin::/opt" the entries are "/bin", "" and "/opt"; the empty one means the current
        // directory and becomes ".". The last entry has no colon after it and runs to the end of
        // the list.
        std::string directory = list.substr(start, end == std::string::npos ? end : end - start);
        std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        struct stat st;
        // Directories usually carry execute permission as well, so access alone would accept one
        // named like the program.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            *path = candidate;
            return true;
        }
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

std::string gnuplot_string(const std::string& text)
{
    std::string quoted(1, '\'');
    for (char c : text) {
        // A quote is written twice: it's becomes 'it''s'.
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + '\'';
}

std::string gnuplot_number(double x)
{
    // printf may write an undefined value as nan or -nan; this gives it one spelling.
    if (std::isnan(x)) return "NaN";
    char text[32]; /* "%.17g" of a double needs at most 24 characters */
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

std::string gnuplot_path(const std::string& path)
{
    // A relative name gets "./" in front, so "|cmd" becomes './|cmd' and its first character is no
    // longer the pipe sign. An empty path stays empty.
    return gnuplot_string(path.empty() || path[0] == '/' ? path : "./" + path);
}

bool run_gnuplot(const std::string& gnuplot, const std::string& script,
                 const std::vector<std::string>& data, std::string* message)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/rmacsweep-XXXXXX";
    // The directory name ends up inside the script's string literals, so an unsuitable TMPDIR is
    // passed over for /tmp.
    if (is_unsafe_name(pattern)) pattern = "/tmp/rmacsweep-XXXXXX";
    // mkdtemp replaces the X characters in place, hence a writable, zero-terminated copy.
    std::vector<char> directory(pattern.begin(), pattern.end());
    directory.push_back('\0');
    /* The folder and each file in it are removed, newest first, should the run be interrupted. */
    interrupt_hold hold;
    hold_interrupts(&hold);
    if (mkdtemp(directory.data()) == nullptr) {
        release_interrupts(&hold);
        *message = "cannot create a temporary directory '" + escape_for_message(pattern) +
                   "': " + std::strerror(errno);
        return false;
    }
    // Tracked before its files, the directory is the oldest entry, so the handler's newest-first
    // removal reaches it once it is empty.
    std::vector<int> tracked = {track_temporary(directory.data(), true)};
    release_interrupts(&hold);
    std::vector<std::string> written;
    std::string header;
    bool ok = true;
    for (std::size_t i = 0; ok && i < data.size(); ++i) {
        std::string path = std::string(directory.data()) + "/data" + std::to_string(i) + ".dat";
        // Recorded and tracked before writing, so a file left incomplete by a failed write is
        // removed as well.
        written.push_back(path);
        tracked.push_back(track_temporary(path, false));
        ok = write_text(path, data[i], message);
        header += "data" + std::to_string(i) + " = " + gnuplot_path(path) + "\n";
    }
    std::string script_path = std::string(directory.data()) + "/picture.gp";
    written.push_back(script_path);
    tracked.push_back(track_temporary(script_path, false));
    if (ok) ok = write_text(script_path, header + script, message);
    if (ok) ok = run_script(gnuplot, script_path, message);
    // Reached after failures too. The files go first because rmdir needs an empty directory, and
    // tracking ends last so that an interruption during the removal still finishes it.
    for (const std::string& path : written) unlink(path.c_str());
    rmdir(directory.data());
    for (int slot : tracked) untrack_temporary(slot);
    return ok;
}
