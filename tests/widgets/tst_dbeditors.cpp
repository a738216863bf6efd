#include "Connection.h"
#include "DataSet.h"
#include "DbEditors.h"
#include "TestServer.h"

#include <QLineEdit>
#include <QTest>

using namespace orva;
using namespace orva::data;
using orva::test::TestServer;

class TestDbEditors : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> c;
    QString path;
    std::unique_ptr<DataSet> ops;
    std::unique_ptr<DataSet> partners;
    std::unique_ptr<QWidget> window;

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = TestServer::instance().createDatabase(QStringLiteral("dbeditors"), true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        c = TestServer::instance().connect(path, &error);
        QVERIFY2(c, qPrintable(error));
        c->exec(QStringLiteral("Alter TABLE OPERATION  ADD REMISE DOUBLE PRECISION"));
        for (const auto& [code, nom] : QList<QPair<int, QString>>{
                 {1, "ATLAS"}, {2, "BENALI"}, {3, "BENAMAR"}, {4, ""}})
            QVERIFY(c->exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) "
                                           "values ('F', :C, :N)"),
                            {{"C", code}, {"N", nom}}));
        QVERIFY(c->exec(QStringLiteral("insert into OPERATION (F_C, NUM, CODE, N_FACTURE_BL, "
                                       "TOTAL_HT, DATEP, MOD_REG) values ('F', 1, 2, 'x-1', 12.5, "
                                       "'2026-04-03', 'Cheque')")));
    }

    void init()
    {
        ops = std::make_unique<DataSet>(c.get());
        ops->setSql(QStringLiteral("select * from OPERATION where F_C='F'"));
        ops->setUpdateTable(QStringLiteral("OPERATION"));
        ops->setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});
        QVERIFY(ops->open());
        partners = std::make_unique<DataSet>(c.get());
        partners->setSql(QStringLiteral("select CODE, NOM from FOURNISSEUR_CLIENT where F_C='F' order by CODE"));
        QVERIFY(partners->open());
        window = std::make_unique<QWidget>();
    }

    void cleanup()
    {
        window.reset();
        ops.reset();
        partners.reset();
    }

    void textEditCapitalsAndEditState()
    {
        auto* e = new DbLineEdit(window.get());
        e->bind(ops.get(), QStringLiteral("N_FACTURE_BL"));
        QCOMPARE(e->text(), QStringLiteral("x-1"));
        QCOMPARE(ops->state(), DataSet::State::Browse);
        e->setUpperCase(true);
        window->show();
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, QStringLiteral("ab-9"));
        QCOMPARE(e->text(), QStringLiteral("AB-9"));
        QCOMPARE(ops->state(), DataSet::State::Edit);
        QCOMPARE(ops->value(QStringLiteral("N_FACTURE_BL")).toString(), QStringLiteral("AB-9"));
        ops->cancel();
        QCOMPARE(e->text(), QStringLiteral("x-1")); // the editor follows the cancel
    }

    void amountEdit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shownAfter");
        QTest::newRow("plain") << "1234.5" << QVariant(1234.5) << "1 234.50";
        QTest::newRow("comma and blanks") << "1 000,25" << QVariant(1000.25) << "1 000.25";
        QTest::newRow("negative") << "-50" << QVariant(-50.0) << "-50.00";
        QTest::newRow("emptied") << "" << QVariant() << "";
        QTest::newRow("not a number is kept, not stored") << "12a" << QVariant(12.0) << "12a";
    }
    void amountEdit()
    {
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        QFETCH(QString, shownAfter);
        auto* e = new DbAmountEdit(window.get());
        auto* other = new QLineEdit(window.get());
        other->move(0, 40);
        e->bind(ops.get(), QStringLiteral("TOTAL_HT"));
        QCOMPARE(e->text(), QStringLiteral("12.50"));
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, typed);
        other->setFocus();
        const QVariant v = ops->value(QStringLiteral("TOTAL_HT"));
        QCOMPARE(v.isNull(), stored.isNull());
        if (!stored.isNull())
            QCOMPARE(v.toDouble(), stored.toDouble());
        QCOMPARE(e->text(), shownAfter);
        QCOMPARE(e->isBlank(), typed.isEmpty());
        ops->cancel();
    }

    void dateEditEmptyAndChosen()
    {
        auto* d = new DbDateEdit(window.get());
        d->bind(ops.get(), QStringLiteral("DATEP"));
        QCOMPARE(d->value(), QDate(2026, 4, 3));
        QVERIFY(d->calendarPopup());
        d->setDate(QDate(2026, 5, 1));
        QCOMPARE(ops->value(QStringLiteral("DATEP")).toDate(), QDate(2026, 5, 1));
        d->setDate(d->minimumDate());
        QVERIFY(d->isBlank());
        QVERIFY(ops->value(QStringLiteral("DATEP")).isNull());
        ops->cancel();
        QVERIFY(ops->append());
        QVERIFY(d->isBlank()); // a new row has no date
        ops->cancel();
    }

    void lookupShowsNamesStoresCodes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("exact, other case") << "atlas" << QVariant(1) << "ATLAS";
        QTest::newRow("start of a name") << "benam" << QVariant(3) << "BENAMAR";
        QTest::newRow("first of several") << "ben" << QVariant(2) << "BENALI";
        QTest::newRow("unknown puts the choice back") << "zz" << QVariant(2) << "BENALI";
    }
    void lookupShowsNamesStoresCodes()
    {
        QFETCH(QString, typed);
        QFETCH(QVariant, code);
        QFETCH(QString, shown);
        auto* l = new DbLookupCombo(window.get());
        l->setListSource(partners.get(), QStringLiteral("CODE"), QStringLiteral("NOM"));
        l->bind(ops.get(), QStringLiteral("CODE"));
        QCOMPARE(l->count(), 4);
        QCOMPARE(l->currentText(), QStringLiteral("BENALI")); // the row's code 2
        window->show();
        l->setFocus();
        l->lineEdit()->selectAll();
        QTest::keyClicks(l->lineEdit(), typed);
        emit l->lineEdit()->editingFinished();
        QCOMPARE(ops->value(QStringLiteral("CODE")).toInt(), code.toInt());
        QCOMPARE(l->currentText(), shown);
        ops->cancel();
        QCOMPARE(l->currentText(), QStringLiteral("BENALI"));
        // A partner with an empty name can be chosen and shows no text.
        QVERIFY(l->chooseKey(4));
        QCOMPARE(ops->value(QStringLiteral("CODE")).toInt(), 4);
        QCOMPARE(l->currentText(), QString());
        ops->cancel();
    }

    void choiceComboLimitedToItsList()
    {
        auto* m = new DbChoiceCombo(window.get());
        m->setChoices({QStringLiteral("Espece"), QStringLiteral("Cheque"), QStringLiteral("Virement")});
        m->bind(ops.get(), QStringLiteral("MOD_REG"));
        QVERIFY(!m->isEditable());
        QCOMPARE(m->currentText(), QStringLiteral("Cheque"));
        QCOMPARE(ops->state(), DataSet::State::Browse);
        m->setCurrentIndex(2);
        QCOMPARE(ops->value(QStringLiteral("MOD_REG")).toString(), QStringLiteral("Virement"));
        QCOMPARE(ops->state(), DataSet::State::Edit);
        ops->cancel();
        QCOMPARE(m->currentText(), QStringLiteral("Cheque"));
    }

    void memoFollowsRows()
    {
        auto* memo = new DbMemo(window.get());
        memo->bind(ops.get(), QStringLiteral("OBSERVATION"));
        QCOMPARE(memo->toPlainText(), QString());
        memo->setPlainText(QStringLiteral("ligne 1\nligne 2"));
        QCOMPARE(ops->value(QStringLiteral("OBSERVATION")).toString(), QStringLiteral("ligne 1\nligne 2"));
        QVERIFY(ops->post());
        QCOMPARE(c->scalar(QStringLiteral("select OBSERVATION from OPERATION where NUM=1")).toString(),
                 QStringLiteral("ligne 1\nligne 2"));
    }
};

QTEST_MAIN(TestDbEditors)
#include "tst_dbeditors.moc"
