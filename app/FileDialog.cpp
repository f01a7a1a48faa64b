/*
 * Shows an open or save dialog through QFileDialog, unless an answerer is installed; then the
 * answerer decides the outcome in its place. Execute first checks that process-wide answerer. Only
 * when it is empty does it convert the pipe-separated Filter with QtFilter and show the real
 * dialog.
 */
#include "app/FileDialog.h"

#include <QFileDialog>
#include <QStringList>

#include <utility>

namespace
{

FileDialogAnswerer& answerer()
{
    static FileDialogAnswerer instance;
    return instance;
}

} // namespace

FileDialogAnswerer SetFileDialogAnswerer(FileDialogAnswerer next)
{
    // std::exchange stores next and hands back the previous answerer, so the caller can put it
    // back later.
    return std::exchange(answerer(), std::move(next));
}

QString TFileDialog::QtFilter(const QString& filter, QString* selected, int index)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Takes name and patterns in pairs, and a trailing name with no patterns is dropped. For
    // example "Excel|*.xls;*.xlsx|All|*.*" becomes "Excel (*.xls *.xlsx);;All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            if (p == u"*.*")
                p = QStringLiteral("*");
        }
        entries << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    // The index counts from 1, and one outside the entries gives an empty string through
    // QStringList::value.
    if (selected)
        *selected = entries.value(index - 1);
    return entries.join(QStringLiteral(";;"));
}

bool TFileDialog::Execute(QWidget* parent)
{
    if (const FileDialogAnswerer& answer = answerer()) {
        const std::optional<QString> chosen = answer(*this);
        if (!chosen)
            return false;
        FileName = *chosen;
        return true;
    }
    QString selected;
    const QString filter = QtFilter(Filter, &selected, FilterIndex);
    const QString chosen = m_kind == Kind::Open
                               ? QFileDialog::getOpenFileName(parent, Title, FileName, filter, &selected)
                               : QFileDialog::getSaveFileName(parent, Title, FileName, filter, &selected);
    if (chosen.isEmpty())
        return false;
    FileName = chosen;
    return true;
}
