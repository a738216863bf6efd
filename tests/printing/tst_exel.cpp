/*
 * Exports a grid to an xlsx workbook and checks the whole way from the save dialog to the cells of
 * the finished file. One database, data set and grid are set up once and shared; init resets the
 * grid's search, filter and sort and installs fresh scripted dialogs before each test. A test
 * queues its dialog answers first, then runs the export, then compares the recorded dialogs.
 * Workbooks are read back with openpyxl through Python and compared with the data set's own
 * values, and the request to open a file is recorded in a list.
 */
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "PrintingFixture.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_T_EXEL.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace orva;
using orva::test::TestServer;

namespace {

// Loads the workbook twice, because openpyxl gives either the formulas (data_only False) or the
// results stored beside them (True). Each cell becomes value, Python type name and number format.
// The type name is taken before a date is turned into text for JSON, so a real date still reports
// datetime.
const char* kReader = R"(
import json, sys, datetime, openpyxl
def dump(data_only):
    ws = openpyxl.load_workbook(sys.argv[1], data_only=data_only).active
    rows = []
    for row in ws.iter_rows():
        r = []
        for c in row:
            v = c.value
            t = type(v).__name__
            if isinstance(v, datetime.datetime):
                v = v.strftime("%Y-%m-%d %H:%M:%S")
            r.append([v, t, c.number_format])
        rows.append(r)
    return rows
print(json.dumps({"f": dump(False), "v": dump(True),
                  "sheet": openpyxl.load_workbook(sys.argv[1]).active.title}))
)";

// What kReader printed: rows of cells, once with formulas and once with stored results. ok
// separates a workbook that was read from a failed script, which leaves both arrays empty.
struct Sheet {
    QJsonArray formulas, values;
    QString name;
    bool ok = false;
};

Sheet readBack(const QString& path)
{
    QString error;
    const QByteArray out = test::python(QString::fromLatin1(kReader), {path}, &error);
    Sheet s;
    // The script prints JSON whenever it succeeds, so no output means it failed and its error text
    // is the only explanation.
    if (out.isEmpty()) {
        qWarning("%s", qPrintable(error));
        return s;
    }
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    s.formulas = o["f"].toArray();
    s.values = o["v"].toArray();
    s.name = o["sheet"].toString();
    s.ok = true;
    return s;
}

// Gives one cell as value [0], type name [1] and number format [2]. r and c count from 0 while
// formulas in the sheet count from 1, so row 1 here is row 2 in a formula.
QJsonArray cell(const QJsonArray& rows, int r, int c)
{
    return rows[r].toArray()[c].toArray();
}

} // namespace

class TestExel : public QObject {
    Q_OBJECT

    QString path;
    // Members are destroyed in reverse order: the window with its grid goes first, then the data
    // set the grid shows, then the connection the data set uses.
    std::unique_ptr<data::Connection> conn;
    std::unique_ptr<data::DataSet> list;
    std::unique_ptr<QWidget> window;
    // Owned by window as its Qt child.
    DataGrid* grid = nullptr;
    // Owned by Dialogs once installed; usable from init until cleanup only.
    ScriptedDialogs* dialogs = nullptr;
    QStringList opened;

    void runExport(const QString& name = QStringLiteral("VENTE"))
    {
        // The form lives on the stack and goes before its parent window does, so it is destroyed
        // once. The export runs to its end inside the call, dialogs included.
        TF_T_EXEL form(window.get());
        form.sam_ExportGridToXLSX(name, grid);
    }

