// Costs of the text type on its hot paths: position conversions served from the
// code-point index, the cached UTF-16 form, and building both caches.
#include "UString.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Repeats a piece of 24 bytes and 17 code points, with characters of one to four bytes, until the
// size is reached. Only whole pieces are added, so no character is cut: asking for 64 gives 72
// bytes, for 4096 gives 4104.
std::string mixedText(size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += "Orvex \xC3\xA9t\xC3\xA9 \xE2\x82\xAC 12 \xF0\x9F\x98\x80 ";
    return text;
}

void BM_BuildIndexAscii(benchmark::State& state)
{
    const std::string text(static_cast<size_t>(state.range(0)), 'a');
    for (auto _ : state) {
        // A new string on each pass, since a kept one would answer from its index after the first.
        UString s(text);
        benchmark::DoNotOptimize(s.length());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildIndexAscii)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_BuildIndexMixed(benchmark::State& state)
{
    const std::string text = mixedText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        UString s(text);
        benchmark::DoNotOptimize(s.length());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildIndexMixed)->Arg(64)->Arg(4096)->Arg(1 << 20);

// With the index built, a conversion must not rescan the text.
void BM_CharToByteOffsetMixed(benchmark::State& state)
{
    const UString s(mixedText(static_cast<size_t>(state.range(0))));
    const int count = s.length();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.charToByteOffset(i));
        // The large step scatters the positions and the remainder keeps them inside the text: with
        // 2907 code points they run 0, 2105, 1303.
        i = (i + 7919) % count;
    }
}
BENCHMARK(BM_CharToByteOffsetMixed)->Arg(4096)->Arg(1 << 20);

void BM_ByteToCharOffsetMixed(benchmark::State& state)
{
    const UString s(mixedText(static_cast<size_t>(state.range(0))));
    const int bytes = s.byteLength();
    // The result is unused; the call builds the index before the timing starts.
    s.length();
    int b = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.byteToCharOffset(b));
        // Offsets can fall inside a character: with 4104 bytes the third is 3526, within a
        // four-byte one.
        b = (b + 7919) % bytes;
    }
}
BENCHMARK(BM_ByteToCharOffsetMixed)->Arg(4096)->Arg(1 << 20);

// Repeated toWide on an unchanged text is the common case in the UI code.
void BM_ToWideCached(benchmark::State& state)
{
    // One string for the whole run: the first pass builds the UTF-16 form, the later ones measure
    // its reuse.
    const UString s(mixedText(256));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.toWide());
}
BENCHMARK(BM_ToWideCached);

void BM_ToWideBuild(benchmark::State& state)
{
    const std::string text = mixedText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Constructed inside the loop so that toWide finds no cached form.
        UString s(text);
        benchmark::DoNotOptimize(s.toWide());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ToWideBuild)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_SubstringMixed(benchmark::State& state)
{
    const UString s(mixedText(4096));
    const int count = s.length();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.substring(i, 16));
        // The start wraps before the end of the 2907 code points: 2883 is followed by 7.
        i = (i + 31) % count;
    }
}
BENCHMARK(BM_SubstringMixed);

} // namespace

BENCHMARK_MAIN();
