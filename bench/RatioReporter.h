// The one reporter of every benchmark program: the usual console table, plus
// each benchmark's best CPU time per iteration over its repetitions, so the
// program can print its comparisons after the run. CPU time, because these
// machines are shared and neither side of a comparison waits for anything;
// the best of several repetitions, because other programs on the machine only
// ever add time (cache and memory traffic included), never take it away.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Repetitions every program asks of its benchmarks, and the least time
    // each repetition runs.
    static constexpr int kRepetitions = 10;
    static constexpr double kMinTime = 0.2;

    // Colours only on a terminal, so logs stay plain text.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(std::vector<Run> const &runs) override {
        std::vector<Run> shown;
        for (Run const &r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                samples[r.run_name.function_name].push_back(
                    r.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit));
            // Repeated benchmarks show their aggregates only.
            if (r.run_type != Run::RT_Iteration || r.repetitions <= 1 || r.error_occurred)
                shown.push_back(r);
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    // Best CPU time per iteration in nanoseconds; negative when the
    // benchmark did not run.
    double Time(std::string const &name) const {
        auto s = samples.find(name);
        if (s == samples.end() || s->second.empty()) return -1.0;
        return *std::min_element(s->second.begin(), s->second.end());
    }

    // One line: how many times faster ours is than theirs (their time over
    // ours, so above 1 means dg2d is faster), the goal when there is one,
    // and what each side does with its time.
    void Compare(std::string const &ours, char const *oursDoes, std::string const &theirs,
                 char const *theirsDoes, double goal = 0.0) const {
        double a = Time(ours), b = Time(theirs);
        if (a <= 0 || b <= 0) return; // filtered out or failed: the table says which
        char target[32] = "";
        if (goal > 0)
            std::snprintf(target, sizeof target, "goal %.1fx %s", goal,
                          b / a >= goal ? "met" : "MISSED");
        std::printf("  %6.2fx %-17s dg2d %s: %s | %s: %s\n", b / a, target, Format(a).c_str(),
                    oursDoes, Format(b).c_str(), theirsDoes);
    }

    static void Header(char const *what) {
        std::printf("\n%s (best CPU time of %d repetitions; Nx = dg2d is N times as fast):\n", what,
                    kRepetitions);
    }

    static std::string Format(double ns) {
        char buf[32];
        if (ns >= 1e6)
            std::snprintf(buf, sizeof buf, "%.3f ms", ns / 1e6);
        else if (ns >= 1e3)
            std::snprintf(buf, sizeof buf, "%.2f us", ns / 1e3);
        else
            std::snprintf(buf, sizeof buf, "%.1f ns", ns);
        return buf;
    }

private:
    std::map<std::string, std::vector<double>> samples;
};

// Registers a benchmark with the repetitions every program uses.
template <class... Args>
benchmark::internal::Benchmark *RegisterRepeated(std::string const &name, Args &&...args) {
    return benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
        ->Repetitions(RatioReporter::kRepetitions)
        ->MinTime(RatioReporter::kMinTime);
}

// Runs the registered benchmarks into the reporter. Repetitions of different
// benchmarks are interleaved in random order unless the command line says
// otherwise, so that both sides of a comparison meet the same neighbours.
inline void RunBenchmarks(int argc, char **argv, RatioReporter &reporter) {
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char *> args(argv, argv + argc);
    bool given = false;
    for (char *a : args)
        given |= std::string(a).rfind("--benchmark_enable_random_interleaving", 0) == 0;
    if (!given) args.insert(args.begin() + (args.empty() ? 0 : 1), interleave);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
