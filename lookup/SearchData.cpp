#include "lookup/SearchData.h"

#include "lookup/Carrier.h"
#include "lookup/RowCells.h"
#include "lookup/Trim.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <utility>

TSearchData::TSearchData(platform::HWND Phandle, TFileList* objFile, const TSegmentTable* objarea)
    : _objarea(objarea), _Phandle(Phandle), SLList(&objFile->SLData), FileList(objFile)
{
}

void TSearchData::Execute()
{
    // The lookup never adds or removes rows, so the count at the end is the
    // count at the start; it is posted however the run ends.
    const qsizetype rowCount = SLList->size();
    const auto done = qScopeGuard(
        [this, rowCount]() { platform::PostMessage(_Phandle, platform::WM_PROGRESS, 3, rowCount); });
    Run();
}

namespace
{

// What the look-ahead found out about one row.
struct RowLookup {
    const TAreaInfo* segment = nullptr;
    qint32 numberStart = 0; // the trimmed number cell within the row
    qint32 numberSize = 0;
    qint32 cells = 0; // cell count
};

RowLookup LookUpRow(QStringView row, qsizetype column, const TSegmentTable& segments,
                    QList<QStringView>& cells)
{
    SplitCellViews(row, cells);
    RowLookup found;
    found.cells = qint32(cells.size());
    if (cells.size() <= column)
        return found;
    const QStringView number = TrimBlanks(cells[column]);
    found.numberStart = qint32(number.data() - row.data());
    found.numberSize = qint32(number.size());
    found.segment = segments.Value(SegmentKeyOf(number));
    return found;
}

// Splits rows and finds their segments on a thread of its own, ahead of the
// run that rewrites them: the segment table lookups are cache misses, and the
// run's own work (results, rewritten rows) hides them. It reads only rows the
// run has not reached yet, and the run rewrites only rows it has handed over.
class LookAhead
{
public:
    static constexpr qsizetype Block = 4096;

    LookAhead(const QString* rows, qsizetype first, qsizetype count, qsizetype column,
              const TSegmentTable& segments)
        : m_rows(rows), m_first(first), m_count(count), m_column(column), m_segments(segments),
          m_found(std::size_t(count - first)), m_thread([this] { run(); })
    {
    }
    ~LookAhead()
    {
        m_stop = true;
        m_thread.join();
    }
    LookAhead(const LookAhead&) = delete;
    LookAhead& operator=(const LookAhead&) = delete;

    // What was found for row i, once the thread has got past it.
    const RowLookup& row(qsizetype i)
    {
        if (i >= m_ready) {
            std::unique_lock lock(m_mutex);
            m_advanced.wait(lock, [&] { return i < m_ready.load(); });
        }
        return m_found[std::size_t(i - m_first)];
    }

    // Has the segment found for row i fetched into the cache, if the thread
    // has got past it: the run copies its texts a few rows later.
    void prefetchSegment(qsizetype i) const
    {
        if (i >= m_ready.load(std::memory_order_acquire))
            return;
        if (const TAreaInfo* segment = m_found[std::size_t(i - m_first)].segment) {
            __builtin_prefetch(segment);
            __builtin_prefetch(reinterpret_cast<const char*>(segment) + sizeof(TAreaInfo) - 1);
        }
    }

private:
    void run()
    {
        QList<QStringView> cells;
        for (qsizetype i = m_first; i < m_count && !m_stop;) {
            const qsizetype end = std::min(i + Block, m_count);
            for (; i < end; i += Batch)
                lookUpBatch(i, std::min(i + Batch, end), cells);
            {
                const std::lock_guard lock(m_mutex);
                m_ready = end;
            }
            m_advanced.notify_one();
        }
    }

