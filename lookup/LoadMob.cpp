/*
 * Loads the segment table from the location database. FillSegmentTable runs a fixed query through
 * the data manager and finds the columns by name. It turns each row into a TAreaInfo keyed by its
 * number text and adds it to the table. SharedTexts decodes each repeated province, city and card
 * text only once. TLoadMob runs the same fill on a worker and uses Terminated as its stop test;
 * StartSegmentLoad hands it to a worker group.
 */
#include "lookup/LoadMob.h"

#include <string_view>
#include <unordered_map>

namespace
{

const QString SegmentQuery = QStringLiteral("select province,city,number,card from tbl_mob");

// Provinces, cities and card types repeat on almost every row: decode each
// distinct text once and let the records share it.
class SharedTexts
{
public:
    QString Decode(QByteArrayView bytes)
    {
        // The key is a view of the result table's bytes: two rows with the same province bytes
        // find one entry and get the same QString.
        const std::string_view key(bytes.data(), std::size_t(bytes.size()));
        auto found = m_texts.find(key);
        if (found == m_texts.end())
            found = m_texts.emplace(key, QString::fromUtf8(bytes)).first;
        return found->second;
    }

private:
    // The keys point into the result table, which outlives this cache.
    std::unordered_map<std::string_view, QString> m_texts;
};

} // namespace

qsizetype FillSegmentTable(TDataManager& data, TSegmentTable& table,
                           const std::function<bool()>& stopRequested)
{
    // The manager holds only one statement, so it is cleared and replaced before every query.
    data.ReSet();
    data.SqlCmd = SegmentQuery;
    // A DataError from GetTable propagates from here, before the table is touched.
    const std::unique_ptr<TResultTable> rows = data.GetTable();
    if (!rows)
        return 0;

    // A missing column gives -1, and FieldAsString then throws on every row; with no province
    // column, every row is skipped and the function returns 0.
    const int province = rows->FieldIndex(u"province");
    const int city = rows->FieldIndex(u"city");
    const int number = rows->FieldIndex(u"number");
    const int card = rows->FieldIndex(u"card");

    table.Reserve(table.Count() + rows->RowCount());
    SharedTexts texts;
    qsizetype added = 0;
    // The stop test runs at rows 0, 4096, 8192 and so on, so up to 4095 more rows can load after a
    // stop request.
    for (qsizetype i = 0; !rows->Eof(); rows->Next(), ++i) {
        if (stopRequested && i % 4096 == 0 && stopRequested())
            break;
        try {
            TAreaInfo info;
            info.proi = texts.Decode(rows->FieldAsString(province));
            if (const QByteArrayView value = rows->FieldAsString(city); !value.isEmpty())
                info.city = texts.Decode(value);
            // The number is decoded afresh, not shared, since it differs from row to row.
            info.zone = QString::fromUtf8(rows->FieldAsString(number));
            if (const QByteArrayView value = rows->FieldAsString(card); !value.isEmpty())
                info.card = texts.Decode(value);
            // The key is copied before info is moved into the table.
            const QString key = info.zone;
            table.Add(key, std::move(info));
            ++added;
        } catch (const std::exception&) {
            // This row only; the others still load.
        }
    }
    return added;
}

TLoadMob::TLoadMob(TDataManager* objdata, TSegmentTable* objarea) : _objarea(objarea), _objdata(objdata) {}

void TLoadMob::Execute()
{
    m_loaded = FillSegmentTable(*_objdata, *_objarea, [this] { return Terminated(); });
}

TLoadMob* StartSegmentLoad(platform::WorkerGroup& group, QObject* context, TDataManager* objData,
                           TSegmentTable* objmob, std::function<void(TLoadMob&)> onDone)
{
    return group.Start<TLoadMob>(context, std::move(onDone), objData, objmob);
}
