#pragma once
// Figures of the benchmarks: order statistics of samples and the table rows
// that scripts/bench.sh gathers from every bench program.
//
// A row is one line on stdout:
//   ROW|figure|median|p95|floor|ratio|goal|ok|n
// with the figures already formatted; scripts/bench.sh lines them up. The
// floor is what the same work costs a bare program on the same machine in the
// same run (a bare Qt window, a bare 10 ms timer, a bare stream's click), the
// ratio the figure's median over it; "-" where a figure has none.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The q-quantile (0..1) of the samples, by the nearest-rank rule: the smallest
// sample with at least q of all samples at or below it. NaN-free input.
inline double Quantile(std::vector<double> v, double q)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    std::size_t rank = std::size_t(q * double(v.size()) + 0.999999);
    rank = std::clamp<std::size_t>(rank, 1, v.size());
    return v[rank - 1];
}

inline double Median(const std::vector<double>& v) { return Quantile(v, 0.5); }
inline double P95(const std::vector<double>& v) { return Quantile(v, 0.95); }

// verdict: "ok", "SHORT" (short of its goal), or "-" for a figure with no goal.
inline void Row(const std::string& figure, const std::string& median, const std::string& p95,
                const std::string& goal, const std::string& verdict, std::size_t n,
                const std::string& floor = "-", const std::string& ratio = "-")
{
    std::printf("ROW|%s|%s|%s|%s|%s|%s|%s|%zu\n", figure.c_str(), median.c_str(), p95.c_str(), floor.c_str(),
                ratio.c_str(), goal.c_str(), verdict.c_str(), n);
    std::fflush(stdout);
}

inline std::string Ratio(double value, double floor)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", floor > 0 ? value / floor : 0.0);
    return floor > 0 ? text : "-";
}

inline std::string Ms(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", ms);
    return text;
}

// A row for samples in milliseconds with goals on the median and the p95
// (a goal below 0 is "none"); with a floor (ms, >= 0) also the ratio of the
// median to it, and with ratioGoal >= 0 a goal on that ratio.
inline void MsRow(const std::string& figure, const std::vector<double>& samples, double medianGoal,
                  double p95Goal, double floorMs = -1, double ratioGoal = -1)
{
    const double median = Median(samples), p95 = P95(samples);
    std::string goal;
    bool ok = !samples.empty();
    if (ratioGoal >= 0 && floorMs > 0) {
        char text[48];
        std::snprintf(text, sizeof text, "ratio <= %.2fx", ratioGoal);
        goal += text;
        ok = ok && median <= floorMs * ratioGoal;
    }
    if (medianGoal >= 0) {
        goal += std::string(goal.empty() ? "" : ", ") + "median <= " + Ms(medianGoal);
        ok = ok && median <= medianGoal;
    }
    if (p95Goal >= 0) {
        goal += std::string(goal.empty() ? "" : ", ") + "p95 <= " + Ms(p95Goal);
        ok = ok && p95 <= p95Goal;
    }
    Row(figure, Ms(median), Ms(p95), goal.empty() ? "(information)" : goal,
        goal.empty() ? "-"
        : ok         ? "ok"
                     : "SHORT",
        samples.size(), floorMs >= 0 ? Ms(floorMs) : "-", floorMs > 0 ? Ratio(median, floorMs) : "-");
}

}  // namespace bench
