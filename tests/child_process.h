/*
** Running code or a program in a child process and collecting what it wrote
** on each stream and how it ended, for the tests of parameter errors and of
** the command lines.
*/
#ifndef RMAC_CHILD_PROCESS_H
#define RMAC_CHILD_PROCESS_H

#include <functional>
#include <string>
#include <vector>

/* How a child ended and what it wrote. */
struct child_outcome {
    std::string out;     /* everything written on standard output */
    std::string err;     /* everything written on standard error */
    int exit_status;     /* the status passed to exit, or -1 when it did not exit */
};

/* Status a child ends with when `body` returns instead of exiting. */
inline constexpr int CHILD_RETURNED = 97;

/* Runs `body` in a forked child with both streams captured. */
child_outcome run_in_child(const std::function<void()>& body);

/* Runs the program at `path` as `name` with `arguments` and LC_ALL=C. */
child_outcome run_program(const std::string& path, const std::string& name,
                          const std::vector<std::string>& arguments);

#endif
