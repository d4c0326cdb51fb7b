#pragma once

// Figures of repeated benchmark runs: the median and the spread (lowest and
// highest) of a series, and the paired ratio of two series measured in turns.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

struct Figure {
    double median = 0;
    double low = 0;
    double high = 0;

    // "median (low..high, ±spread%)": the spread is half the range over the median.
    std::string text(const char* format = "%.1f") const
    {
        char buffer[160];
        char value[3][48];
        std::snprintf(value[0], sizeof value[0], format, median);
        std::snprintf(value[1], sizeof value[1], format, low);
        std::snprintf(value[2], sizeof value[2], format, high);
        const double spread = median != 0 ? (high - low) / 2 / median * 100 : 0;
        std::snprintf(buffer, sizeof buffer, "%s (%s..%s, ±%.1f%%)", value[0], value[1], value[2], spread);
        return buffer;
    }
};

inline Figure figureOf(std::vector<double> values)
{
    Figure figure;
    if (values.empty())
        return figure;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    figure.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    figure.low = values.front();
    figure.high = values.back();
    return figure;
}

// The ratio of each pair of runs made one after the other, so that a change of
// the machine's load between pairs moves both sides of a ratio alike.
inline Figure pairedRatio(const std::vector<double>& ours, const std::vector<double>& anchor)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size() && i < anchor.size(); ++i)
        if (anchor[i] != 0)
            ratios.push_back(ours[i] / anchor[i]);
    return figureOf(ratios);
}

// One round of the two sides, taking turns at going first: the side that runs
// second finds the process's caches warm.
template <class Ours, class Anchor>
void inTurns(int round, Ours&& ours, Anchor&& anchor)
{
    if (round % 2 == 0) {
        ours();
        anchor();
    } else {
        anchor();
        ours();
    }
}
