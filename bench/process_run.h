// Running programs from the benchmark programs: spawned with their output in a file, timed
// to their end, and medians that count failed runs apart.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"

extern char** environ;

namespace bench {

// Starts a program with stdout and stderr going to outPath; returns its pid or -1.
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Runs a program to its end; milliseconds taken, or -1 when it failed (or, with
// exitCodeCounts, when it exited with another code than 0).
inline double TimedRun(const std::vector<std::string>& args, bool exitCodeCounts = true) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn(args);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const bool ok = WIFEXITED(status) && (!exitCodeCounts || WEXITSTATUS(status) == 0);
    return ok ? ms : -1;
}

// The whole file; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits up to 5 s for the file to hold the text.
inline bool WaitForText(const std::string& path, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (ReadAll(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Median of the successful runs; failures are counted.
inline double MedianOf(std::vector<double>& samples, int& failures) {
    std::vector<double> ok;
    for (const double ms : samples) {
        if (ms < 0) {
            ++failures;
        } else {
            ok.push_back(ms);
        }
    }
    return Median(ok);
}

}  // namespace bench
