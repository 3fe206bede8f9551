/*
 * Checks PasswordHash in three layers: the raw key derivation against known vectors, the text that
 * make produces, and how isHashed and matches judge texts of other shapes. A stored hash is four
 * parts joined by dollar signs: scheme, iteration count, salt and hash, the last two in base64. A
 * text that does not fit this form is taken for a plain password and compared as such, so matches
 * needs no flag from the caller.
 */
#include "core/util/passwordhash.h"
#include "support/testregistry.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The stored form of the teen-mode password.
class PasswordHashTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The published PBKDF2-HMAC-SHA256 vectors (RFC 7914, section 11).
    void deriveMatchesThePublishedVectors_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("passwd, 1") << "passwd"_ba
                                   << "salt"_ba << 1
                                   << "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                      "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"_ba;
        QTest::newRow("Password, 80000") << "Password"_ba
                                         << "NaCl"_ba << 80000
                                         << "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                                            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"_ba;
    }
    void deriveMatchesThePublishedVectors()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, hex);
        // The 64 bytes asked for give the 128 hex digits of the table and span two SHA-256 blocks,
        // so the joining of blocks is tested too.
        QCOMPARE(PasswordHash::derive(password, salt, iterations, 64).toHex(), hex);
    }

    void storedFormCarriesSchemeCountSaltAndHash()
    {
        const QString a = PasswordHash::make(u"童锁 1234"_s);
        const QStringList parts = a.split(u'$');
        // Base64 has no dollar sign, so neither salt nor hash can add a part.
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[0], u"pbkdf2-sha256"_s);
        QCOMPARE(parts[1].toInt(), PasswordHash::kIterations);
        QCOMPARE(QByteArray::fromBase64(parts[2].toLatin1()).size(), 16);
        QCOMPARE(QByteArray::fromBase64(parts[3].toLatin1()).size(), 32);
        QVERIFY(!a.contains(u"1234"_s));
        QVERIFY(PasswordHash::isHashed(a));
        QVERIFY(PasswordHash::matches(u"童锁 1234"_s, a));
        QVERIFY(!PasswordHash::matches(u"童锁 1235"_s, a));
        // A fresh salt each time: the same password never gives the same text.
        const QString b = PasswordHash::make(u"童锁 1234"_s, 1000);
        QCOMPARE_NE(b.split(u'$').value(2), parts[2]);
        // b was made with 1000 iterations instead of kIterations, so matches has to take the count
        // from the stored text.
        QVERIFY(PasswordHash::matches(u"童锁 1234"_s, b));
    }

    // What a stored text is taken for, and whether "1234" opens it.
    void storedTexts_data()
    {
        // Several rows below take this valid hash apart and change one part of it.
        const QString good = PasswordHash::make(u"1234"_s, 1000);
        const QStringList p = good.split(u'$');
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("hashed");
        QTest::addColumn<bool>("opens");
        QTest::newRow("hash") << good << true << true;
        QTest::newRow("plain password of an older version") << u"1234"_s << false << true;
        QTest::newRow("plain, other") << u"12345"_s << false << false;
        QTest::newRow("nothing stored") << QString() << false << false;
        // Swapping the first letter for a different one keeps the base64 valid and the length
        // right, so the text still counts as a hash but no longer matches.
        QTest::newRow("hash changed by one letter")
            << (p[0] + u'$' + p[1] + u'$' + p[2] + u'$' + (p[3].startsWith(u'A') ? u'B' : u'A') + p[3].mid(1)) << true
            << false;
        QTest::newRow("other count") << (p[0] + u"$1001$"_s + p[2] + u'$' + p[3]) << true << false;
        QTest::newRow("damaged base64 is a plain text") << (p[0] + u'$' + p[1] + u"$*$"_s + p[3]) << false << false;
        // AAAA decodes to 3 bytes, not the 32 of a real hash.
        QTest::newRow("short hash is a plain text")
            << (p[0] + u'$' + p[1] + u'$' + p[2] + u"$AAAA"_s) << false << false;
        QTest::newRow("zero count is a plain text") << (p[0] + u"$0$"_s + p[2] + u'$' + p[3]) << false << false;
        QTest::newRow("other scheme is a plain text")
            << (u"sha1$"_s + p[1] + u'$' + p[2] + u'$' + p[3]) << false << false;
    }
    void storedTexts()
    {
        QFETCH(QString, stored);
        QFETCH(bool, hashed);
        QFETCH(bool, opens);
        QCOMPARE(PasswordHash::isHashed(stored), hashed);
        QCOMPARE(PasswordHash::matches(u"1234"_s, stored), opens);
    }
};

TEST_CLASS(PasswordHashTest);
#include "tst_passwordhash.moc"
