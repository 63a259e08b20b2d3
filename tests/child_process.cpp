/*
** Child processes for the tests: fork, both standard streams into pipes read
** together (so neither can fill up and stall the child), then wait.
*/
#include "child_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Forks so that a body that exits ends only the copy. What it changes in memory is lost to the
// caller, and only its output and exit status come back.
child_outcome run_in_child(const std::function<void()>& body)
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
        // _exit does not flush stdio, so text still buffered by the body would be lost without
        // this.
        std::fflush(nullptr);
        _exit(CHILD_RETURNED);
    }
    // While the parent holds a write end open, read never reports end of file and the loop below
    // would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    child_outcome outcome{"", "", -1};
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open_pipes = 2;
    while (open_pipes > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            // A closed pipe has fd -1, which poll ignores. A hang-up without POLLIN still gets
            // through, so that read can return 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal keeps the -1.
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    return outcome;
}

child_outcome run_program(const std::string& path, const std::string& name,
                          const std::vector<std::string>& arguments)
{
    return run_in_child([&] {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(name.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Set after the fork, so the caller's own environment stays as it was.
        setenv("LC_ALL", "C", 1);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails; the message lands in err with status 127.
        std::perror("execv");
        _exit(127);
    });
}
