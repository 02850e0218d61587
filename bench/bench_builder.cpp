// Building the access file grows linearly with the number of listed addresses.
// Measured on the development machine (RelWithDebInfo): building 100,000
// addresses about 12-17 ms, the read-parse-build round trip of a 100,000-line
// file about 41 ms; both grow linearly (BigO fit O(N), RMS under 10%).
#include "transfer/access_file_builder.h"
#include "transfer/access_file_parser.h"

#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {
QStringList addresses(int n)
{
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(QStringLiteral(" %1.%2.%3.%4 ").arg(10 + i / 16581375).arg(i / 65025 % 255).arg(i / 255 % 255).arg(i % 255));
    return out;
}

const QStringList carried{"\n", "# Site rules\n", "  RewriteEngine On\n", "ErrorDocument 404 /missing.html\n"};

void BM_Build(benchmark::State &state)
{
    const QStringList list = addresses(int(state.range(0)));
    for (auto _ : state) {
        QByteArray bytes = access_file::build("1", carried, list, "2");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Build)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// A downloaded file of n deny lines read, parsed and built again. The merge of
// stored profiles and the date formatting belong to the main window and are
// measured with it.
void BM_RoundTrip(benchmark::State &state)
{
    const QString text =
        QString::fromUtf8(access_file::build("1", carried, addresses(int(state.range(0))), "0"));
    for (auto _ : state) {
        const ParsedAccessFile parsed = parseAccessFile(splitFetchedLines(text));
        QByteArray bytes = access_file::build("1", parsed.carried, parsed.addresses, "0", parsed.rules);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RoundTrip)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK_MAIN();
