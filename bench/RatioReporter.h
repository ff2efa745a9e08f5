// The one reporter of every benchmark program: the usual console table, plus
// each benchmark's median CPU time per iteration over its repetitions, so the
// program can print its comparisons after the run. CPU time, because these
// machines are shared and neither side of a comparison waits for anything;
// the median of several repetitions, because one slow repetition says more
// about the neighbours than about the code.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Repetitions every program asks of its benchmarks.
    static constexpr int kRepetitions = 5;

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

    // Median CPU time per iteration in nanoseconds; negative when the
    // benchmark did not run.
    double Time(std::string const &name) const {
        auto s = samples.find(name);
        if (s == samples.end() || s->second.empty()) return -1.0;
        std::vector<double> v = s->second;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    // One line: how many times faster ours is than theirs (their time over
    // ours, so above 1 means dg2d is faster), the goal when there is one,
    // and what each side does with its time.
    void Compare(std::string const &ours, char const *oursDoes, std::string const &theirs,
                 char const *theirsDoes, double goal = 0.0) const {
        double a = Time(ours), b = Time(theirs);
        if (a <= 0 || b <= 0) {
            std::printf("  (not run: %s vs %s)\n", ours.c_str(), theirs.c_str());
            return;
        }
        char target[32] = "";
        if (goal > 0)
            std::snprintf(target, sizeof target, "goal %.1fx %s", goal,
                          b / a >= goal ? "met" : "MISSED");
        std::printf("  %6.2fx %-17s dg2d %s: %s | %s: %s\n", b / a, target, Format(a).c_str(),
                    oursDoes, Format(b).c_str(), theirsDoes);
    }

    static void Header(char const *what) {
        std::printf("\n%s (median CPU time of %d repetitions; Nx = dg2d is N times as fast):\n",
                    what, kRepetitions);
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
        ->Repetitions(RatioReporter::kRepetitions);
}
