/*
 * Checks the shell's global helpers against the running system. Path and string helpers run on
 * fixed inputs, and file size and version reading run on files made in temporary folders. Message
 * boxes go through a swappable handler, process ending uses real child processes, and URL opening
 * uses fake opener scripts placed on PATH. Each data-driven slot has a _data function that adds
 * named rows and a body that fetches one row per run. The process and opener tests need Linux
 * /proc, /bin/sleep and a writable temporary folder.
 */
#include "shell/Global.h"

#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <unistd.h>

class TestGlobal : public QObject
{
    Q_OBJECT
private slots:
    void appPathAndExeName()
    {
        const QFileInfo self(QCoreApplication::applicationFilePath());
        // GetAppPath gives the folder of the running executable with a trailing slash.
        // GetExeFileName gives only the bare file name.
        QCOMPARE(GetAppPath(), self.absolutePath() + QLatin1Char('/'));
        QCOMPARE(GetExeFileName(), self.fileName());
    }

    void addBackslash_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // Empty and blank-only paths come back unchanged, with no separator added.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blanks and controls") << QStringLiteral(" \t ") << QStringLiteral(" \t ");
        QTest::newRow("folder") << QStringLiteral("/opt/zelka") << QStringLiteral("/opt/zelka/");
        QTest::newRow("already ends") << QStringLiteral("/opt/zelka/") << QStringLiteral("/opt/zelka/");
        // Only the trimmed text decides blankness; the last character of the text itself decides the rest.
        QTest::newRow("trailing blank") << QStringLiteral("/opt ") << QStringLiteral("/opt /");
    }
    void addBackslash()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(AddBackslash(path), expected);
    }

    void leftOfLast_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two points") << QStringLiteral("abc.def.exe") << QStringLiteral("abc.def");
        QTest::newRow("no point") << QStringLiteral("zelka") << QStringLiteral("zelka");
        // The cut is made at the last point, so a text whose only point is its first character
        // gives an empty result. A text without any point comes back whole.
        QTest::newRow("leading point") << QStringLiteral(".cfg") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void leftOfLast()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LeftOfLast(text, QLatin1Char('.')), expected);
    }

    void rightOfLast_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("ch");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file of path")
            << QStringLiteral("/a/b/update.zip") << QChar(u'/') << QStringLiteral("update.zip");
        // The default is used only when the character is missing; a separator at the very end
        // gives an empty text instead.
        QTest::newRow("ends in separator") << QStringLiteral("/a/b/") << QChar(u'/') << QString();
        QTest::newRow("missing gives default")
            << QStringLiteral("update") << QChar(u'.') << QStringLiteral("DEF");
        QTest::newRow("extension") << QStringLiteral("a.tar.gz") << QChar(u'.') << QStringLiteral("gz");
    }
    void rightOfLast()
    {
        QFETCH(QString, text);
        QFETCH(QChar, ch);
        QFETCH(QString, expected);
        QCOMPARE(RightOfLast(text, ch, QStringLiteral("DEF")), expected);
    }

    void getDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks and hyphens")
            << QStringLiteral("138 0013-8000") << QStringLiteral("13800138000");
        QTest::newRow("plus") << QStringLiteral("+8613800138000") << QStringLiteral("8613800138000");
        QTest::newRow("no digits") << QStringLiteral("电话") << QString();
        // Only ASCII digits are kept, so full-width digits, blanks, hyphens, plus signs and
        // Chinese characters all drop out.
        QTest::newRow("full-width digits dropped") << QStringLiteral("１３8") << QStringLiteral("8");
    }
    void getDigits()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(GetDigits(text), expected);
    }

    void fileSizeOf()
    {
        QTemporaryDir dir;
        // A missing file reads as size 0, the same as an empty one.
        QCOMPARE(FileSizeOf(dir.filePath(QStringLiteral("missing"))), 0);
        QFile empty(dir.filePath(QStringLiteral("empty")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QCOMPARE(FileSizeOf(empty.fileName()), 0);
        QFile small(dir.filePath(QStringLiteral("small")));
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write(QByteArray(99, 'x'));
        small.close();
        QCOMPARE(FileSizeOf(small.fileName()), 99);
        // 4 GiB + 10 bytes, sparse: the low 32 bits would read as 10.
        QFile huge(dir.filePath(QStringLiteral("huge")));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        if (!huge.resize((qint64(1) << 32) + 10))
            QSKIP("the file system cannot hold a sparse 4 GiB file");
        huge.close();
        // The true size is above the largest qint32, so the result is clamped to that maximum
        // instead of wrapping.
        QCOMPARE(FileSizeOf(huge.fileName()), std::numeric_limits<qint32>::max());
    }

    void showMsgKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("expected");
        // Kinds 1 to 4 map to Information, Warning, Error and Question. Only Question returns the
        // handler's answer; the others return 0 whatever button was pressed. Kinds outside 1 to 4
        // show nothing and return 0.
        QTest::newRow("information") << 1 << platform::IDOK << true << 0;
        QTest::newRow("warning") << 2 << platform::IDOK << true << 0;
        QTest::newRow("error") << 3 << platform::IDOK << true << 0;
        QTest::newRow("question ok") << 4 << platform::IDOK << true << IDOK;
        QTest::newRow("question cancelled") << 4 << platform::IDCANCEL << true << IDCANCEL;
        QTest::newRow("kind 0 shows nothing") << 0 << platform::IDOK << false << 0;
        QTest::newRow("kind 5 shows nothing") << 5 << platform::IDOK << false << 0;
    }
    void showMsgKinds()
    {
        QFETCH(int, kind);
        QFETCH(int, answer);
        QFETCH(bool, shown);
        QFETCH(int, expected);
        QStringList seen;
        platform::MessageKind seenKind{};
        // The handler records caption and text joined by '|', so one comparison checks both
        // strings and their order. It returns the row's answer as the button pressed.
        auto previous = platform::SetMessageBoxHandler(
            [&](const QString& text, const QString& caption, platform::MessageKind k) {
                seen << caption + QLatin1Char('|') + text;
                seenKind = k;
                return answer;
            });
        QCOMPARE(ShowMsg(QStringLiteral("内容"), QStringLiteral("提示"), quint8(kind)), expected);
        // The previous handler is put back before the remaining checks, so later slots see the
        // handler they had.
        platform::SetMessageBoxHandler(previous);
        QCOMPARE(seen.size(), shown ? 1 : 0);
        if (shown) {
            QCOMPARE(seen.first(), QStringLiteral("提示|内容"));
            const platform::MessageKind kinds[] = {
                platform::MessageKind::Information, platform::MessageKind::Warning,
                platform::MessageKind::Error, platform::MessageKind::Question};
            // The kinds array is indexed only for shown rows, whose kind is 1 to 4, so kind - 1
            // stays inside it.
            QCOMPARE(int(seenKind), int(kinds[kind - 1]));
        }
    }

    void fileVersion()
    {
        QTemporaryDir dir;
        // A missing file and a file that starts like ELF but ends early both fall back to the
        // default version text.
        QCOMPARE(GetFileVersionStr(dir.filePath(QStringLiteral("missing"))), QStringLiteral("1.0.0.0"));
        QFile text(dir.filePath(QStringLiteral("notelf")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("\x7f"
                   "ELF but truncated");
        text.close();
        QCOMPARE(GetFileVersionStr(text.fileName()), QStringLiteral("1.0.0.0"));
        // This test has no version section; the program has the one the build gave it.
        QCOMPARE(GetFileVersionStr(QCoreApplication::applicationFilePath()), QStringLiteral("1.0.0.0"));
        // ZELKA_BIN_DIR must name the folder of the built program. Its version must differ from
        // the default and have four dot-separated parts, and QVERIFY2 prints the text read when it
        // does not.
        const QString zelka = qEnvironmentVariable("ZELKA_BIN_DIR") + QStringLiteral("/zelka");
        QVERIFY(QFile::exists(zelka));
        const QString v = GetFileVersionStr(zelka);
        QVERIFY2(v != QStringLiteral("1.0.0.0") && v.count(QLatin1Char('.')) == 3, qPrintable(v));
    }

    void killProcessByNameIgnoresAsciiCaseOnly()
    {
        QTemporaryDir dir;
        const QString lower = dir.filePath(QStringLiteral("update"));
        const QString other = dir.filePath(QStringLiteral("更新"));
        // Two copies of sleep are made: one with an ASCII name, run twice, and one with a Chinese
        // name, run once.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), lower));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), other));
        QProcess a, b, c;
        a.start(lower, {QStringLiteral("30")});
        b.start(lower, {QStringLiteral("30")});
        c.start(other, {QStringLiteral("30")});
        QVERIFY(a.waitForStarted() && b.waitForStarted() && c.waitForStarted());
        // Waiting until /proc shows each child's executable as the copy ensures exec has finished,
        // so the name the kill looks for is visible.
        QTRY_VERIFY(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(a.processId())) == lower);
        QTRY_VERIFY(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(b.processId())) == lower);

        // A name with one extra character matches no process, so nothing is ended and false comes
        // back.
        QVERIFY(!KillProcessByName(QStringLiteral("更新X")));
        // Upper case matches the ASCII name, so both processes under it end while the other keeps
        // running.
        QVERIFY(KillProcessByName(QStringLiteral("UPDATE")));
        QVERIFY(a.waitForFinished(5000));
        QVERIFY(b.waitForFinished(5000));
        QCOMPARE(c.state(), QProcess::Running);
        // Non-ASCII letters must match exactly; the whole path matches too.
        QVERIFY(KillProcessByName(other));
        QVERIFY(c.waitForFinished(5000));
        // With both copies of that name gone, nothing matches and false comes back.
        QVERIFY(!KillProcessByName(QStringLiteral("UPDATE")));
    }

    void killProcessById()
    {
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        // The id is killed only once /proc shows the child's executable, so the process is known
        // to exist.
        QTRY_VERIFY(!QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child.processId())).isEmpty());
        QVERIFY(KillProcessById(quint32(child.processId())));
        QVERIFY(child.waitForFinished(5000));
        // An id no process has: nothing is ended.
        QVERIFY(!KillProcessById(0x7ffffff0u));
    }

    void openUrlUsesTheXdgOpenerFirst()
    {
        QTemporaryDir bin;
        const QString log = bin.filePath(QStringLiteral("opened.txt"));
        // Two fake openers each append their own name and first argument to a log. The temporary
        // folder alone becomes PATH, so these are the only openers found.
        for (const char* name : {"xdg-open", "x-www-browser"}) {
            QFile f(bin.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("#!/bin/sh\necho \"") + name + " $1\" >> \"" + log.toUtf8() + "\"\n");
            f.close();
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        }
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit());
        OpenUrl(QStringLiteral("http://127.0.0.1/opinion?a=1&b=2"));
        // PATH is restored right after the call. The log is polled because the opener may write
        // after OpenUrl returns.
        qputenv("PATH", oldPath);
        QTRY_VERIFY(QFileInfo(log).size() > 0);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Exactly one line from xdg-open is expected: the other opener never ran, and the URL with
        // its & reached the script as a single argument.
        QCOMPARE(f.readAll(), QByteArray("xdg-open http://127.0.0.1/opinion?a=1&b=2\n"));
    }
};

QTEST_MAIN(TestGlobal)
#include "tst_global.moc"