    // Rows [first, last): split first, then their segments looked up in
    // steps that each fetch for all the rows before the next step reads,
    // so that the table's cache misses overlap instead of queueing.
    void lookUpBatch(qsizetype first, qsizetype last, QList<QStringView>& cells)
    {
        QStringView keys[Batch];
        for (qsizetype i = first; i < last; ++i) {
            const QStringView row = m_rows[i];
            SplitCellViews(row, cells);
            RowLookup& found = m_found[std::size_t(i - m_first)];
            found.cells = qint32(cells.size());
            QStringView& key = keys[i - first];
            key = QStringView();
            if (cells.size() <= m_column)
                continue;
            const QStringView number = TrimBlanks(cells[m_column]);
            found.numberStart = qint32(number.data() - row.data());
            found.numberSize = qint32(number.size());
            key = SegmentKeyOf(number);
            m_segments.Prefetch(key);
        }
        for (qsizetype k = 0; k < last - first; ++k)
            m_segments.PrefetchEntry(keys[k]);
        for (qsizetype k = 0; k < last - first; ++k)
            m_segments.PrefetchKeyText(keys[k]);
        for (qsizetype i = first; i < last; ++i) {
            if (m_found[std::size_t(i - m_first)].cells > m_column)
                m_found[std::size_t(i - m_first)].segment = m_segments.Value(keys[i - first]);
        }
    }

    static constexpr qsizetype Batch = 256;

    const QString* m_rows;
    const qsizetype m_first;
    const qsizetype m_count;
    const qsizetype m_column;
    const TSegmentTable& m_segments;
    std::vector<RowLookup> m_found;
    std::atomic<qsizetype> m_ready{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_advanced;
    std::thread m_thread;
};

} // namespace

void TSearchData::Run()
{
    if (!FileList->objdata)
        FileList->objdata = std::make_unique<TResultHash>();
    TResultHash& results = *FileList->objdata;
    QStringList& rows = *SLList;
    const qsizetype count = rows.size();
    results.Reserve(results.Count() + count);
    platform::PostMessage(_Phandle, platform::WM_PROGRESS, 1, count);

    qsizetype a = -1; // the number column
    qsizetype b = 0;  // the last non-empty cell of the first data row
    // The rows are rewritten in place while the look-ahead reads later
    // ones: the list must not move.
    QString* const data = rows.data();
    std::optional<LookAhead> ahead;
    for (qsizetype i = 1; i < count; ++i) {
        if (Terminated())
            return;
        RowLookup found;
        if (i == 1) {
            SplitCellViews(data[i], SLCol);
            b = std::max<qsizetype>(LastFilledCellView(SLCol), 0);
            a = FindNumberCell(SLCol);
            FileList->iMobCol = int(a + 1);
            if (a < 0)
                return;
            found = LookUpRow(data[i], a, *_objarea, SLCol);
            if (count - 2 >= LookAheadFrom)
                ahead.emplace(data, 2, count, a, *_objarea);
        } else if (ahead) {
            found = ahead->row(i);
            ahead->prefetchSegment(i + 8);
        } else {
            found = LookUpRow(data[i], a, *_objarea, SLCol);
        }
        if (found.cells <= a)
            continue;

        const QStringView number = QStringView(data[i]).sliced(found.numberStart, found.numberSize);
        if (const TAreaInfo* segment = found.segment) {
            auto result = std::make_unique<TGetData>();
            result->mob = number.toString();
            result->pro = segment->proi;
            result->city = segment->city;
            result->card = segment->card;
            result->YYS = CarrierOf(number);
            const QString* texts[4] = {&result->pro, &result->city, &result->YYS, &result->card};
            if (found.cells > b + 4) {
                // The row already reaches past the four result cells: they
                // are overwritten and the cells after them stay.
                SplitCellViews(data[i], SLCol);
                QString row;
                row.reserve(data[i].size() + 64);
                for (qsizetype k = 0; k < SLCol.size(); ++k) {
                    if (k > b && k <= b + 4)
                        row += *texts[k - b - 1];
                    else
                        row += SLCol[k];
                    row += u'\t';
                }
                data[i] = std::move(row);
            } else {
                // Built once at its final size rather than grown cell by cell.
                qsizetype size = data[i].size();
                for (const QString* text : texts)
                    size += 1 + text->size();
                QString row;
                row.reserve(size);
                row += data[i];
                for (const QString* text : texts) {
                    row += u'\t';
                    row += *text;
                }
                data[i] = std::move(row);
            }
            const QString key = result->mob;
            results.Add(key, std::move(result));
            ++m_found;
        } else if (!number.isEmpty()) {
            ++m_notFound;
        }
        if (i % ProgressStep == 0)
            platform::PostMessage(_Phandle, platform::WM_PROGRESS, 2, i);
    }
}
