/*
 * Checks UnpackArchive on zips built with ZipMaker in temporary folders, judging each result by
 * file contents, by Unix mode read with lstat and by the complete listing from everything. The
 * cases cover plain unpacking that replaces and keeps files and tidies entry names, how permission
 * bits are kept or dropped, symbolic links inside the destination, and archives that are refused
 * as a whole with UnpackError. A refused archive must leave nothing written, and damaged or
 * missing archives must also throw.
 */
#include "service/UnpackArchive.h"

#include "ZipMaker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace
{

// lstat does not follow a symbolic link, so a link shows as a link; on failure the result is 0,
// which S_ISREG rejects.
mode_t modeOf(const QString& path)
{
    struct stat st {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// Recursive listing including hidden and system entries and the folders themselves, relative to
// root and sorted, so comparisons do not depend on traversal order and a stray temporary file
// shows up.
QStringList everything(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    found.sort();
    return found;
}

using Build = std::function<void(ZipMaker&)>;

} // namespace

// Registers the builder type so it can serve as a QTest data column in unsafeArchivesRefused_data.
Q_DECLARE_METATYPE(Build)

class TestUnpackArchive : public QObject
{
    Q_OBJECT
private slots:
    void unpacksFoldersAndReplacesFiles();
    void keepsPermissionBits_data();
    void keepsPermissionBits();
    void linkInsideKept();
    void unsafeArchivesRefused_data();
    void unsafeArchivesRefused();
    void damagedArchiveRefused();
};

void TestUnpackArchive::unpacksFoldersAndReplacesFiles()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("pkg.zip"));
    const QString dest = dir.filePath(QStringLiteral("prog"));
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(WriteAll(dest + QStringLiteral("/old.txt"), "old"));
    QVERIFY(WriteAll(dest + QStringLiteral("/keep.txt"), "untouched"));

    // "./dotted//name.txt" is expected to land as dotted/name.txt, and the backslash in
    // "win\style.txt" is treated as a folder separator.
    ZipMaker(zip)
        .File(QStringLiteral("old.txt"), "new")
        .Folder(QStringLiteral("Data/"))
        .File(QStringLiteral("Data/deep/hddata.db"), "db")
        .File(QStringLiteral("./dotted//name.txt"), "tidy")
        .File(QStringLiteral("win\\style.txt"), "backslashes")
        .Close();
    // keep.txt is not in the archive, so it shows that unpacking only overwrites the files the
    // archive names.
    UnpackArchive(zip, dest);

    QCOMPARE(ReadAll(dest + QStringLiteral("/old.txt")), QByteArray("new"));
    QCOMPARE(ReadAll(dest + QStringLiteral("/keep.txt")), QByteArray("untouched"));
    QCOMPARE(ReadAll(dest + QStringLiteral("/Data/deep/hddata.db")), QByteArray("db"));
    QCOMPARE(ReadAll(dest + QStringLiteral("/dotted/name.txt")), QByteArray("tidy"));
    QCOMPARE(ReadAll(dest + QStringLiteral("/win/style.txt")), QByteArray("backslashes"));
    // No temporary files are left behind.
    QCOMPARE(everything(dest),
             QStringList({u"Data"_s, u"Data/deep"_s, u"Data/deep/hddata.db"_s, u"dotted"_s,
                          u"dotted/name.txt"_s, u"keep.txt"_s, u"old.txt"_s, u"win"_s, u"win/style.txt"_s}));
    // The archive itself is the caller's to delete.
    QVERIFY(QFile::exists(zip));
}

void TestUnpackArchive::keepsPermissionBits_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("dos");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("expected");
    // The rwx bits are kept and the special bits dropped: 04755 becomes 0755 and 03775 becomes
    // 0775; with no mode stored the file gets 0644, and an MS-DOS read-only entry gets 0444.
    QTest::newRow("executable") << 0755 << false << false << 0755;
    QTest::newRow("private") << 0600 << false << false << 0600;
    QTest::newRow("set-user-id dropped") << 04755 << false << false << 0755;
    QTest::newRow("set-group-id and sticky dropped") << 03775 << false << false << 0775;
    QTest::newRow("none stored") << 0 << false << false << 0644;
    QTest::newRow("MS-DOS read-only") << 0 << true << true << 0444;
    QTest::newRow("MS-DOS writable") << 0 << true << false << 0644;
}

void TestUnpackArchive::keepsPermissionBits()
{
    QFETCH(int, stored);
    QFETCH(bool, dos);
    QFETCH(bool, readOnly);
    QFETCH(int, expected);

    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("pkg.zip"));
    ZipMaker maker(zip);
    if (dos)
        maker.DosFile(QStringLiteral("prog"), "x", readOnly);
    else
        maker.File(QStringLiteral("prog"), "x", static_cast<mode_t>(stored));
    QVERIFY(maker.Close());
    const QString dest = dir.filePath(QStringLiteral("out"));
    UnpackArchive(zip, dest);
    const mode_t mode = modeOf(dest + QStringLiteral("/prog"));
    QVERIFY(S_ISREG(mode));
    // The mask keeps the set-user-id, set-group-id and sticky bits, so the check sees whether they
    // were dropped.
    QCOMPARE(static_cast<int>(mode & 07777), expected);
}

