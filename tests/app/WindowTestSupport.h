#pragma once

#include "app/FileDialog.h"
#include "app/Tfmmain.h"
#include "lookup/DbKey.h"
#include "lookup/DbWriter.h"
#include "platform/MessageBox.h"
#include "shell/Global.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <optional>

// Helpers of the window tests. Each window test runs in a program folder of
// its own (its executable's folder), holding a small keyed location
// database, so the window starts up fully and accepts drops.

// Answers every message box with a fixed button and remembers what was asked
// as "caption|text".
struct BoxAnswerer {
    explicit BoxAnswerer(int answer = platform::IDOK)
    {
        previous = platform::SetMessageBoxHandler(
            [this, answer](const QString& text, const QString& caption, platform::MessageKind kind) {
                asked << caption + QLatin1Char('|') + text;
                kinds << kind;
                return answer;
            });
    }
    ~BoxAnswerer() { platform::SetMessageBoxHandler(previous); }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    QStringList asked;
    QList<platform::MessageKind> kinds;
    platform::MessageBoxHandler previous;
};

// Answers file dialogs with the given path, or Cancel for nullopt, and
// remembers each dialog's filter.
struct DialogAnswerer {
    explicit DialogAnswerer(std::optional<QString> answer)
    {
        previous = SetFileDialogAnswerer([this, answer](const TFileDialog& dialog) {
            filters << dialog.Filter;
            filterIndexes << dialog.FilterIndex;
            opens << (dialog.kind() == TFileDialog::Kind::Open);
            return answer;
        });
    }
    ~DialogAnswerer() { SetFileDialogAnswerer(previous); }
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    QStringList filters;
    QList<int> filterIndexes;
    QList<bool> opens;
    FileDialogAnswerer previous;
};

// Writes Data/hddata.db into the test's program folder.
inline void WriteProgramFolderDb()
{
    const QString data = GetAppPath() + QStringLiteral("Data");
    QVERIFY(QDir().mkpath(data));
    const QString error = WriteSegmentDb(data + QStringLiteral("/hddata.db"), QByteArray(DatabaseKey),
                                         {{QStringLiteral("北京"), QStringLiteral("北京"),
                                           QStringLiteral("1380013"), QStringLiteral("中国移动")}});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// A file record that is read already, holding rows.
inline std::unique_ptr<TFileList> ReadRecord(const QString& name, const QStringList& rows, qint8 stat = 0)
{
    auto record = std::make_unique<TFileList>();
    record->FileName = name;
    record->FilePath = QStringLiteral("/nowhere/") + name;
    record->SLData = rows;
    record->stat = stat;
    return record;
}

// The captions of the file list, top to bottom.
inline QStringList Captions(const QTreeWidget* list)
{
    QStringList captions;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        captions << list->topLevelItem(i)->text(0);
    return captions;
}

// The column captions of a list.
inline QStringList Columns(const QTreeWidget* list)
{
    QStringList captions;
    for (int i = 0; i < list->columnCount(); ++i)
        captions << list->headerItem()->text(i);
    return captions;
}

// Column 0 of every item of a list.
inline QStringList FirstCells(const QTreeWidget* list)
{
    QStringList cells;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        cells << list->topLevelItem(i)->text(0);
    return cells;
}
