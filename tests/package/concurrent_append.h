#pragma once
// Learners finishing at once into one shared results file: processes children append count texts
// each, text(process, k), with a lock wait long enough that the test is about whole records, not
// about the bound of the wait (thousands of synced appends keep the lock far busier than a class).

#include "package/run_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quizrun::test_support {

inline void appendFromProcesses(const std::string &path, int processes, int count,
                                const std::function<std::string(int, int)> &text)
{
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            AppendOptions patient;
            patient.lockTimeout = std::chrono::minutes(2);
            patient.pollInterval = std::chrono::milliseconds(2);
            for (int k = 0; k < count; ++k) {
                if (!appendResultsBlock(path, text(p, k), patient))
                    ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

} // namespace quizrun::test_support
