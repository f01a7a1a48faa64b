/*
 * Keeps each error's text together with a UTF-8 copy for what(), and prefixes messages with the
 * file path in native form.
 */
#include "spreadsheet/SpreadsheetError.h"

#include <QDir>

namespace spreadsheet
{

SpreadsheetError::SpreadsheetError(QString message)
    : m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

QString fileMessage(const QString& path, const QString& what)
{
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + what;
}

} // namespace spreadsheet