void TestUnpackArchive::linkInsideKept()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("pkg.zip"));
    // Both links are relative and stay inside the destination: one points to a sibling, the other
    // climbs one level out of bin into lib.
    ZipMaker(zip)
        .File(QStringLiteral("lib/libreal.so.1"), "code")
        .Link(QStringLiteral("lib/libreal.so"), QStringLiteral("libreal.so.1"))
        .Link(QStringLiteral("bin/tool"), QStringLiteral("../lib/libreal.so.1"))
        .Close();
    const QString dest = dir.filePath(QStringLiteral("out"));
    UnpackArchive(zip, dest);
    // symLinkTarget resolves the link, so equality with the real file's absolute path shows it was
    // created as a link and not as a copy.
    QCOMPARE(QFileInfo(dest + QStringLiteral("/lib/libreal.so")).symLinkTarget(),
             QFileInfo(dest + QStringLiteral("/lib/libreal.so.1")).absoluteFilePath());
    QCOMPARE(ReadAll(dest + QStringLiteral("/bin/tool")), QByteArray("code"));
}

void TestUnpackArchive::unsafeArchivesRefused_data()
{
    QTest::addColumn<Build>("build");
    // Every bad archive starts with this good entry, so the empty listing afterwards shows that
    // even entries before the bad one are not written.
    auto good = [](ZipMaker& z) { z.File(QStringLiteral("fine.txt"), "fine"); };

    QTest::newRow("parent folder") << Build([=](ZipMaker& z) {
        good(z);
        z.File(QStringLiteral("../escaped.txt"), "x");
    });
    QTest::newRow("parent folder in the middle") << Build([=](ZipMaker& z) {
        good(z);
        z.File(QStringLiteral("a/../../escaped.txt"), "x");
    });
    QTest::newRow("parent folder with backslashes") << Build([=](ZipMaker& z) {
        good(z);
        z.File(QStringLiteral("..\\escaped.txt"), "x");
    });
    QTest::newRow("absolute path") << Build([=](ZipMaker& z) {
        good(z);
        z.File(QStringLiteral("/tmp/escaped.txt"), "x");
    });
    QTest::newRow("drive letter") << Build([=](ZipMaker& z) {
        good(z);
        z.File(QStringLiteral("C:/escaped.txt"), "x");
    });
    QTest::newRow("drive-relative") << Build([=](ZipMaker& z) {
        good(z);
        z.File(QStringLiteral("c:escaped.txt"), "x");
    });
    QTest::newRow("link to an absolute path") << Build([=](ZipMaker& z) {
        good(z);
        z.Link(QStringLiteral("etc"), QStringLiteral("/etc"));
    });
    QTest::newRow("link climbing out") << Build([=](ZipMaker& z) {
        good(z);
        z.Link(QStringLiteral("sub/up"), QStringLiteral("../../outside"));
    });
    // Neither entry leaves the destination by name alone, but writing data/file.txt would go
    // through the link, so the archive is refused.
    QTest::newRow("entry below a link") << Build([=](ZipMaker& z) {
        good(z);
        z.Link(QStringLiteral("data"), QStringLiteral("sub"));
        z.File(QStringLiteral("data/file.txt"), "x");
    });
}

void TestUnpackArchive::unsafeArchivesRefused()
{
    QFETCH(Build, build);
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("bad.zip"));
    ZipMaker maker(zip);
    build(maker);
    QVERIFY(maker.Close());
    // The destination is nested two levels deep, so an entry climbing out of it would land in prog
    // or dir and show up in the listing below.
    const QString dest = dir.filePath(QStringLiteral("prog/inner"));
    QVERIFY(QDir().mkpath(dest));

    QVERIFY_THROWS_EXCEPTION(UnpackError, UnpackArchive(zip, dest));
    // Nothing at all was written: the archive is refused as a whole.
    QCOMPARE(everything(dir.path()), QStringList({u"bad.zip"_s, u"prog"_s, u"prog/inner"_s}));
    // The absolute-path case would have written here if it had not been refused.
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/escaped.txt")));
}

void TestUnpackArchive::damagedArchiveRefused()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("pkg.zip"));
    // A local-header signature followed by junk, which is not a readable archive.
    QVERIFY(WriteAll(zip, "PK\x03\x04 this is not a whole archive"));
    QVERIFY_THROWS_EXCEPTION(UnpackError, UnpackArchive(zip, dir.filePath(QStringLiteral("out"))));
    // A missing archive throws the same UnpackError as a damaged one.
    QVERIFY_THROWS_EXCEPTION(UnpackError, UnpackArchive(dir.filePath(QStringLiteral("missing.zip")),
                                                        dir.filePath(QStringLiteral("out"))));

    // A stored entry whose bytes were changed fails its checksum on reading.
    QVERIFY(ZipMaker(zip).StoredFile(QStringLiteral("a.txt"), QByteArray(4000, 'a')).Close());
    QByteArray bytes = ReadAll(zip);
    // The entry's 4000 'a' bytes are the only place a run of 100 of them occurs; one byte in the
    // middle is changed so the entry's CRC no longer matches.
    const qsizetype at = bytes.indexOf(QByteArray(100, 'a'));
    QVERIFY(at >= 0);
    bytes[at + 50] = 'b';
    QVERIFY(WriteAll(zip, bytes));
    QVERIFY_THROWS_EXCEPTION(UnpackError, UnpackArchive(zip, dir.filePath(QStringLiteral("out2"))));
}

QTEST_APPLESS_MAIN(TestUnpackArchive)
#include "tst_unpackarchive.moc"