    // The kinds of the dialogs in the order they appeared, which shows both what was asked and
    // what was not.
    QStringList kinds() const
    {
        QStringList k;
        for (const auto& s : dialogs->shown)
            k << s.kind;
        return k;
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = TestServer::instance().createDatabase(QStringLiteral("exel"), true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        conn = TestServer::instance().connect(path, &error);
        QVERIFY2(conn, qPrintable(error));
        QVERIFY(
            conn->exec("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 1, 'ALPHA')"));
        // The doubled apostrophe is SQL's escape; the stored name is O'Hara.
        QVERIFY(conn->exec(
            "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 2, 'O''Hara')"));
        using test::addOperation;
        // Expected lists below rest on these rows: partner 1 has operations 1, 2 and 6, partner 2
        // has 3, 4 and 5. Amounts left to pay are 600, 250.5, 0, 49.99, 0 and 10.
        QVERIFY(addOperation(*conn, "F", 1, "Facture", "FA-001", {2026, 3, 5}, 1, 1000, 400));
        QVERIFY(addOperation(*conn, "F", 2, "BL", "BL-001", {2026, 3, 6}, 1, 250.5, 0));
        QVERIFY(addOperation(*conn, "F", 3, "Facture", "FA-002", {2026, 3, 7}, 2, 1234567.89,
                             1234567.89));
        QVERIFY(addOperation(*conn, "F", 4, "BL", "BL-002", {2026, 3, 5}, 2, 99.99, 50));
        QVERIFY(addOperation(*conn, "F", 5, "Facture", "FA-003", {2026, 3, 8}, 2, 0, 0));
        QVERIFY(addOperation(*conn, "F", 6, "BL", "BL-003", {2026, 3, 9}, 1, 10, 0));

        list = std::make_unique<data::DataSet>(conn.get());
        list->setSql(test::kOperationList);
        list->setParam("F_C1", "F");
        QVERIFY(list->open().ok(&error));
        window = std::make_unique<QWidget>();
        grid = new DataGrid(window.get());
        grid->setDataSet(list.get(),
                         {"NUM", "NOM", "FACT_BL", "DATEP", "TOTAL_TTC", "REGLER", "REST"},
                         {"N°", "NOM", "FACT/BL", "DATE", "TOTAL TTC", "REGLER", "RESTE"});
        grid->setColumnKind("DATEP", DataGrid::ColumnKind::Date);
        for (const char* f : {"TOTAL_TTC", "REGLER", "REST"})
            grid->setColumnKind(f, DataGrid::ColumnKind::Amount);
        grid->setFooter("NUM", DataGrid::FooterKind::Count);
        grid->setFooter("TOTAL_TTC", DataGrid::FooterKind::Sum);
        grid->setFooter("REST", DataGrid::FooterKind::Sum);
        // Seven fields are bound but six are shown, and only shown columns are exported. RESTE
        // therefore moves up to index 5, column F in the footer's formulas.
        grid->setColumnVisible("REGLER", false);
        // Replaces the opening of a file for the form class as a whole, so every form made by
        // runExport reports here and no program starts.
        TF_T_EXEL::setOpener([this](const QString& p) { opened << p; });
    }

    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        // The pointer is taken before the move, after which d is empty.
        dialogs = d.get();
        Dialogs::install(std::move(d));
        opened.clear();
        // The grid is shared, so a filter, search or sort left by one test would change the rows
        // the next one exports.
        grid->clearColumnFilters();
        grid->setFindText({});
        grid->sortBy({});
    }

    void cleanup() { Dialogs::install(nullptr); }

