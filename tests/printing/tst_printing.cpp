/*
 * Prints registers from a real database and checks the pages, the totals and the state the list is
 * left in. A Register holds a list, its unfiltered SQL and a grid, as a window would; print()
 * passes them to the printing code while a catcher collects the pages and closes the preview.
 * Checks read the pages directly or as text extracted from an exported PDF, and verifyRestored
 * confirms that the list has its own SQL and parameters again. The tests share one database, so
 * rows added by one are seen by those declared after it.
 */
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "PrintFilter.h"
#include "PrintingFixture.h"
#include "RegisterPrint.h"
#include "ReportFormat.h"
#include "Templates.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Data1.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace orva;
using orva::test::TestServer;

namespace {

// The quotes, the dashes and the condition would change a statement if the name were pasted into
// its text. Bound as a parameter, it is only a name to compare with.
const QString kHostileName = QStringLiteral("O'Hara -- 1=1' OR '1'='1");
// Too long for one line of its column, so that the name wraps and its row has to grow.
const QString kLongName = QStringLiteral(
    "Societe Nationale des Etablissements de Travaux Publics et de Constructions Metalliques");

// Uses the reports' own formatting, so expected figures follow the same pattern as printed ones.
// It is trimmed because the spaces around a figure in extracted text depend on the layout.
QString amount(double v)
{
    return report::patternAmount(v).trimmed();
}

/// One register: the list, its pristine text and its grid, as the windows hold them.
struct Register {
    // Declared before window, so the grid, a child of window, is destroyed before the list it
    // shows.
    data::DataSet list;
    QString Q;
    QWidget window;
    DataGrid* grid;
    Register(data::Connection* c, const QString& sql, const QString& side) : list(c), Q(sql)
    {
        grid = new DataGrid(&window);
        list.setSql(sql);
        list.setParam(QStringLiteral("F_C1"), side);
        QString error;
        // A constructor has no result for the test to check, so a failed open is reported as a
        // warning.
        if (!list.open().ok(&error))
            qWarning("%s", qPrintable(error));
        grid->setDataSet(&list);
    }
};

} // namespace

class TestPrinting : public QObject {
    Q_OBJECT

    QString path;
    std::unique_ptr<TData1> data1;
    QTemporaryDir tmp;
    ScriptedDialogs* dialogs = nullptr;

    // Valid only after initTestCase has created and connected data1.
    data::Connection& db() { return *data1->C1; }

    /// Prints through the register procedure and returns the pages the preview showed.
    QList<report::PreparedReport> print(Register& reg, report::Report& tmpl)
    {
        // The catcher has to exist before printing starts: the preview is modal, and the call
        // below returns only when something closes it. An empty result means that no preview was
        // shown.
        test::PreviewCatcher catcher;
        printing::printRegister(&reg.window, &reg.list, reg.Q, reg.grid, tmpl);
        return catcher.seen;
    }

    // Exports the pages to a PDF and reads it back as text. The file stays in tmp under the given
    // name, so a test can extract single pages from it afterwards.
    QString asPdfText(const report::PreparedReport& r, const QString& name, int page = 0)
    {
        const QString pdf = tmp.filePath(name + QStringLiteral(".pdf"));
        QString error;
        if (!r.exportPdf(pdf, &error))
            qWarning("%s", qPrintable(error));
        const QByteArray keep = qgetenv("ORVA_KEEP_REPORTS");
        if (!keep.isEmpty()) {
            // QFile::copy does not overwrite, so a copy kept from an earlier run has to go first.
            QFile::remove(QString::fromLocal8Bit(keep) + u'/' + name + QStringLiteral(".pdf"));
            QFile::copy(pdf, QString::fromLocal8Bit(keep) + u'/' + name + QStringLiteral(".pdf"));
        }
        return test::pdfText(pdf, page);
    }

