/*
 * Checks how an outcome, with its kind and message, travels from one Result type to another. Two
 * small helpers form a chain: parsed() makes a value or a failure, and doubled() passes that
 * failure on under another value type. The tests compare what comes out at the end of the chain,
 * then convert it again to a Result without a value.
 */
#include "Result.h"
#include "TestMain.h"

#include <QTest>

using namespace orva;

// Lets QVariant hold a Failure, which addColumn and QFETCH need to carry one in a data row. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(orva::Failure)

namespace {

Result<int> parsed(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    // toInt gives 0 on failure, so ok is what tells "0" from text that is empty, not a number or
    // too large for an int.
    if (!ok)
        return Failed(Failure::Refused, QStringLiteral("« %1 » n'est pas un nombre.").arg(text));
    return n;
}

// Passes a failure up through a Result of another type, as callers do.
Result<QString> doubled(const QString& text)
{
    const auto n = parsed(text);
    // error() carries the kind and message without the int, which is why it can become a
    // Result<QString>. For "21" this branch is skipped and the result is "42".
    if (!n)
        return n.error();
    return QString::number(*n * 2);
}

} // namespace

class TestResult : public QObject {
    Q_OBJECT
private slots:
    void init() { orva::test::failOnWarnings(); }

    void passedUp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("value");
        QTest::newRow("a number") << "21" << true << "42";
        QTest::newRow("not a number") << "vingt" << false << "";
        QTest::newRow("empty") << "" << false << "";
    }
    void passedUp()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, value);
        const auto r = doubled(text);
        QCOMPARE(r.ok(), ok);
        QCOMPARE(bool(r), ok);
        QCOMPARE(r.value(), value); // a failure leaves the value empty
        QCOMPARE(r.kind(), ok ? Failure::None : Failure::Refused);
        QCOMPARE(r.message(),
                 ok ? QString() : QStringLiteral("« %1 » n'est pas un nombre.").arg(text));
        // Into a Result without a value: the value goes, the outcome stays.
        const Result<> plain = r;
        QCOMPARE(plain.ok(), ok);
        QCOMPARE(plain.kind(), r.kind());
        QCOMPARE(plain.message(), r.message());
    }

    void everyKindTravels_data()
    {
        QTest::addColumn<Failure>("kind");
        QTest::addColumn<Failure>("seen");
        QTest::newRow("conflict") << Failure::Conflict << Failure::Conflict;
        QTest::newRow("key taken") << Failure::KeyTaken << Failure::KeyTaken;
        QTest::newRow("connection lost") << Failure::ConnectionLost << Failure::ConnectionLost;
        QTest::newRow("refused") << Failure::Refused << Failure::Refused;
        QTest::newRow("abandoned") << Failure::Abandoned << Failure::Abandoned;
        QTest::newRow("other") << Failure::Other << Failure::Other;
        // A failure said to be of no kind must not read as a success.
        QTest::newRow("none") << Failure::None << Failure::Other;
    }
    void everyKindTravels()
    {
        QFETCH(Failure, kind);
        QFETCH(Failure, seen);
        // The failure is built directly here, so that a kind which parsed() does not produce can
        // be followed through the same hop as in doubled().
        const auto r = Result<int>::failure(kind, QStringLiteral("Pourquoi."));
        QVERIFY(!r.ok());
        QCOMPARE(r.kind(), seen);
        const Result<QString> up = r.error();
        QVERIFY(!up);
        QCOMPARE(up.kind(), seen);
        QCOMPARE(up.message(), QStringLiteral("Pourquoi."));
    }

    void textForOlderCallers()
    {
        // Success leaves the caller's text alone; a failure writes its sentence there.
        QString text = QStringLiteral("before");
        QVERIFY(Result<>::success().ok(&text));
        QCOMPARE(text, QStringLiteral("before"));
        QVERIFY(!parsed(QStringLiteral("x")).ok(&text));
        QCOMPARE(text, QStringLiteral("« x » n'est pas un nombre."));
        // A null pointer is accepted on both outcomes: the caller then gets the answer without the
        // sentence.
        QVERIFY(!parsed(QStringLiteral("x")).ok(nullptr));
        QVERIFY(parsed(QStringLiteral("7")).ok(nullptr));
    }
};

ORVA_TEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"