    void workbookHoldsTheGridAsShown_data()
    {
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("filterField");
        QTest::addColumn<QVariantList>("filterValues");
        QTest::addColumn<QString>("sortField");
        QTest::addColumn<int>("sortOrder");
        QTest::addColumn<QList<int>>("nums");
        QTest::newRow("database order")
            << ""
            << "" << QVariantList{} << "" << 0 << QList<int>{1, 2, 3, 4, 5, 6};
        // Totals from the highest: 1234567.89, 1000, 250.5, 99.99, 10 and 0, which are operations
        // 3, 1, 2, 4, 6 and 5.
        QTest::newRow("sorted by total, descending")
            << ""
            << "" << QVariantList{} << "TOTAL_TTC" << int(Qt::DescendingOrder)
            << QList<int>{3, 1, 2, 4, 6, 5};
        // The search ignores letter case: alpha finds the rows of ALPHA.
        QTest::newRow("search") << "alpha"
                                << "" << QVariantList{} << "" << 0 << QList<int>{1, 2, 6};
        // The BL rows 2, 4 and 6 are dated 6, 5 and 9 March, so by date they come as 4, 2, 6.
        QTest::newRow("filter, sorted by date") << ""
                                                << "FACT_BL" << QVariantList{"BL"} << "DATEP"
                                                << int(Qt::AscendingOrder) << QList<int>{4, 2, 6};
        // Both conditions must hold: of the rows 3, 4 and 5 that the name finds, only 4 is a BL.
        QTest::newRow("search and filter")
            << "o'hara"
            << "FACT_BL" << QVariantList{"BL"} << "" << 0 << QList<int>{4};
        // No row has this kind, so the workbook holds just captions and footer.
        QTest::newRow("nothing shown")
            << ""
            << "FACT_BL" << QVariantList{"Avoir"} << "" << 0 << QList<int>{};
    }
    void workbookHoldsTheGridAsShown()
    {
        QFETCH(QString, find);
        QFETCH(QString, filterField);
        QFETCH(QVariantList, filterValues);
        QFETCH(QString, sortField);
        QFETCH(int, sortOrder);
        QFETCH(QList<int>, nums);
        grid->setFindText(find);
        if (!filterField.isEmpty())
            grid->setColumnFilter(filterField, filterValues);
        if (!sortField.isEmpty())
            grid->sortBy(sortField, Qt::SortOrder(sortOrder));
        QCOMPARE(grid->shownRowCount(), nums.size());

        QTemporaryDir dir;
        const QString file = dir.filePath("ventes.xlsx");
        // The answer has to be queued before the export, which asks for the file while it runs.
        dialogs->fileAnswers << file;
        runExport();
        QCOMPARE(kinds(), (QStringList{"save", "question"}));
        QCOMPARE(dialogs->shown[1].text, "Open file " + file + "?");
        QCOMPARE(dialogs->shown[1].title, QString("Confirm"));
        QVERIFY(opened.isEmpty()); // answered No

        const Sheet s = readBack(file);
        QVERIFY(s.ok);
        QCOMPARE(s.name, QStringLiteral("Feuil1"));
        const int n = int(nums.size());
        QCOMPARE(s.formulas.size(), n + 2); // header, rows, footer
        QStringList captions;
        for (const QJsonValue& c : s.formulas[0].toArray())
            captions << c.toArray()[0].toString();
        QCOMPARE(captions, (QStringList{"N°", "NOM", "FACT/BL", "DATE", "TOTAL TTC", "RESTE"}));

        double ttc = 0, rest = 0;
        for (int r = 0; r < n; ++r) {
            const int row = r + 1;
            QCOMPARE(cell(s.formulas, row, 0)[0].toInt(), nums[r]);
            QCOMPARE(cell(s.formulas, row, 0)[1].toString(), QString("int"));
            // Sorting and filtering change the order, so a shown row is mapped back to its data
            // set row. Sorted by descending total, shown row 0 is operation 3, which is data set
            // row 2.
            const int dsRow = grid->dataSetRow(r);
            QCOMPARE(cell(s.formulas, row, 1)[0].toString(), list->value(dsRow, "NOM").toString());
            // Dates must arrive as real dates, not as text that looks like one; the format checked
            // below makes them display as a date.
            QCOMPARE(cell(s.formulas, row, 3)[1].toString(), QString("datetime"));
            QCOMPARE(cell(s.formulas, row, 3)[0].toString(),
                     list->value(dsRow, "DATEP").toDate().toString("yyyy-MM-dd") + " 00:00:00");
            QVERIFY(cell(s.formulas, row, 3)[2].toString().contains("dd"));
            // A number, whole or not (the reader gives whole amounts back as int).
            QVERIFY(QStringList({"int", "float"}).contains(cell(s.formulas, row, 4)[1].toString()));
            QCOMPARE(cell(s.formulas, row, 4)[0].toDouble(),
                     list->value(dsRow, "TOTAL_TTC").toDouble());
            ttc += list->value(dsRow, "TOTAL_TTC").toDouble();
            rest += list->value(dsRow, "REST").toDouble();
        }
        const int foot = n + 1;
        // Without rows a range would run backwards, as A2:A1, so only the stored values of the
        // footer are compared then.
        if (n > 0) {
            // With six rows the data fills sheet rows 2 to 7, giving =ROWS(A2:A7), and the footer
            // stands in sheet row 8, which is index 7 here.
            QCOMPARE(cell(s.formulas, foot, 0)[0].toString(), QString("=ROWS(A2:A%1)").arg(n + 1));
            QCOMPARE(cell(s.formulas, foot, 4)[0].toString(), QString("=SUM(E2:E%1)").arg(n + 1));
            QCOMPARE(cell(s.formulas, foot, 5)[0].toString(), QString("=SUM(F2:F%1)").arg(n + 1));
        }
        // Readers that do not recalculate see the values the grid's footer shows.
        QCOMPARE(cell(s.values, foot, 0)[0].toInt(), n);
        // Sums of amounts such as 99.99 are not exact in binary, hence a tolerance instead of
        // equality.
        QVERIFY(qAbs(cell(s.values, foot, 4)[0].toDouble() - ttc) < 1e-6);
        QVERIFY(qAbs(cell(s.values, foot, 5)[0].toDouble() - rest) < 1e-6);
        QVERIFY(qAbs(grid->footerValue("TOTAL_TTC").toDouble() - ttc) < 1e-6);
        QVERIFY(cell(s.values, foot, 1)[0].isNull()); // no footer item there
    }