    // Checks that a print left the list as its window needs it: open, with its own SQL and all
    // rows. A failed check returns from this helper only; the test is marked as failed but the
    // caller goes on.
    void verifyRestored(Register& reg, int rows)
    {
        QVERIFY(reg.list.isOpen());
        QCOMPARE(reg.list.sql(), reg.Q);
        // Compares the whole map, so a filter value still bound from the print would show up as an
        // extra entry.
        QCOMPARE(reg.list.params(),
                 (QVariantMap{{QStringLiteral("F_C1"), reg.list.param("F_C1")}}));
        QCOMPARE(reg.list.rowCount(), rows);
        // Back on the first row (or the grid's first shown row, where the grid moves to it).
        QVERIFY2(reg.list.currentRow() == 0 || reg.list.currentRow() == reg.grid->dataSetRow(0),
                 qPrintable(QString::number(reg.list.currentRow())));
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = TestServer::instance().createDatabase(QStringLiteral("printing"), true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        TestServer::instance().useTestSettings();
        data1 = std::make_unique<TData1>();
        QVERIFY2(data1->connectTo(TestServer::instance().server(), path, &error),
                 qPrintable(error));

        QImage logo(120, 60, QImage::Format_RGB32);
        logo.fill(QColor(20, 60, 160));
        QByteArray png;
        // The buffer writes straight into png, which is then bound as the value of LOGO.
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        logo.save(&buf, "PNG");
        QVERIFY2(
            db().exec(QStringLiteral("insert into IDENTITE (ENTREPRISE, LOGO) values (:E, :L)"),
                      {{"E", "SARL ORVA TEST"}, {"L", png}})
                .ok(&error),
            qPrintable(error));
        // The row was inserted past this data set, which has to read again before a report can
        // show it.
        QVERIFY(data1->IDENTITE->refresh().ok(&error));
        QCOMPARE(data1->IDENTITE->rowCount(), 1);

        const QList<std::pair<int, QString>> partners{
            {1, "ALPHA"}, {2, kHostileName}, {3, kLongName}};
        for (const auto& [code, name] : partners) {
            QVERIFY(db().exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) "
                                             "values ('F', :C, :N)"),
                              {{"C", code}, {"N", name}})
                        .ok(&error));
        }
        QVERIFY(db().exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) "
                                         "values ('C', 1, 'CLIENT UN')")));
        using test::addOperation;
        // Totals used below: 1000 + 250.5 + 1234567.89 + 99.99 + 0 + 10 = 1235928.38, settled
        // 1235017.89, left to pay 910.49.
        QVERIFY(addOperation(db(), "F", 1, "Facture", "FA-001", {2026, 3, 5}, 1, 1000, 400));
        QVERIFY(addOperation(db(), "F", 2, "BL", "BL-001", {2026, 3, 6}, 1, 250.5, 0));
        QVERIFY(addOperation(db(), "F", 3, "Facture", "FA-002", {2026, 3, 7}, 2, 1234567.89,
                             1234567.89));
        QVERIFY(addOperation(db(), "F", 4, "BL", "BL-002", {2026, 3, 5}, 2, 99.99, 50));
        QVERIFY(addOperation(db(), "F", 5, "Facture", "FA-003", {2026, 3, 8}, 3, 0, 0));
        QVERIFY(addOperation(db(), "F", 6, "BL", "BL-3'--1=1", {2026, 3, 9}, 3, 10, 0));
    }

    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        Dialogs::install(std::move(d));
    }

    void cleanup() { Dialogs::install(nullptr); }

    void emptySideHasTotalsOfZero()
    {
        // Side C has a partner but no operations yet. twoPageStatement adds some, so this test has
        // to stay declared before it.
        Register reg(&db(), test::kOperationList, "C");
        auto tmpl = printing::R_OPERATION(data1->IDENTITE, &reg.list);
        const auto seen = print(reg, *tmpl);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].pageCount(), 1);
        const QString text = asPdfText(seen[0], "empty");
        QVERIFY(text.contains("SITUATION FACT/BL"));
        QVERIFY(text.contains("ENTREPRISE : SARL ORVA TEST"));
        QVERIFY(!text.contains("TOTAL TTC")); // no column header without rows
        QVERIFY(!text.contains("RESTE"));
        // The three sums print a digit before the point.
        QCOMPARE(text.count(QRegularExpression("(^|\\s)0\\.00(\\s|$)")), 3);
        QVERIFY2(!text.contains(QRegularExpression("(^|\\s)-?\\.\\d\\d(\\s|$)")), qPrintable(text));
        QVERIFY(text.contains("Page 1/1"));
        QVERIFY(dialogs->shown.isEmpty());
        QVERIFY(data1->IDENTITE->isOpen()); // printing never closes the identity
    }

    void statementPrintsEveryOperation()
    {
        Register reg(&db(), test::kOperationList, "F");
        reg.grid->setFindText("ALPHA"); // the search box never narrows a print
        QCOMPARE(reg.grid->shownRowCount(), 2);
        // Leaves the list away from its first row, so that the check of the position after
        // printing means something.
        reg.list.last();
        auto tmpl = printing::R_OPERATION(data1->IDENTITE, &reg.list);
        const auto seen = print(reg, *tmpl);
        QCOMPARE(seen.size(), 1);
        const QString text = asPdfText(seen[0], "R_OPERATION");
        for (const char* s : {"SITUATION FACT/BL", "ENTREPRISE : SARL ORVA TEST", "NOM", "FACT/BL",
                              "DATE", "N° FACT/BL", "TOTAL TTC", "REGLER", "RESTE", "Page 1/1"})
            QVERIFY2(text.contains(QString::fromUtf8(s)), s);
        QVERIFY(text.contains("Imprimer Le : " + QDate::currentDate().toString("dd/MM/yyyy")));
        for (const char* doc : {"FA-001", "BL-001", "FA-002", "BL-002", "FA-003", "BL-3'--1=1"})
            QVERIFY2(text.count(QString::fromLatin1(doc)) == 1, qPrintable(text));
        QVERIFY(text.contains("05/03/2026"));
        QVERIFY(text.contains("1 234 567.89"));
        QVERIFY(text.contains(amount(1235928.38)));
        QVERIFY(text.contains(amount(1235017.89)));
        QVERIFY(text.contains(amount(910.49)));
        // FA-003 is all zeros and prints them as such, with a digit before the point.
        QVERIFY(text.contains(QRegularExpression("FA-003.*\\s0\\.00\\s+0\\.00\\s+0\\.00")));
        QVERIFY(!text.contains(QRegularExpression("(^|\\s)-?\\.\\d\\d(\\s|$)")));
        verifyRestored(reg, 6);
        // The grid keeps its search text in lower case.
        QCOMPARE(reg.grid->findText(), QString("alpha"));
        QCOMPARE(reg.grid->shownRowCount(), 2);

        // The long partner name wraps and its whole row grows with it.
        const report::PreparedPage& page = seen[0].pages[0];
        const report::PreparedItem* name = nullptr;
        // The report puts one space before the partner's name, and the item is found by that exact
        // text. The pointer refers into seen, which outlives it here.
        for (const auto& it : page.items)
            if (it.text == u' ' + kLongName)
                name = &it;
        QVERIFY(name);
        QVERIFY(name->rect.height() > 6.5);
        int sameRow = 0;
        // Counts the text items that start at the same height on the page and are as tall as the
        // name. The name counts itself, so seven means that all seven columns of the row grew
        // together.
        for (const auto& it : page.items)
            if (it.kind == report::PreparedItem::Text &&
                qFuzzyCompare(it.rect.top(), name->rect.top()))
                sameRow += qFuzzyCompare(it.rect.height(), name->rect.height());
        QCOMPARE(sameRow, 7);
    }

    void filterNarrowsThePrint_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QStringList>("printed");
        // Expected sums in the order total, settled, left to pay.
        QTest::addColumn<QList<double>>("totals");
        const QStringList all{"FA-001", "BL-001", "FA-002", "BL-002", "FA-003", "BL-3'--1=1"};
        // The three BL rows: 250.5 + 99.99 + 10 = 360.49, of which 50 is settled and 310.49 left.
        QTest::newRow("delivery notes")
            << "FACT_BL" << QVariantList{"BL"} << QStringList{"BL-001", "BL-002", "BL-3'--1=1"}
            << QList<double>{360.49, 50, 310.49};
        QTest::newRow("both kinds") << "FACT_BL" << QVariantList{"Facture", "BL"} << all
                                    << QList<double>{1235928.38, 1235017.89, 910.49};
        QTest::newRow("partner name")
            << "NOM" << QVariantList{"ALPHA"} << QStringList{"FA-001", "BL-001"}
            << QList<double>{1250.5, 400, 850.5};
        // FA-002 and BL-002 belong to this partner: 1234567.89 + 99.99 = 1234667.88.
        QTest::newRow("hostile partner name")
            << "NOM" << QVariantList{kHostileName} << QStringList{"FA-002", "BL-002"}
            << QList<double>{1234667.88, 1234617.89, 49.99};
        QTest::newRow("hostile number matched literally")
            << "N_FACTURE_BL" << QVariantList{"BL-3'--1=1"} << QStringList{"BL-3'--1=1"}
            << QList<double>{10, 0, 10};
        // Each value is compared as plain text and equals no number. Had it become part of the
        // statement, every row would print.
        QTest::newRow("injection matches nothing")
            << "N_FACTURE_BL" << QVariantList{"x' OR '1'='1", "' or 1=1 --"} << QStringList{}
            << QList<double>{0, 0, 0};
        // Two operations share this date: 1000 + 99.99 = 1099.99, of which 400 + 50 is settled.
        QTest::newRow("date") << "DATEP" << QVariantList{QDate(2026, 3, 5)}
                              << QStringList{"FA-001", "BL-002"}
                              << QList<double>{1099.99, 450, 649.99};
        // 250.5 and 0 are exact in binary, so an equality test on the amount finds them.
        QTest::newRow("amount") << "TOTAL_TTC" << QVariantList{250.5, 0.0}
                                << QStringList{"BL-001", "FA-003"}
                                << QList<double>{250.5, 0, 250.5};
    }
    void filterNarrowsThePrint()
    {
        QFETCH(QString, field);
        QFETCH(QVariantList, values);
        QFETCH(QStringList, printed);
        QFETCH(QList<double>, totals);
        Register reg(&db(), test::kOperationList, "F");
        reg.grid->setColumnFilter(field, values);
        QCOMPARE(reg.grid->columnFilters().size(), 1);
        auto tmpl = printing::R_OPERATION(data1->IDENTITE, &reg.list);
        const auto seen = print(reg, *tmpl);
        QVERIFY2(dialogs->shown.isEmpty(), qPrintable(dialogs->texts().join('|')));
        QCOMPARE(seen.size(), 1);
        const QString text = asPdfText(seen[0], QTest::currentDataTag());
        // Goes through every document of side F, so a row that should have been filtered out is
        // noticed as well as one that is lacking.
        for (const char* doc : {"FA-001", "BL-001", "FA-002", "BL-002", "FA-003", "BL-3'--1=1"})
            QCOMPARE(text.count(QString::fromLatin1(doc)),
                     printed.contains(QLatin1String(doc)) ? 1 : 0);
        QCOMPARE(text.contains("TOTAL TTC"), !printed.isEmpty());
        for (double t : totals)
            QVERIFY2(text.contains(amount(t)), qPrintable(amount(t)));
        verifyRestored(reg, 6);
        QCOMPARE(reg.grid->columnFilters().size(), 1); // the grid keeps its filter
    }

    // Values within one filter are alternatives, while the two filters must both hold. That leaves
    // BL-001 and BL-002, 250.5 + 99.99 = 350.49; BL-3'--1=1 drops out because its partner is not
    // listed.
    void twoFiltersTogether()
    {
        Register reg(&db(), test::kOperationList, "F");
        reg.grid->setColumnFilter("FACT_BL", {"BL"});
        reg.grid->setColumnFilter("NOM", {"ALPHA", kHostileName});
        auto tmpl = printing::R_OPERATION(data1->IDENTITE, &reg.list);
        const auto seen = print(reg, *tmpl);
        QCOMPARE(seen.size(), 1);
        const QString text = asPdfText(seen[0], "two");
        QVERIFY(text.contains("BL-001") && text.contains("BL-002"));
        QVERIFY(!text.contains("FA-00") && !text.contains("BL-3"));
        QVERIFY(text.contains(amount(350.49)));
    }

    void refusedFilterLeavesTheListUsable()
    {
        // A computed column the database cannot filter by name: it refuses the statement.
        const QString sql = test::kOperationList;
        // Adds a constant column at the end of the select list, just before its from clause.
        // RDB$DATABASE is Firebird's table with a single row.
        const QString withAlias = QString(sql).replace(
            "from Operation", ",(select 1 from RDB$DATABASE) AS EXTRA\nfrom Operation");
        Register reg(&db(), withAlias, "F");
        reg.grid->setColumnFilter("EXTRA", {1});
        auto tmpl = printing::R_OPERATION(data1->IDENTITE, &reg.list);
        const auto seen = print(reg, *tmpl);
        // The filtered statement is refused before there is anything to show: no preview, one
        // error naming the column.
        QCOMPARE(seen.size(), 0);
        QCOMPARE(dialogs->shown.size(), 1);
        QCOMPARE(dialogs->shown[0].kind, QString("error"));
        QVERIFY(dialogs->shown[0].text.contains("EXTRA", Qt::CaseInsensitive));
        verifyRestored(reg, 6);
        // And the next print works.
        reg.grid->clearColumnFilters();
        // Uses the same list and template again, which shows that the refused print left neither
        // unusable.
        QCOMPARE(print(reg, *tmpl).size(), 1);
    }

    void filterConditionBindsEveryValue()
    {
        data::DataSet list(&db());
        list.setSql(test::kOperationList);
        list.setParam("F_C1", "F");
        QVERIFY(list.open());
        // Covers three cases at once: a null value turns into IS NULL and needs no parameter, a
        // field the list does not have is dropped, and the remaining values are bound. That leaves
        // two parameters, the partner's name and BL.
        const printing::PrintFilter f = printing::buildPrintFilter(
            {{"NOM", {kHostileName, QVariant()}}, {"FACT_BL", {"BL"}}, {"NO_SUCH", {"x"}}},
            list.fields());
        QVERIFY(!f.condition.contains(kHostileName));
        QVERIFY(!f.condition.contains("'BL'"));
        // An operation stores its partner's code, not the name, so a filter on NOM goes through a
        // sub-select.
        QVERIFY(f.condition.contains(printing::kNomSubSelect));
        QVERIFY(!f.condition.contains("NO_SUCH"));
        QCOMPARE(f.params.size(), 2);
        QVERIFY(f.params.values().contains(kHostileName));
        QVERIFY(f.condition.contains("IS NULL"));
    }

    void operationsPrintReadsTheIdentityItself()
    {
        // The operations register has no identity set of its own: it is read for the print.
        Register reg(&db(), test::kOperationList, "F");
        // printOperations builds its own report, so the catcher is used directly instead of
        // through print().
        test::PreviewCatcher catcher;
        printing::printOperations(&reg.window, &reg.list, reg.Q, reg.grid);
        QCOMPARE(catcher.seen.size(), 1);
        QVERIFY(catcher.seen[0].pageText(0).contains("ENTREPRISE : SARL ORVA TEST"));
        QVERIFY(catcher.seen[0].pageText(0).contains("FA-001"));
        verifyRestored(reg, 6);
    }

    void rowBeingTypedIsStoredBeforePrinting()
    {
        Register reg(&db(), test::kOperationList, "F");
        // The list needs a table and its key fields to store a new row.
        reg.list.setUpdateTable("OPERATION");
        reg.list.setKeyFields({"F_C", "NUM"});
        // The row is deliberately left unposted: printing has to store it, since reading the list
        // again would otherwise lose what was typed.
        QVERIFY(reg.list.append());
        QVERIFY(reg.list.setValue("F_C", "F"));
        QVERIFY(reg.list.setValue("NUM", 99));
        QVERIFY(reg.list.setValue("N_FACTURE_BL", "TYPED-99"));
        QVERIFY(reg.list.setValue("TOTAL_TTC", 5.0));
        auto tmpl = printing::R_OPERATION(data1->IDENTITE, &reg.list);
        const auto seen = print(reg, *tmpl);
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].pageText(0).contains("TYPED-99"));
        // Asks the database itself, so a row that exists only in the data set does not count.
        QCOMPARE(db().scalar("select count(*) from OPERATION where NUM = 99")->toInt(), 1);
        // Side F has its six operations again for the tests that follow.
        QVERIFY(db().exec("delete from OPERATION where NUM = 99"));
    }

    void twoPageStatement()
    {
        // Numbers are padded to three digits, CF-001 to CF-025, so none is part of another and
        // each can be counted in the text. These rows stay in the database.
        for (int i = 1; i <= 25; ++i)
            QVERIFY(test::addOperation(db(), "C", i, i % 2 ? "Facture" : "BL",
                                       QString("CF-%1").arg(i, 3, 10, QChar('0')),
                                       QDate(2026, 1, 1).addDays(i), 1, 100 * i, 10 * i));
        Register reg(&db(), test::kOperationList, "C");
        auto tmpl = printing::R_OPERATION(data1->IDENTITE, &reg.list);
        const auto seen = print(reg, *tmpl);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].pageCount(), 2);
        // Called for the file it leaves in tmp; the pages are then extracted one at a time.
        asPdfText(seen[0], "two-pages");
        const QString pdf = tmp.filePath("two-pages.pdf");
        const QString p1 = test::pdfText(pdf, 1), p2 = test::pdfText(pdf, 2);
        QVERIFY(p1.contains("Page 1/2"));
        QVERIFY(p2.contains("Page 2/2"));
        QVERIFY(p1.contains("SITUATION FACT/BL") && !p2.contains("SITUATION FACT/BL"));
        QVERIFY(p1.contains("TOTAL TTC") && !p2.contains("TOTAL TTC"));
        QVERIFY(p1.contains("CF-001") && p2.contains("CF-025"));
        // Counted over both pages together: a row repeated or lost at the page break would change
        // the sum.
        int rows = 0;
        for (int i = 1; i <= 25; ++i)
            rows += (p1 + p2).count(QString("CF-%1").arg(i, 3, 10, QChar('0')));
        QCOMPARE(rows, 25);
        // The numbers 1 to 25 add up to 325, so the totals are 100 * 325 = 32500, 10 * 325 = 3250
        // and the difference, 29250. They stand at the end, on the second page.
        QVERIFY(p2.contains(amount(32500)) && p2.contains(amount(3250)) &&
                p2.contains(amount(29250)));
    }

    void paymentListsItsLines()
    {
        QString error;
        const auto pay = [&](int num, int code, double amount, const QString& cheque) {
            return db()
                .exec("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, "
                      "MONTANT_PAIEMENT, N_CHEQUE_RECU, COMPTE, VALIDE) values ('F', :N, :C, "
                      "'2026-04-01', :M, :Q, 'BNA', 1)",
                      {{"N", num}, {"C", code}, {"M", amount}, {"Q", cheque}})
                .ok(&error);
        };
        // REST is computed by the database from the two bound values: 777.77 with 100 settled
        // leaves 677.77.
        const auto line = [&](int num, int op, double net, double regler) {
            return db()
                .exec("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
                      "NET_A_PAYER_REST, REGLER, REST) values ('F', :N, :O, '2026-03-05', "
                      ":NET, :R, :NET - :R)",
                      {{"N", num}, {"O", op}, {"NET", net}, {"R", regler}})
                .ok(&error);
        };
        // The payment of 1650.5 differs from what its lines settle, 600 + 250.5 + 49.99 = 900.49,
        // so a total that added lines could not pass for the sum of payments.
        QVERIFY2(pay(1, 1, 1650.5, "CH-778"), qPrintable(error));
        QVERIFY2(line(1, 1, 600, 600), qPrintable(error));
        QVERIFY2(line(1, 2, 250.5, 250.5), qPrintable(error));
        QVERIFY2(line(1, 4, 49.99, 49.99), qPrintable(error));
        QVERIFY2(pay(2, 2, 100, "CH-900"), qPrintable(error));
        QVERIFY2(line(2, 3, 777.77, 100), qPrintable(error));

        Register reg(&db(), test::kPaymentList, "F");
        data::DataSet lines(&db());
        lines.setSql(test::kPaymentLines);
        // Ties the lines to the current payment through both key fields, so as the print moves
        // through the list, the lines follow each payment.
        lines.setMaster(&reg.list, {"F_C", "NUM_PAIEMENT"}, {"F_C", "NUM_PAIEMENT"});
        QVERIFY(lines.open().ok(&error));
        auto tmpl = printing::R_LISTE_PAIEMENT(&reg.list, data1->IDENTITE, &lines);
        const auto seen = print(reg, *tmpl);
        QCOMPARE(seen.size(), 1);
        const QString text = asPdfText(seen[0], "R_LISTE_PAIEMENT");
        for (const char* s : {"LISTE DES PAIEMENTS", "DATE", "NOM", "COMPTE", "N° CHEQUE",
                              "MONTANT", "CH-778", "CH-900", "Page 1/1"})
            QVERIFY2(text.contains(QString::fromUtf8(s)), s);
        QVERIFY(text.contains("Imprimer Le : " + QDate::currentDate().toString("dd/MM/yyyy")));
        // The sum counts payments only (1 650.50 + 100.00), not their lines.
        QVERIFY(text.contains(amount(1750.5)));

        // Order on the page: each payment row, then at once its own lines.
        QList<report::PreparedItem> items = seen[0].pages[0].items;
        // Sorts by height on the page. A stable sort keeps items of the same row in the order they
        // were drawn.
        std::stable_sort(items.begin(), items.end(),
                         [](const auto& a, const auto& b) { return a.rect.top() < b.rect.top(); });
        QStringList order;
        // In this report the partner names and document numbers start with two spaces, which picks
        // out one text per row.
        for (const auto& it : items)
            if (it.text.startsWith("  "))
                order << it.text.trimmed();
        QCOMPARE(order,
                 (QStringList{"ALPHA", "FA-001", "BL-001", "BL-002", kHostileName, "FA-002"}));
        // A line row shows its date, the remainder when added and what it settled.
        QVERIFY(text.contains("777.77") && text.contains("49.99"));
        verifyRestored(reg, 2);
        // The lines depend on the list's position, so the key of payment 1 shows that the list
        // went back to its first row and took them along.
        QCOMPARE(lines.param("NUM_PAIEMENT").toInt(), 1); // lines follow the first payment again
    }
};

ORVA_TEST_MAIN(TestPrinting)
#include "tst_printing.moc"
