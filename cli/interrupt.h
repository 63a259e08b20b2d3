/*
** What an interrupted rmacsweep or rmacplan leaves behind: nothing but
** rmacsweep's journal.
**
** Once install_interrupt_handlers has run, SIGINT and SIGTERM end the process
** at once, from the handler, with only async-signal-safe calls: the files and
** directories tracked here are removed (newest first, so a directory goes
** after the files in it), a tracked child (gnuplot) is killed and reaped, the
** journal is synced, one line on standard error in the name of the program
** that installed the handlers says what was kept, and the exit status is
** 128 + the signal (130, 143), as a shell reports it.
** Replications in flight are abandoned: they are the only work lost.
**
** Tracking is cheap and works whether or not the handlers are installed;
** without them an interruption ends the process as the default action does.
*/
#ifndef RMAC_SWEEP_INTERRUPT_H
#define RMAC_SWEEP_INTERRUPT_H

#include <atomic>
#include <cstddef>
#include <string>

#include <signal.h>
#include <sys/types.h>

/* How many files and directories may be tracked at once. */
inline constexpr int INTERRUPT_SLOTS = 32;

/*
** SIGINT and SIGTERM held back on the calling thread, so that creating a file
** or a child and tracking it happen as one step.
*/
struct interrupt_hold {
    sigset_t previous;   /* the thread's mask before */
    bool active = false; /* between hold_interrupts and its release */
};
void hold_interrupts(interrupt_hold* hold);
void release_interrupts(const interrupt_hold* hold);

/*
** Ends a hold that protected the last of the process's work: SIGINT and
** SIGTERM are ignored from then on and one that came during the hold is
** dropped, since there is nothing left to stop and the few steps left (a
** summary, the exit) must not be reported as an interruption.  A no-op for a
** hold that never began.
*/
void end_interrupt_hold(interrupt_hold* hold);

/*
** Room for the program's name in the message, with its terminating zero: the
** handler cannot allocate, and the programs' names are short.
*/
inline constexpr std::size_t INTERRUPT_PROGRAM_BYTES = 32;

/*
** Installs the handlers for SIGINT and SIGTERM; their message begins with
** `program` ("rmacsweep", "rmacplan"), cut to INTERRUPT_PROGRAM_BYTES - 1
** bytes.
*/
void install_interrupt_handlers(const char* program);

/*
** Tracks a temporary file (or, with `directory`, an empty-by-then directory)
** for removal on interruption; returns its slot, or -1 when every slot is
** taken or the path is too long to keep (it is then simply not removed).
*/
int track_temporary(const std::string& path, bool directory);

/* Stops tracking the slot (a no-op for -1). */
void untrack_temporary(int slot);

/* Tracks the child to kill on interruption; 0 stops tracking. */
void track_child(pid_t child);

/*
** Names the journal for the interruption message ("" for none), with its
** descriptor (synced before exit; -1 while it is not open yet) and the count
** of points it holds (null while it is not read yet: the message then says
** "the finished points").  A journal that exists is named as soon as its
** path is known, before any slow step: an interruption must never claim
** that nothing was kept while the journal of an earlier run is there.
** Naming another journal is one step only with SIGINT and SIGTERM held
** (or before the handlers are installed).
*/
void track_journal(int fd, const std::string& path, const std::atomic<std::size_t>* points);

#endif