    // Lines above the table (a statement's partner and balances) push it down whole: the
    // footer's formulas still cover exactly the exported rows.
    void headingLinesAboveTheTable()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("releve.xlsx");
        QString error;
        QVERIFY2(
            printing::writeGridXlsx(
                *grid, file, &error,
                {{"Client", "O'Hara"}, {"Au", QDate(2026, 3, 31)}, {"Solde antérieur", 1234.5}}),
            qPrintable(error));
        const Sheet s = readBack(file);
        QVERIFY(s.ok);
        const int n = grid->shownRowCount();
        QCOMPARE(n, 6);
        QCOMPARE(s.formulas.size(), 3 + 1 + 1 + n + 1); // heading, gap, captions, rows, footer
        QCOMPARE(cell(s.formulas, 0, 0)[0].toString(), QString("Client"));
        QCOMPARE(cell(s.formulas, 0, 1)[0].toString(), QString("O'Hara"));
        QCOMPARE(cell(s.formulas, 1, 1)[0].toString(), QString("2026-03-31 00:00:00"));
        QCOMPARE(cell(s.formulas, 1, 1)[1].toString(), QString("datetime"));
        QCOMPARE(cell(s.formulas, 2, 0)[0].toString(), QString("Solde antérieur"));
        QCOMPARE(cell(s.formulas, 2, 1)[0].toDouble(), 1234.5);
        QCOMPARE(cell(s.formulas, 2, 1)[1].toString(), QString("float"));
        // An empty row separates the heading lines from the captions.
        QVERIFY(cell(s.formulas, 3, 0)[0].isNull());
        QCOMPARE(cell(s.formulas, 4, 0)[0].toString(), QString("N°"));
        QCOMPARE(cell(s.formulas, 5, 0)[0].toInt(),
                 list->value(grid->dataSetRow(0), "NUM").toInt());
        // Five rows come before the data, so with six rows the footer is at index 11. Counted from
        // 1, the data fills sheet rows 6 to 11, which is why foot also serves as the last row
        // number in the formulas: =SUM(E6:E11).
        const int foot = 5 + n;
        QCOMPARE(cell(s.formulas, foot, 0)[0].toString(), QString("=ROWS(A6:A%1)").arg(foot));
        QCOMPARE(cell(s.formulas, foot, 4)[0].toString(), QString("=SUM(E6:E%1)").arg(foot));
        QCOMPARE(cell(s.values, foot, 0)[0].toInt(), n);
    }

    // With no file answer queued the save dialog counts as cancelled: the question about opening
    // must not follow. The suggested file name is the given name plus .xlsx.
    void cancelWritesAndAsksNothing()
    {
        QTemporaryDir dir;
        runExport("CLIENT");
        QCOMPARE(kinds(), QStringList{"save"});
        QCOMPARE(dialogs->fileDirs, QStringList{"CLIENT.xlsx"});
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
        QVERIFY(opened.isEmpty());
    }

    void extensionRule_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("other extension") << "/d/stock.csv"
                                         << "/d/stock.xlsx";
        QTest::newRow("no extension") << "/d/stock"
                                      << "/d/stock.xlsx";
        QTest::newRow("already xlsx") << "/d/stock.xlsx"
                                      << "/d/stock.xlsx";
        // Only what follows the last dot is replaced, so the year stays in the name.
        QTest::newRow("last extension only") << "/d/stock.2026.txt"
                                             << "/d/stock.2026.xlsx";
        // A dot in a folder's name is no extension; cutting there would write /d/v1.xlsx.
        QTest::newRow("dot in folder") << "/d/v1.2/stock"
                                       << "/d/v1.2/stock.xlsx";
        // Trailing spaces belong to the chosen name and are not trimmed.
        QTest::newRow("spaces kept") << "/d/Paiement Client   "
                                     << "/d/Paiement Client   .xlsx";
    }
    void extensionRule()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(printing::xlsxPath(chosen), written);
    }

    void chosenCsvWritesXlsxAndOpensOnYes()
    {
        QTemporaryDir dir;
        dialogs->fileAnswers << dir.filePath("stock.csv");
        // With Yes queued the opener must receive the path that was written, not the one that was
        // chosen.
        dialogs->answers << QMessageBox::Yes;
        runExport("VENTE");
        QCOMPARE(dialogs->fileDirs, QStringList{"VENTE.xlsx"});
        QVERIFY(QFile::exists(dir.filePath("stock.xlsx")));
        QVERIFY(!QFile::exists(dir.filePath("stock.csv")));
        QCOMPARE(dialogs->shown.last().text, "Open file " + dir.filePath("stock.xlsx") + "?");
        QCOMPARE(opened, QStringList{dir.filePath("stock.xlsx")});
    }

    void existingFileIsReplacedWithoutQuestion()
    {
        QTemporaryDir dir;
        QFile old(dir.filePath("old.xlsx"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // These bytes are not a workbook, so reading the file back can succeed only if the old
        // contents were replaced entirely.
        old.write("not a workbook");
        old.close();
        dialogs->fileAnswers << old.fileName();
        runExport();
        QCOMPARE(kinds(), (QStringList{"save", "question"})); // only "Open file ...?"
        const Sheet s = readBack(old.fileName());
        QVERIFY(s.ok);
        // Captions, six rows and the footer.
        QCOMPARE(s.formulas.size(), 8);
    }

    void workbookGetsTheModeOfANewFileOfTheUser_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("mode");
        // A new file normally gets 0666 without the bits of the mask: 022 leaves 0644, 002 leaves
        // 0664 and 077 leaves 0600.
        QTest::newRow("umask 022") << 0022 << false << 0644;
        QTest::newRow("umask 002") << 0002 << false << 0664;
        QTest::newRow("umask 077") << 0077 << false << 0600;
        // A file saved over keeps its own mode, as any program's save does.
        QTest::newRow("replaced file keeps 0640") << 0022 << true << 0640;
    }
    void workbookGetsTheModeOfANewFileOfTheUser()
    {
        QFETCH(int, mask);
        QFETCH(bool, existing);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString file = dir.filePath("ventes.xlsx");
        if (existing) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.close();
            // 0640 differs from the 0644 that mask 022 would give a new file, so the expected mode
            // can only come from the old one.
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0640) == 0);
        }
        // The mask belongs to the whole process. It is put back right after the export, before any
        // check can return early and leave it changed for later tests.
        const mode_t before = ::umask(mode_t(mask));
        dialogs->fileAnswers << file;
        runExport();
        ::umask(before);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
        // Keeps the permission bits and drops the file type, which st_mode also holds.
        QCOMPARE(int(st.st_mode & 07777), mode);
        QVERIFY(readBack(file).ok);
        // Nothing is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"ventes.xlsx"});
    }

    void unwritablePlaceShowsTheSystemError_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("missing folder") << "missing/x.xlsx";
        QTest::newRow("name taken by a folder") << "taken.xlsx";
    }
    void unwritablePlaceShowsTheSystemError()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        // The folder takes the name that the second row wants to write to; a file cannot replace
        // it.
        QVERIFY(QDir(dir.path()).mkdir("taken.xlsx"));
        dialogs->fileAnswers << dir.filePath(relative);
        runExport();
        QCOMPARE(kinds(), (QStringList{"save", "error"}));
        QVERIFY(!dialogs->shown[1].text.isEmpty());
        QVERIFY(opened.isEmpty());
        // QDir::Files leaves the folder taken.xlsx out of the listing, so any entry here would be
        // a partly written workbook.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{});
        // A failed export must leave the data set with all its rows.
        QCOMPARE(list->rowCount(), 6);
    }
};

ORVA_TEST_MAIN(TestExel)
#include "tst_exel.moc"
