#pragma once
// Another copy of the program on the same settings folder, for the tests of
// what two copies running at once do to each other: a child process that
// runs `work` and ends. Forked, it starts with this process's memory but
// none of its threads, so `work` uses only what needs no thread (the
// preferences' load and save, not their writer); the caller forks where no
// other thread of its own holds the preferences (its writer flushed).

#include <sys/wait.h>
#include <unistd.h>

namespace norvex::testing {

// The child's exit status as waitpid gives it: exited with 0 when `work`
// returned.
template <class Work>
int in_another_copy(Work work) {
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

inline bool ended_well(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace norvex::testing
