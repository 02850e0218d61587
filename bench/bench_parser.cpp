// Parsing grows linearly with the number of deny lines.
#include "transfer/access_file_parser.h"

#include <benchmark/benchmark.h>

namespace {

// Five fixed lines come ahead of denyLines deny lines. The addresses are built from the low 24
// bits of i, so they stay distinct up to 16,777,216 lines: i = 258 gives 10.0.1.2.
QStringList accessFile(int denyLines)
{
    QStringList lines{"\n", "order allow,deny\n", "allow from all\n", "ErrorDocument 403 /403.shtml\n",
                      "RewriteEngine On\n"};
    // Room for the five fixed lines as well as the deny lines, so the list does not grow while it
    // is filled.
    lines.reserve(denyLines + 5);
    for (int i = 0; i < denyLines; ++i)
        lines << QStringLiteral("deny from 10.%1.%2.%3\n").arg((i >> 16) & 255).arg((i >> 8) & 255).arg(i & 255);
    return lines;
}

void BM_ParseAccessFile(benchmark::State &state)
{
    const QStringList lines = accessFile(int(state.range(0)));
    for (auto _ : state) {
        const auto parsed = tarnwick::parseAccessFile(lines);
        benchmark::DoNotOptimize(parsed.addresses.size());
    }
    state.SetComplexityN(state.range(0));
}

void BM_SplitFetchedLines(benchmark::State &state)
{
    // Every line already ends in a newline, so joining with an empty separator gives one text that
    // still has its line ends. That is the input splitFetchedLines receives.
    const QString text = accessFile(int(state.range(0))).join(QString());
    for (auto _ : state) {
        const auto lines = tarnwick::splitFetchedLines(text);
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetComplexityN(state.range(0));
}

}

BENCHMARK(BM_ParseAccessFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_SplitFetchedLines)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_MAIN();
