/*
 * Table-driven check of IsTrustedDownloadAddress: https is accepted for any host, plain http only
 * for loopback hosts (any 127.x.x.x address and [::1]), and every other case in the table is
 * refused, including other schemes, a domain name that merely begins with a loopback address, a
 * private-range address, an empty string and a URL without a host.
 */
#include "service/TrustedAddress.h"

#include <QTest>

class TestTrustedAddress : public QObject
{
    Q_OBJECT
private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("https anywhere") << QStringLiteral("https://downloads.example.com/a.zip") << true;
        QTest::newRow("http loopback") << QStringLiteral("http://127.0.0.1:48612/download/a.zip") << true;
        QTest::newRow("http other loopback") << QStringLiteral("http://127.8.9.10/a.zip") << true;
        QTest::newRow("http ipv6 loopback") << QStringLiteral("http://[::1]:8080/a.zip") << true;
        QTest::newRow("http remote") << QStringLiteral("http://downloads.example.com/a.zip") << false;
        // The host is a domain name whose first labels spell a loopback address, so it must not
        // count as loopback.
        QTest::newRow("http name that looks local")
            << QStringLiteral("http://127.0.0.1.example.com/a.zip") << false;
        QTest::newRow("http private range") << QStringLiteral("http://192.168.1.5/a.zip") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/a.zip") << false;
        QTest::newRow("file") << QStringLiteral("file:///tmp/a.zip") << false;
        QTest::newRow("empty") << QString() << false;
        // The scheme is https but the host is empty, so the scheme alone is not enough.
        QTest::newRow("no host") << QStringLiteral("https:///a.zip") << false;
    }
    void addresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        QCOMPARE(IsTrustedDownloadAddress(url), trusted);
    }
};

QTEST_MAIN(TestTrustedAddress)
#include "tst_trustedaddress.moc"
