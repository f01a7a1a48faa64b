#pragma once

#include <QString>

#include <stdexcept>

// Private-profile (INI) files with the semantics the program relies on:
// section and key names match without regard to case, blanks around names
// and values are ignored, a value enclosed in matching quotes is read without
// them, and writing one value keeps every other line of the file as it was.
// Every call reads the file afresh; a missing file reads as empty.

// The first value of Key in the first section named Section; Default when
// there is none.
QString GetPrivateProfileString(const QString& Section, const QString& Key, const QString& Default,
                                const QString& FileName);

// Sets Key in Section, adding the key (at the end of its section) or the
// section (at the end of the file) when missing; creates the file when it does
// not exist. False when the file cannot be written.
bool WritePrivateProfileString(const QString& Section, const QString& Key, const QString& Value,
                               const QString& FileName);

// A failed write to an INI file.
class EIniFileException : public std::runtime_error
{
public:
    explicit EIniFileException(const QString& message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// One INI file, read and written through the profile functions.
class TIniFile
{
public:
    explicit TIniFile(QString FileName);

    const QString& FileName() const { return m_fileName; }

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    // A decimal number (or a hexadecimal one written "$1F" or "0x1F"); Default
    // when the text is anything else.
    int ReadInteger(const QString& Section, const QString& Ident, int Default) const;
    // Stored as a number: 0 is false, any other number true; Default when the
    // text is not a number.
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;

    // Throws EIniFileException "Unable to write to <file>" when the write fails.
    void WriteString(const QString& Section, const QString& Ident, const QString& Value);

private:
    QString m_fileName;
};
