// Segment table: loading it from the keyed database, and lookups on it.
//
//   cmake -DZELKA_BUILD_BENCH=ON ... && cmake --build build --target bench_lookup
//   build/bench-bin/bench_lookup

#include "lookup/Carrier.h"
#include "lookup/DataManager.h"
#include "lookup/LoadMob.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>

#include <memory>
#include <vector>

namespace
{

const QString ProgramDir = QStringLiteral(ZELKA_PROGRAM_DIR);

// Opening, keying and reading the whole table into memory, as the loader does.
void BM_LoadSegmentTable(benchmark::State& state)
{
    qsizetype loaded = 0;
    for (auto _ : state) {
        TDataManager data(LocationDbName, LocationDbKeyNumber, ProgramDir);
        TSegmentTable table;
        loaded = FillSegmentTable(data, table);
        benchmark::DoNotOptimize(table.Count());
    }
    state.counters["segments"] = double(loaded);
}
BENCHMARK(BM_LoadSegmentTable)->Unit(benchmark::kMillisecond)->Iterations(5);

// The query alone, without building the table.
void BM_ReadTableOnly(benchmark::State& state)
{
    for (auto _ : state) {
        TDataManager data(LocationDbName, LocationDbKeyNumber, ProgramDir);
        data.SqlCmd = QStringLiteral("select province,city,number,card from tbl_mob");
        benchmark::DoNotOptimize(data.GetTable()->RowCount());
    }
}
BENCHMARK(BM_ReadTableOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

struct Loaded {
    TSegmentTable table;
    std::vector<QString> numbers; // 11-digit numbers, about 80 % of them in known segments
};

const Loaded& SharedTable()
{
    static const std::unique_ptr<Loaded> loaded = [] {
        auto result = std::make_unique<Loaded>();
        TDataManager data(LocationDbName, LocationDbKeyNumber, ProgramDir);
        FillSegmentTable(data, result->table);
        QRandomGenerator random(20240613);
        for (int i = 0; i < 1 << 16; ++i) {
            const quint32 first = 130 + random.bounded(70);
            result->numbers.push_back(
                QString::number(first) +
                QStringLiteral("%1").arg(random.bounded(100000000), 8, 10, QLatin1Char('0')));
        }
        return result;
    }();
    return *loaded;
}

// What a lookup worker does per row: find the segment of the number's first
// seven characters. Run on 1 and 2 threads at once, without locks.
void BM_Lookup(benchmark::State& state)
{
    const Loaded& loaded = SharedTable();
    std::size_t i = std::size_t(state.thread_index()) * 997;
    qint64 found = 0;
    for (auto _ : state) {
        const QString& number = loaded.numbers[i++ & 0xFFFF];
        const TAreaInfo* info = loaded.table.Value(SegmentKeyOf(number));
        found += info != nullptr;
        benchmark::DoNotOptimize(info);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["found"] =
        benchmark::Counter(double(found) / double(state.iterations()), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_Lookup)->Threads(1)->Threads(2)->UseRealTime();

// A lookup and the carrier, as the lookup run stores them.
void BM_LookupWithCarrier(benchmark::State& state)
{
    const Loaded& loaded = SharedTable();
    std::size_t i = 0;
    for (auto _ : state) {
        const QString& number = loaded.numbers[i++ & 0xFFFF];
        if (loaded.table.Value(SegmentKeyOf(number)))
            benchmark::DoNotOptimize(CarrierOf(number));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupWithCarrier);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
