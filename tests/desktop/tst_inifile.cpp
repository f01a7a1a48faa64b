/*
 * Tests the INI helpers GetPrivateProfileString, WritePrivateProfileString and TIniFile on files
 * in a temporary folder. Data rows cover parsing: names without case, trimming, quote stripping,
 * the first match winning, CR LF, and UTF-8 and UTF-16 marks. Other rows cover integer and boolean
 * reading, and writes that edit a file in place while keeping its other lines, line ends, encoding
 * and permissions. A failed write must return false from the free function, throw
 * EIniFileException from TIniFile, and leave a read-only file unchanged.
 */
#include "desktop/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace
{

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // True only if the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray utf16le(const QString& text)
{
    // Starts with the UTF-16 little-endian byte-order mark, then appends QString's UTF-16 code
    // units as raw bytes, which come out in the host's byte order.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT
private slots:
    // One folder serves every test; each test writes its own file name in it.
    void init() { QVERIFY(m_dir.isValid()); }

    // "<default>" is the fallback passed to the reader, so finding it means no value was found.
    void readString_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        const QByteArray basic = "[config]\np=abc\nfirst=1\n";
        QTest::newRow("plain") << basic << "config"
                               << "p"
                               << "abc";
        QTest::newRow("section in other case") << basic << "CONFIG"
                                               << "p"
                                               << "abc";
        QTest::newRow("key in other case") << basic << "config"
                                           << "FIRST"
                                           << "1";
        QTest::newRow("missing key") << basic << "config"
                                     << "q"
                                     << "<default>";
        QTest::newRow("missing section") << basic << "other"
                                         << "p"
                                         << "<default>";
        // Blanks and tabs are trimmed around the brackets, the section name, the key and the
        // value, but a blank inside the value stays.
        QTest::newRow("blanks around names and value")
            << QByteArray("  [ config ]  \n\t p  =  a b \t\n") << "config"
            << "p"
            << "a b";
        // Matching quotes are dropped after trimming, so the blanks inside them survive.
        QTest::newRow("double quotes dropped") << QByteArray("[config]\np=\" x \"\n") << "config"
                                               << "p"
                                               << " x ";
        QTest::newRow("single quotes dropped") << QByteArray("[config]\np='x'\n") << "config"
                                               << "p"
                                               << "x";
        QTest::newRow("unmatched quote kept") << QByteArray("[config]\np=\"x\n") << "config"
                                              << "p"
                                              << "\"x";
        QTest::newRow("empty value") << QByteArray("[config]\np=\n") << "config"
                                     << "p"
                                     << "";
        // A key counts only under its own section, never under one before it or before any header.
        QTest::newRow("key of another section") << QByteArray("[other]\np=no\n[config]\nq=1\n") << "config"
                                                << "p"
                                                << "<default>";
        QTest::newRow("key before any section") << QByteArray("p=no\n[config]\n") << "config"
                                                << "p"
                                                << "<default>";
        // When a key or a section repeats, the first one wins.
        QTest::newRow("first of repeated keys") << QByteArray("[config]\np=one\np=two\n") << "config"
                                                << "p"
                                                << "one";
        QTest::newRow("first of repeated sections")
            << QByteArray("[config]\np=one\n[config]\np=two\n") << "config"
            << "p"
            << "one";
        // The line splits at the first =, so the rest of the line is the value.
        QTest::newRow("value holding =") << QByteArray("[config]\np=a=b\n") << "config"
                                         << "p"
                                         << "a=b";
        QTest::newRow("CR LF lines") << QByteArray("[config]\r\np=abc\r\nfirst=1\r\n") << "config"
                                     << "p"
                                     << "abc";
        QTest::newRow("no final line end") << QByteArray("[config]\np=abc") << "config"
                                           << "p"
                                           << "abc";
        // The mark at the start of the file chooses the decoding.
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF[config]\np=\xE4\xB8\xAD\n") << "config"
                                         << "p" << QStringLiteral("中");
        QTest::newRow("UTF-16 with mark") << utf16le(QStringLiteral("[config]\r\np=中文\r\n")) << "config"
                                          << "p" << QStringLiteral("中文");
        QTest::newRow("empty file") << QByteArray() << "config"
                                    << "p"
                                    << "<default>";
    }
    void readString()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString path = m_dir.filePath(QStringLiteral("read.cfg"));
        QVERIFY(writeAll(path, content));
        QCOMPARE(GetPrivateProfileString(section, key, QStringLiteral("<default>"), path), expected);
    }

    // Reading a missing file returns the default and does not create the file.
    void missingFileReadsAsEmpty()
    {
        const QString path = m_dir.filePath(QStringLiteral("none.cfg"));
        QCOMPARE(TIniFile(path).ReadString(QStringLiteral("config"), QStringLiteral("p"), QString()),
                 QString());
        QCOMPARE(TIniFile(path).ReadBool(QStringLiteral("config"), QStringLiteral("first"), false), false);
        QVERIFY(!QFile::exists(path));
    }

    // Accepted forms are an optional sign, decimal digits, or hex after $ or 0x, with blanks
    // around; anything else, or a value beyond int range, gives the default -99, which no valid
    // row uses.
    void readInteger_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("one") << QByteArray("1") << 1;
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("negative") << QByteArray("-12") << -12;
        QTest::newRow("plus sign") << QByteArray("+7") << 7;
        // $1F is hex 1F, which is 31.
        QTest::newRow("dollar hex") << QByteArray("$1F") << 31;
        QTest::newRow("0x hex") << QByteArray("0x10") << 16;
        QTest::newRow("blanks around") << QByteArray("  2  ") << 2;
        QTest::newRow("word") << QByteArray("yes") << -99;
        QTest::newRow("true") << QByteArray("true") << -99;
        QTest::newRow("digits then word") << QByteArray("1x") << -99;
        QTest::newRow("blank inside") << QByteArray("1 2") << -99;
        QTest::newRow("empty") << QByteArray("") << -99;
        QTest::newRow("sign only") << QByteArray("-") << -99;
        QTest::newRow("too large") << QByteArray("99999999999") << -99;
        QTest::newRow("decimal point") << QByteArray("1.0") << -99;
    }
    void readInteger()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        const QString path = m_dir.filePath(QStringLiteral("int.cfg"));
        QVERIFY(writeAll(path, "[config]\nfirst=" + value + "\n"));
        QCOMPARE(TIniFile(path).ReadInteger(QStringLiteral("config"), QStringLiteral("first"), -99),
                 expected);
        // A boolean is a number; anything else reads as the default.
        const bool number = expected != -99;
        QCOMPARE(TIniFile(path).ReadBool(QStringLiteral("config"), QStringLiteral("first"), false),
                 number && expected != 0);
        QCOMPARE(TIniFile(path).ReadBool(QStringLiteral("config"), QStringLiteral("first"), true),
                 !number || expected != 0);
    }

    void writeString_data()
    {
        QTest::addColumn<QByteArray>("before"); // "<none>": no file
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("new file") << QByteArray("<none>") << "config"
                                  << "first"
                                  << "1" << QByteArray("[config]\nfirst=1\n");
        QTest::newRow("empty file") << QByteArray() << "config"
                                    << "first"
                                    << "1" << QByteArray("[config]\nfirst=1\n");
        QTest::newRow("value replaced, other lines kept")
            << QByteArray("; made by hand\n[config]\np=abc\nfirst=word\n\n[other]\nx=1\n") << "config"
            << "first"
            << "1" << QByteArray("; made by hand\n[config]\np=abc\nfirst=1\n\n[other]\nx=1\n");
        // The section header keeps its spelling, but the key line is rewritten as key=value,
        // losing its case and the blanks around =.
        QTest::newRow("names matched without case") << QByteArray("[Config]\nFIRST = 0\n") << "config"
                                                    << "first"
                                                    << "1" << QByteArray("[Config]\nfirst=1\n");
        // A new key goes after the last key of its section, before the blank line that ends it.
        QTest::newRow("key added at the end of its section")
            << QByteArray("[config]\np=abc\n\n[other]\nx=1\n") << "config"
            << "first"
            << "1" << QByteArray("[config]\np=abc\nfirst=1\n\n[other]\nx=1\n");
        QTest::newRow("section added at the end") << QByteArray("[other]\nx=1\n") << "config"
                                                  << "first"
                                                  << "1" << QByteArray("[other]\nx=1\n[config]\nfirst=1\n");
        // A missing final line end is added before the new lines are appended.
        QTest::newRow("no final line end") << QByteArray("[other]\nx=1") << "config"
                                           << "first"
                                           << "1" << QByteArray("[other]\nx=1\n[config]\nfirst=1\n");
        QTest::newRow("last line of the section without line end")
            << QByteArray("[config]\np=abc") << "config"
            << "first"
            << "1" << QByteArray("[config]\np=abc\nfirst=1\n");
        // New lines use the line end the file already has.
        QTest::newRow("CR LF kept") << QByteArray("[config]\r\np=abc\r\n") << "config"
                                    << "first"
                                    << "1" << QByteArray("[config]\r\np=abc\r\nfirst=1\r\n");
        QTest::newRow("UTF-8 mark kept")
            << QByteArray("\xEF\xBB\xBF[config]\np=\xE4\xB8\xAD\n") << "config"
            << "first"
            << "1" << QByteArray("\xEF\xBB\xBF[config]\np=\xE4\xB8\xAD\nfirst=1\n");
        QTest::newRow("UTF-16 kept") << utf16le(QStringLiteral("[config]\r\np=中\r\n")) << "config"
                                     << "first"
                                     << "1" << utf16le(QStringLiteral("[config]\r\np=中\r\nfirst=1\r\n"));
        // Bytes that are not UTF-8 (another code page) come back unchanged.
        QTest::newRow("other code page kept byte for byte")
            << QByteArray("[config]\np=\xD6\xD0\xCE\xC4\n") << "config"
            << "first"
            << "1" << QByteArray("[config]\np=\xD6\xD0\xCE\xC4\nfirst=1\n");
    }
    void writeString()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        const QString path = m_dir.filePath(QStringLiteral("write.cfg"));
        QFile::remove(path);
        if (before != "<none>")
            QVERIFY(writeAll(path, before));
        QVERIFY(WritePrivateProfileString(section, key, value, path));
        QCOMPARE(readAll(path), after);
        // Reading the value back checks that the written file parses as intended.
        QCOMPARE(GetPrivateProfileString(section, key, QString(), path), value);
    }

    void writeKeepsTheFilesPermissions()
    {
        const QString path = m_dir.filePath(QStringLiteral("perm.cfg"));
        QVERIFY(writeAll(path, "[config]\n"));
        // The owner can read and write, the group only read; the mask checks these bits remain and
        // that group write and other read were not added.
        const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(path, mode));
        TIniFile(path).WriteString(QStringLiteral("config"), QStringLiteral("first"), QStringLiteral("1"));
        QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::WriteGroup | mode), mode);
    }

    void failedWriteIsReported_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing folder") << m_dir.filePath(QStringLiteral("no/such/folder/zelka.cfg"));
        QTest::newRow("a folder of that name") << m_dir.filePath(QStringLiteral("folder.cfg"));
        // Not writable even for the super-user.
        QTest::newRow("system folder") << QStringLiteral("/proc/zelka-test.cfg");
    }
    void failedWriteIsReported()
    {
        QFETCH(QString, path);
        // Makes folder.cfg a folder so the second row writes to a path naming a folder; the other
        // rows do not use it.
        QDir(m_dir.path()).mkdir(QStringLiteral("folder.cfg"));
        QVERIFY(!WritePrivateProfileString(QStringLiteral("config"), QStringLiteral("first"),
                                           QStringLiteral("1"), path));
        TIniFile ini(path);
        try {
            ini.WriteString(QStringLiteral("config"), QStringLiteral("first"), QStringLiteral("1"));
            QFAIL("no error raised");
        } catch (const EIniFileException& e) {
            // The message is "Unable to write to " followed by the path as given.
            QCOMPARE(e.Message(), QStringLiteral("Unable to write to ") + path);
        }
    }

    void failedWriteLeavesTheFileAlone()
    {
        // The super-user can write a read-only file, so the write would not fail.
        if (::geteuid() == 0)
            QSKIP("the super-user writes to read-only files");
        const QString path = m_dir.filePath(QStringLiteral("readonly.cfg"));
        QVERIFY(writeAll(path, "[config]\np=abc\n"));
        // The owner may only read, so the write must fail.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        QVERIFY(!WritePrivateProfileString(QStringLiteral("config"), QStringLiteral("first"),
                                           QStringLiteral("1"), path));
        // The file must still hold its old bytes, so a failed write must not have emptied it.
        QCOMPARE(readAll(path), QByteArray("[config]\np=abc\n"));
    }

private:
    QTemporaryDir m_dir;
};

// Runs without widgets, so the GUI-less test main is enough.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
