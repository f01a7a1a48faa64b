#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace spreadsheet
{

// Every failure of a spreadsheet application: the message names the file and
// what went wrong.
class SpreadsheetError : public std::exception
{
public:
    explicit SpreadsheetError(QString message);
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// This application cannot do the job (a format it cannot read or write); the
// next application in line may take it.
class UnsupportedJobError : public SpreadsheetError
{
public:
    using SpreadsheetError::SpreadsheetError;
};

// "file: what went wrong", the form of every message the engine gives.
QString fileMessage(const QString& path, const QString& what);

} // namespace spreadsheet
