/*
 * Checks that a password can be turned into storable text, recognised as a hash and matched again.
 * One test looks at the form of what hash() gives, a table feeds verify() pairs of stored and
 * typed text, and the last uses a password outside ASCII. The stored side may be a marked hash,
 * clear text or null, so the rows also fix how verify() treats the three.
 */
#include "PasswordHash.h"
#include "TestMain.h"

#include <QTest>

using namespace orva;

class TestPasswordHash : public QObject {
    Q_OBJECT
private slots:
    void init() { orva::test::failOnWarnings(); }

    void hashFitsTheColumnAndIsMarked()
    {
        const QString h = PasswordHash::hash(QStringLiteral("secret"));
        QCOMPARE(h.size(), 50);
        QVERIFY(h.startsWith(QLatin1String("p1$")));
        QVERIFY(PasswordHash::isHash(h));
        QVERIFY(!PasswordHash::isHash(QStringLiteral("secret")));
        // A fresh salt every time: the same password never gives the same text.
        QVERIFY(PasswordHash::hash(QStringLiteral("secret")) != h);
    }

    void verify_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        // Hashed once for the rows that share it, so those rows differ in the typed text alone.
        const QString h = PasswordHash::hash(QStringLiteral("Motdepasse1"));
        const QString empty = PasswordHash::hash(QString());
        QTest::newRow("hash, right") << h << "Motdepasse1" << true;
        QTest::newRow("hash, wrong") << h << "Motdepasse2" << false;
        QTest::newRow("hash, case changed") << h << "motdepasse1" << false;
        QTest::newRow("hash, empty typed") << h << "" << false;
        QTest::newRow("hash of empty, empty typed") << empty << "" << true;
        QTest::newRow("hash of empty, text typed") << empty << "x" << false;
        // Without the p1$ mark the stored text is compared as it stands, so case and a trailing
        // blank both count.
        QTest::newRow("clear text, right") << "abc"
                                           << "abc" << true;
        QTest::newRow("clear text, case changed") << "abc"
                                                  << "ABC" << false;
        QTest::newRow("clear text, trailing blank") << "abc"
                                                    << "abc " << false;
        QTest::newRow("null stored is empty password") << QString() << "" << true;
        QTest::newRow("null stored, text typed") << QString() << "a" << false;
        // Has the mark but 12 characters instead of 50: it must neither match nor fall back to a
        // clear-text comparison.
        QTest::newRow("malformed hash") << "p1$AAAA$BBBB"
                                        << "" << false;
        // The shipped database's admin account.
        QTest::newRow("shipped admin") << "p1$ncJeuKAGvB+d48uPe8vHLg$GXX9HWiVYJhJdFM5raQDWV0G"
                                       << "admin" << true;
    }
    void verify()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QCOMPARE(PasswordHash::verify(typed, stored), ok);
    }

    void unicodePassword()
    {
        const QString pw = QStringLiteral("كلمة-sécrète");
        const QString h = PasswordHash::hash(pw);
        QVERIFY(PasswordHash::verify(pw, h));
        // Just the first é has lost its accent; a match would mean that accents are folded before
        // hashing.
        QVERIFY(!PasswordHash::verify(QStringLiteral("كلمة-secrete"), h));
    }
};

ORVA_TEST_GUILESS_MAIN(TestPasswordHash)
#include "tst_passwordhash.moc"
