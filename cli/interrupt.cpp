/*
** The handler's state lives in fixed arrays filled before a slot is marked
** in use, so the handler reads only complete paths and never allocates.
*/
#include "cli/interrupt.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <pthread.h>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "cli/arguments.h"
#include "cli/text.h"

namespace {

/* Longest path a slot keeps, with its terminating zero. */
constexpr std::size_t SLOT_PATH_BYTES = 4096;

struct slot {
    char path[SLOT_PATH_BYTES];
    bool directory;
    std::atomic<bool> used;
};

slot slots[INTERRUPT_SLOTS];
std::atomic<int> order[INTERRUPT_SLOTS]; /* per slot: when it was taken, for newest-first removal */
std::atomic<bool> claimed[INTERRUPT_SLOTS]; /* a slot is being filled or in use */
std::atomic<int> taken_count{0};
std::atomic<pid_t> child{0};

char program_name[INTERRUPT_PROGRAM_BYTES]; /* set before the handlers are installed */
char journal_path[SLOT_PATH_BYTES]; /* complete whenever journal_named is set */
std::atomic<bool> journal_named{false};
std::atomic<int> journal_fd{-1};
std::atomic<const std::atomic<std::size_t>*> journal_points{nullptr};

void put(const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

/* A count in decimal, without the library's formatting (which is not signal-safe). */
void put_count(std::size_t n)
{
    char digits[24];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    do {
        digits[--i] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    put(digits + i);
}

extern "C" void on_interrupt(int signal_number)
{
    pid_t c = child.load();
    if (c > 0) {
        kill(c, SIGKILL);
        while (waitpid(c, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (;;) { /* newest first */
        int best = -1;
        for (int i = 0; i < INTERRUPT_SLOTS; ++i)
            if (slots[i].used.load() && (best < 0 || order[i].load() > order[best].load()))
                best = i;
        if (best < 0) break;
        if (slots[best].directory)
            rmdir(slots[best].path);
        else
            unlink(slots[best].path);
        slots[best].used.store(false);
    }
    put(program_name);
    put(signal_number == SIGINT ? ": interrupted (SIGINT)" : ": interrupted (SIGTERM)");
    int fd = journal_fd.load();
    const std::atomic<std::size_t>* points = journal_points.load();
    if (journal_named.load()) {
        if (fd >= 0) fsync(fd);
        put("; ");
        if (points != nullptr)
            put_count(points->load());
        else
            put("the"); /* not read yet: its rows are not counted */
        put(" finished points are kept in the journal '");
        put(journal_path);
        put("': run the same command with --resume to continue\n");
    } else {
        put("; no output was written\n");
    }
    _exit(128 + signal_number);
}

sigset_t interrupt_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void hold_interrupts(interrupt_hold* hold)
{
    sigset_t set = interrupt_signals();
    pthread_sigmask(SIG_BLOCK, &set, &hold->previous);
    hold->active = true;
}

void release_interrupts(const interrupt_hold* hold)
{
    pthread_sigmask(SIG_SETMASK, &hold->previous, nullptr);
}

void end_interrupt_hold(interrupt_hold* hold)
{
    if (!hold->active) return;
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    sigset_t set = interrupt_signals();
    const timespec now = {0, 0};
    while (sigtimedwait(&set, nullptr, &now) > 0) {
    }
    release_interrupts(hold);
    hold->active = false;
}

void install_interrupt_handlers(const char* program)
{
    std::size_t n = std::min(std::strlen(program), INTERRUPT_PROGRAM_BYTES - 1);
    std::memcpy(program_name, program, n);
    program_name[n] = '\0';
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_interrupt;
    sigfillset(&action.sa_mask); /* one signal's cleanup is not interrupted by the other */
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int track_temporary(const std::string& path, bool directory)
{
    if (path.size() >= SLOT_PATH_BYTES || path.find('\0') != std::string::npos) return -1;
    for (int i = 0; i < INTERRUPT_SLOTS; ++i) {
        bool expected = false;
        if (!claimed[i].compare_exchange_strong(expected, true)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].directory = directory;
        order[i].store(taken_count.fetch_add(1));
        slots[i].used.store(true);
        return i;
    }
    return -1;
}

void untrack_temporary(int slot_index)
{
    if (slot_index < 0) return;
    slots[slot_index].used.store(false);
    claimed[slot_index].store(false);
}

void track_child(pid_t pid)
{
    child.store(pid);
}

void track_journal(int fd, const std::string& path, const std::atomic<std::size_t>* points)
{
    std::string shown = escape_for_message(path); /* the message stays one line */
    shown.resize(std::min(shown.size(), SLOT_PATH_BYTES - 1));
    /* The same journal keeps its name throughout: the handler never finds it unnamed. */
    if (path.empty() || shown != journal_path) {
        journal_named.store(false);
        journal_fd.store(-1);
        std::memcpy(journal_path, shown.c_str(), shown.size() + 1);
    }
    journal_points.store(points);
    journal_fd.store(fd);
    journal_named.store(!path.empty());
}
