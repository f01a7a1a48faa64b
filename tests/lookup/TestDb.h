#pragma once

#include "lookup/DbKey.h"
#include "lookup/DbWriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// A scratch program folder with a Data/ folder in it.
class ProgramFolder
{
public:
    ProgramFolder() { QDir(m_dir.path()).mkpath(QStringLiteral("Data")); }
    QString Path() const { return m_dir.path() + QLatin1Char('/'); }
    QString DbPath(const QString& name = QStringLiteral("hddata.db")) const
    {
        return Path() + QStringLiteral("Data/") + name;
    }

    // Writes Data/hddata.db, keyed with the build's key unless told otherwise.
    void WriteDb(const std::vector<SegmentRow>& rows, const QByteArray& key = QByteArray(DatabaseKey)) const
    {
        const QString error = WriteSegmentDb(DbPath(), key, rows);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

private:
    QTemporaryDir m_dir;
};

inline SegmentRow Row(const char* number, const char* province, const char* city, const char* card)
{
    auto text = [](const char* value) -> std::optional<QString> {
        if (!value)
            return std::nullopt;
        return QString::fromUtf8(value);
    };
    return {text(province), text(city), text(number), text(card)};
}

// A key that differs from the build's in every case.
inline QByteArray OtherKey()
{
    QByteArray key(DatabaseKey);
    for (char& c : key)
        c = c == 'z' ? 'y' : 'z';
    return key;
}
