// What the benchmarks share: the peak resident memory, and each size measured in a fresh
// process so that the peaks can be compared.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// CPU time of this process (user and system): less disturbed than the wall clock on a shared
// machine, but blind to the time a database server spends on our behalf.
inline double ProcessCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline long PeakResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs one measurement in a fresh process (this program with --child size); its figures go to
// our standard output.
inline bool MeasureInChild(const char* program, long size) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const std::string argument = std::to_string(size);
        ::execl("/proc/self/exe", program, "--child", argument.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The whole of main: "--child N" measures N once with measure; otherwise the title, then each
// size given on the command line (or each default) in a fresh process.
inline int Run(int argc, char** argv, const char* program, const std::string& title,
               const std::vector<long>& defaults, int (*measure)(long)) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return measure(std::atol(argv[2]));

    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = defaults;

    std::printf("%s\n", title.c_str());
    for (long size : sizes) {
        if (!MeasureInChild(program, size)) {
            std::fprintf(stderr, "measurement of %ld failed\n", size);
            return 1;
        }
    }
    return 0;
}

}  // namespace bench
