#pragma once

#include <QString>

#include <stdexcept>

// A failure of the location database: opening it, or running a statement.
class DataError : public std::runtime_error
{
public:
    explicit DataError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};
