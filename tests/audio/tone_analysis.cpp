/*
 * Turns a 16-bit recording into tones and checks them against an expected list. FindTones picks a
 * silence threshold, and Runs cuts the samples into runs of one sign. Silent runs split these into
 * stretches, and SplitStretch divides each stretch by half-period length into HeardTone records.
 * Compare walks the heard tones and WholeRun's list together in order and stops at the first
 * mismatch. StalledMs measures how much of a time window the union of the stalls covers.
 */
#include "tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tone_analysis {

namespace {

// A maximal stretch of consecutive samples with one sign; start is a sample index.
struct Run {
    int sign = 0;  // +1, -1, or 0 for silence
    std::size_t start = 0, length = 0;
};

// With threshold 64, the samples {100, 120, 0, -90} give the runs (+1, 0, 2), (0, 2, 1) and (-1,
// 3, 1).
std::vector<Run> Runs(const std::vector<std::int16_t>& samples, int threshold)
{
    std::vector<Run> runs;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int v = samples[i];
        const int sign = v > threshold ? 1 : v < -threshold ? -1 : 0;
        if (runs.empty() || runs.back().sign != sign)
            runs.push_back({sign, i, 1});
        else
            ++runs.back().length;
    }
    return runs;
}

// How far a half-period may stray from the tone's own: a sample either way
// (half-periods of most frequencies fall on one of two whole lengths), more
// for long ones.
double Tolerance(double halfPeriod) { return std::max(1.5, 0.03 * halfPeriod); }

// Splits a stretch of sound (runs with no silence in between) into tones.
void SplitStretch(const std::vector<Run>& runs, std::size_t from, std::size_t to, int rate,
                  std::vector<HeardTone>& out)
{
    std::size_t i = from;
    while (i < to) {
        // sum / whole is the mean of the whole half-periods taken so far, and each next run is
        // compared against it.
        double sum = double(runs[i].length);
        int whole = 1;
        std::size_t j = i + 1;
        while (j < to) {
            const double half = sum / whole;
            const double length = double(runs[j].length);
            if (std::abs(length - half) <= Tolerance(half)) {
                sum += length;
                ++whole;
                ++j;
                continue;
            }
            if (length < half) {
                // A higher tone goes on with runs like this one; otherwise the
                // tone ended in the middle of a half-period.
                const bool higherTone =
                    j + 1 < to && std::abs(double(runs[j + 1].length) - length) <= Tolerance(length);
                // A 10 ms growl at 70 Hz is a run of about 343 samples followed by one of about
                // 137. The short run has no like-length run after it, so it is taken in as the cut
                // tail and the tone ends.
                if (!higherTone) ++j;
            }
            break;
        }
        HeardTone tone;
        tone.start = runs[i].start;
        // frames spans every run taken, the cut tail included, while whole and sum count only
        // whole half-periods.
        tone.frames = runs[j - 1].start + runs[j - 1].length - runs[i].start;
        tone.halfPeriods = whole;
        const double half = sum / whole;
        // A 400 Hz tone at 48000 has half-periods of 60 samples: 48000 / 120 = 400.
        tone.frequencyHz = rate / (2.0 * half);
        // A tone cut at its start begins with a short half-period; with one
        // whole half-period only, its length is all there is to go by.
        tone.fullFirstHalf = std::abs(double(runs[i].length) - half) <= Tolerance(half);
        out.push_back(tone);
        i = j;
    }
}

}  // namespace

std::vector<HeardTone> FindTones(const std::vector<std::int16_t>& samples, const Options& options)
{
    int threshold = options.threshold;
    if (threshold <= 0) {
        int peak = 0;
        for (std::int16_t v : samples) peak = std::max(peak, std::abs(int(v)));
        // A peak of 8000 gives a threshold of 4000; a peak of 100 gives 64.
        threshold = std::max(peak / 2, 64);  // digital silence and dither stay silence
    }
    const std::vector<Run> runs = Runs(samples, threshold);
    std::vector<HeardTone> tones;
    std::size_t i = 0;
    while (i < runs.size()) {
        if (runs[i].sign == 0) {
            ++i;
            continue;
        }
        // Runs i to j-1 are non-silent with no silent run between them, and together form one
        // stretch.
        std::size_t j = i;
        while (j < runs.size() && runs[j].sign != 0) ++j;
        SplitStretch(runs, i, j, options.rate, tones);
        i = j;
    }
    return tones;
}

std::vector<Expected> WholeRun(int minGrowls)
{
    std::vector<Expected> e;
    auto tone = [&](int f, int ms, const std::string& what) { e.push_back({f, ms, 1, false, what}); };
    auto chime = [&](int last, const std::string& what) {
        for (int f : {800, 1300, 1000, 800, 1300, 1000}) tone(f, 100, what);
        tone(last, 100, what);
    };
    tone(3000, 200, "start-up tone");
    // The growl entry matches a run of at least minGrowls equal tones rather than a single tone.
    e.push_back({70, 10, minGrowls, true, "growl of the chase"});
    chime(800, "chime of the click");
    for (int key = 1; key <= 6; ++key) {
        const std::string what = "key " + std::to_string(key);
        tone(400, 300, what);
        if (key != 4) tone(400, 200, what);
    }
    chime(800, "chime of key 7");
    chime(500, "closing tones");
    return e;
}

std::string Describe(const HeardTone& tone, int rate)
{
    char text[160];
    std::snprintf(text, sizeof text, "%.1f Hz for %.2f ms at %.1f ms%s", tone.frequencyHz,
                  tone.lengthMs(rate), tone.startMs(rate), tone.fullFirstHalf ? "" : " (cut at its start)");
    return text;
}

std::vector<std::string> Compare(const std::vector<HeardTone>& heard, const std::vector<Expected>& expected,
                                 int rate, double maxGapMs, const GapExcuse& excuse,
                                 std::vector<std::string>* excused)
{
    std::vector<std::string> problems;
    auto matches = [&](const HeardTone& t, const Expected& e) {
        return std::abs(t.frequencyHz - e.frequencyHz) <= 0.01 * e.frequencyHz &&
               std::abs(t.lengthMs(rate) - e.lengthMs) <= 2.0 && t.fullFirstHalf;
    };
    auto expectation = [](const Expected& e) {
        return e.what + " (" + std::to_string(e.frequencyHz) + " Hz, " + std::to_string(e.lengthMs) + " ms)";
    };
    std::size_t h = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const Expected& e = expected[k];
        // The gap is checked only when maxGapMs >= 0, only between two non-repeating entries that
        // share one what, and only while both a previous and a current heard tone exist. Pauses
        // between growls are never measured.
        const bool backToBack = maxGapMs >= 0 && k > 0 && !e.repeats && !expected[k - 1].repeats &&
                                expected[k - 1].what == e.what && h > 0 && h < heard.size();
        if (backToBack && matches(heard[h], e)) {
            const double gap =
                (double(heard[h].start) - double(heard[h - 1].start + heard[h - 1].frames)) * 1000.0 / rate;
            const std::size_t from = heard[h - 1].start + heard[h - 1].frames, to = heard[h].start;
            // The excuse is asked only when the gap is over the bound: with maxGapMs 4 and a 5 ms
            // gap, it receives overMs 1.
            const std::string why = gap > maxGapMs && excuse ? excuse(from, to, gap - maxGapMs) : "";
            if (!why.empty() && excused)
                excused->push_back(e.what + ": " + std::to_string(gap) + " ms of silence before " +
                                   Describe(heard[h], rate) + ": " + why);
            if (gap > maxGapMs && why.empty())
                problems.push_back(e.what + ": " + std::to_string(gap) + " ms of silence before " +
                                   Describe(heard[h], rate) + " (at most " + std::to_string(maxGapMs) + ")");
        }
        int count = 0;
        // A non-repeating entry takes at most one heard tone; a repeating one takes every matching
        // tone in a row.
        while (h < heard.size() && (count == 0 || e.repeats) && matches(heard[h], e)) {
            ++count;
            ++h;
        }
        if (count >= e.atLeast) continue;
        if (e.repeats && count > 0)
            problems.push_back("only " + std::to_string(count) + " of at least " + std::to_string(e.atLeast) +
                               " x " + expectation(e));
        else
            problems.push_back("expected " + expectation(e) + ", heard " +
                               (h < heard.size() ? Describe(heard[h], rate) : std::string("nothing more")));
        return problems;  // past a mismatch the order is lost
    }
    // Each heard tone left over after the whole expected list counts as a problem.
    for (; h < heard.size(); ++h) problems.push_back("unexpected tone: " + Describe(heard[h], rate));
    return problems;
}

double StalledMs(std::vector<Stall> stalls, double from, double to)
{
    // stalls is taken by value, so sorting it leaves the caller's vector unchanged.
    std::sort(stalls.begin(), stalls.end(), [](const Stall& a, const Stall& b) { return a.from < b.from; });
    double total = 0, covered = from;  // stalls overlap (one per CPU): each moment counts once
    for (const Stall& s : stalls) {
        // covered only moves forward, so overlapping time counts once. In the window 10 to 11,
        // stalls 10.100–10.200 and 10.150–10.250 add 100 ms, then 50 ms more from 10.200.
        const double a = std::max(s.from, covered), b = std::min(s.to, to);
        if (b > a) {
            total += b - a;
            covered = b;
        }
    }
    return total * 1000;
}

}  // namespace tone_analysis
