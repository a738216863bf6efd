/*
 * Checks a data grid against a real test database: its find box, column filters, sorting, footers,
 * header popup, selection and behaviour when the data changes under it. Before a test runs, the
 * table is emptied and refilled with six fixed rows, and a new data set and grid are built on
 * them, so one test's edits do not reach the next. Tests then edit through the data set, the mouse
 * or plain SQL, and read the outcome back through the grid by shown row and field name. The
 * expected rows and sums are worked out from those six rows, so changing one means recomputing
 * them.
 */
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "DataSetModel.h"
#include "GridFilterModel.h"
#include "ModalScript.h"
#include "TestMain.h"
#include "TestServer.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace orva;
using namespace orva::data;
using orva::test::ModalScript;
using orva::test::TestServer;

namespace {

// The order here is the column order of the grid's model, and tests rely on positions as well as
// names: TOTAL_TTC is section 3 in footerFollowsColumns, and the first five entries are the
// visible columns. OBSERVATION is last because makeGrid hides it.
const QStringList kFields = {QStringLiteral("N_FACTURE_BL"), QStringLiteral("FACT_BL"),
                             QStringLiteral("DATEP"),        QStringLiteral("TOTAL_TTC"),
                             QStringLiteral("SELECT1"),      QStringLiteral("OBSERVATION")};
// Paired with kFields by position, so a field added to one list needs its caption at the same
// place in the other.
const QStringList kCaptions = {QStringLiteral("NUMERO"), QStringLiteral("FACT/BL"),
                               QStringLiteral("DATE"),   QStringLiteral("TOTAL TTC"),
                               QStringLiteral("SELECT"), QStringLiteral("OBS")};

// One line of test data. The texts are plain C strings, turned into QString when init inserts
// them.
struct Row {
    // Part of the key. The data set is ordered by it and the values run from 1 without gaps, so a
    // freshly opened set has NUM n at row n - 1: row 2 is NUM 3.
    int num;
    const char* number;
    const char* kind;
    QDate date;
    QVariant ttc; // null: empty amount
    // 0 or 1, shown in the grid as a tick box.
    int select1;
    // Goes into the hidden column. "hidden-only" occurs nowhere else, so finding it would prove
    // that the find looks into hidden cells.
    const char* obs;
};

// Six operations; TOTAL_TTC of NUM 5 is empty so sums must skip it.
const Row kRows[] = {
    {1, "F-100", "Facture", QDate(2026, 1, 5), 1234.5, 0, "urgent"},
    {2, "bl-7", "BL", QDate(2026, 2, 1), 100.25, 1, ""},
    {3, "F-101", "Facture", QDate(2026, 1, 20), -50.0, 0, "avoir"},
    {4, "X9", "BL", QDate(2025, 12, 31), 0.0, 1, "Urgent livraison"},
    {5, "F-102", "Facture", QDate(2026, 3, 3), QVariant(), 0, "sans montant"},
    {6, "Z-1", "Facture", QDate(2026, 1, 5), 9000.0, 0, "hidden-only"},
};

} // namespace

// The connection and its database last for the whole run, while the data set and the grid are made
// anew for each test. Members are destroyed in reverse order of declaration, so the grid goes
// before the data set it points to, and the data set before its connection. Keep that order when
// adding members.
class TestDataGrid : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> c1;
    // Kept after the set-up so that liveRefreshKeepsTheUsersView can open a second connection to
    // the same database.
    QString path;
    std::unique_ptr<DataSet> ds;
    std::unique_ptr<DataGrid> grid;

private slots:
    // Qt Test calls this once, before the first test. A failure here stops the whole run, which is
    // right since nothing below works without the database.
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = TestServer::instance().createDatabase(QStringLiteral("datagrid"), true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        c1 = TestServer::instance().connect(path, &error);
        QVERIFY2(c1, qPrintable(error));
    }

    // Qt Test calls this before each test function, and again for each row of a data-driven one.
    // It rebuilds the rows, the data set and the grid from nothing, in that order, since each is
    // built on the one before.
    void init()
    {
        orva::test::failOnWarnings();
        QString error;
        // The connection is shared, and find() closes it on purpose, so it may have to be opened
        // again here before the table can be refilled.
        QVERIFY(c1->isOpen() || c1->open().ok(&error));
        QVERIFY2(c1->exec(QStringLiteral("delete from OPERATION")).ok(&error), qPrintable(error));
        for (const Row& r : kRows) {
            // An empty amount is bound as a null QVariant that still has the type double, the same
            // form the "empty amount" filter row uses to ask for it.
            QVERIFY2(c1->exec(QStringLiteral("insert into OPERATION (F_C, NUM, N_FACTURE_BL, "
                                             "FACT_BL, DATEP, TOTAL_TTC, SELECT1, OBSERVATION) "
                                             "values ('F', :N, :B, :K, :D, :T, :S, :O)"),
                              {{QStringLiteral("N"), r.num},
                               {QStringLiteral("B"), QString::fromUtf8(r.number)},
                               {QStringLiteral("K"), QString::fromUtf8(r.kind)},
                               {QStringLiteral("D"), r.date},
                               {QStringLiteral("T"),
                                r.ttc.isNull() ? QVariant(QMetaType(QMetaType::Double)) : r.ttc},
                               {QStringLiteral("S"), r.select1},
                               {QStringLiteral("O"), QString::fromUtf8(r.obs)}})
                         .ok(&error),
                     qPrintable(error));
        }
        ds = std::make_unique<DataSet>(c1.get());
        // The order by NUM fixes the set's own order, which tests expect back when no sort is
        // active and which decides ties between equal sorted values.
        ds->setSql(QStringLiteral("select A.* from OPERATION A where A.F_C=:F_C1 order by A.NUM"));
        ds->setParam(QStringLiteral("F_C1"), QStringLiteral("F"));
        ds->setUpdateTable(QStringLiteral("OPERATION"));
        // F_C and NUM together identify a row. The tests that post or remove a row need the table
        // and key set here, and refreshKeepsSelection expects the current row to be found again by
        // its key.
        ds->setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});
        QVERIFY2(ds->open().ok(&error), qPrintable(error));
        grid = makeGrid();
        grid->resize(900, 400);
    }

    // Separate from init because findFollowsTyping needs further grids on the same data set, set
    // up exactly like the main one, to compare against.
    std::unique_ptr<DataGrid> makeGrid()
    {
        auto g = std::make_unique<DataGrid>();
        g->setDataSet(ds.get(), kFields, kCaptions);
        g->setColumnKind(QStringLiteral("TOTAL_TTC"), DataGrid::ColumnKind::Amount);
        g->setColumnKind(QStringLiteral("DATEP"), DataGrid::ColumnKind::Date);
        g->setColumnKind(QStringLiteral("SELECT1"), DataGrid::ColumnKind::CheckBox);
        g->setFooter(QStringLiteral("N_FACTURE_BL"), DataGrid::FooterKind::Count);
        g->setFooter(QStringLiteral("TOTAL_TTC"), DataGrid::FooterKind::Sum);
        // Hidden but still part of the model: the find must skip this column, whereas a column
        // filter on it must work.
        g->setColumnVisible(QStringLiteral("OBSERVATION"), false);
        return g;
    }

    // The grid holds a plain pointer to the data set, so it has to be destroyed first.
    void cleanup()
    {
        grid.reset();
        ds.reset();
    }

    // The two models under the grid keep Qt's model contract through opening, editing,
    // appending, cancelling, refreshing, deleting, finding, filtering and sorting.
    void modelContract()
    {
        // The testers listen to the model's signals and check it after each change. In QtTest mode
        // a broken rule is reported as a failure of this test. Both must exist before the first
        // change below, or that change would go unchecked.
        auto t1 = std::make_unique<QAbstractItemModelTester>(
            grid->sourceModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto t2 = std::make_unique<QAbstractItemModelTester>(
            grid->viewModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QString error;
        QVERIFY(ds->setCurrentRow(1));
        QVERIFY(ds->setValue(QStringLiteral("N_FACTURE_BL"), QStringLiteral("BL-8")));
        QVERIFY2(ds->post().ok(&error), qPrintable(error));
        // A row that is appended and then cancelled makes the models insert a row and take it away
        // again without anything reaching the table.
        QVERIFY(ds->append());
        QVERIFY(ds->setValue(QStringLiteral("F_C"), QStringLiteral("F")));
        QVERIFY(ds->setValue(QStringLiteral("NUM"), 7));
        ds->cancel();
        // From here the same kinds of change run with a find, a filter and a sort all active, so
        // rows of the source no longer sit at the same positions in the view and the mapping
        // between them is exercised.
        grid->setFindText(QStringLiteral("f-10"));
        grid->setColumnFilter(QStringLiteral("FACT_BL"), {QStringLiteral("Facture")});
        grid->sortBy(QStringLiteral("TOTAL_TTC"), Qt::DescendingOrder);
        QVERIFY2(ds->refresh().ok(&error), qPrintable(error));
        QVERIFY(ds->append());
        QVERIFY(ds->setValue(QStringLiteral("F_C"), QStringLiteral("F")));
        QVERIFY(ds->setValue(QStringLiteral("NUM"), 8));
        QVERIFY(ds->setValue(QStringLiteral("N_FACTURE_BL"), QStringLiteral("F-108")));
        QVERIFY(ds->setValue(QStringLiteral("FACT_BL"), QStringLiteral("Facture")));
        QVERIFY2(ds->post().ok(&error), qPrintable(error));
        QVERIFY(ds->locate(QStringLiteral("NUM"), 3));
        QVERIFY2(ds->remove().ok(&error), qPrintable(error));
        grid->setFindText({});
        grid->clearColumnFilters();
        grid->sortBy({});
        // Closing and reopening takes the models through an empty state and back, with the find,
        // filter and sort already cleared.
        ds->close();
        QVERIFY2(ds->open().ok(&error), qPrintable(error));
        // Six rows again: NUM 7 was cancelled, NUM 8 was added and NUM 3 was removed, so 6 + 1 - 1
        // = 6.
        QCOMPARE(grid->shownRowCount(), 6);
    }

    // The find compares text as the grid displays it, without regard to case, one visible cell at
    // a time. So 1234.5 is found as "1 234.50", a date as "05/01/2026", and "F-100Facture" finds
    // nothing although the two cells stand side by side.
    void find_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("empty shows all")
            << QString() << QStringList{"F-100", "bl-7", "F-101", "X9", "F-102", "Z-1"};
        QTest::newRow("ignores case") << "BL-" << QStringList{"bl-7"};
        // "bl" matches NUM 2 in both its number and its kind, and X9 only through its kind "BL".
        QTest::newRow("kind column") << "bl" << QStringList{"bl-7", "X9"};
        QTest::newRow("formatted amount") << "1 234.50" << QStringList{"F-100"};
        QTest::newRow("negative amount") << "-50.00" << QStringList{"F-101"};
        QTest::newRow("formatted date") << "05/01/2026" << QStringList{"F-100", "Z-1"};
        QTest::newRow("hidden column ignored") << "hidden-only" << QStringList{};
        QTest::newRow("no cell spanning") << "F-100Facture" << QStringList{};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }

    void find()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, numbers);
        // Loaded rows only: the connection is gone while the find runs.
        c1->close();
        // The connection stays closed to the end of the test; init opens it again for the next
        // one.
        grid->setFindText(text);
        QStringList shown;
        for (int r = 0; r < grid->shownRowCount(); ++r)
            shown << grid->displayText(r, QStringLiteral("N_FACTURE_BL"));
        QCOMPARE(shown, numbers);
        // The count footer must follow the find, so it equals the number of rows shown, down to 0
        // when nothing matches.
        QCOMPARE(grid->footerValue(QStringLiteral("N_FACTURE_BL")).toInt(), int(numbers.size()));
        grid->setFindText({});
        QCOMPARE(grid->shownRowCount(), 6);
    }

    // Typing, erasing and retyping in the find box, with an edit and a column filter in
    // between, shows after each key what the same text shows in a grid that never had
    // another (each keystroke reuses what the text before it matched).
    void findFollowsTyping()
    {
        // The box has to be visible and focused because this test types real keys instead of
        // calling setFindText.
        grid->setFindPanelVisible(true, 0);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        auto numbers = [](DataGrid& g) {
            QStringList out;
            for (int r = 0; r < g.shownRowCount(); ++r)
                out << g.displayText(r, QStringLiteral("N_FACTURE_BL"));
            return out;
        };
        // Compares the shown numbers with those of a new grid given the same filters and the text
        // now in the box. The new grid has no earlier result to reuse, so a difference means the
        // reuse went wrong. The sort is not copied, so this works only while the main grid is
        // unsorted.
        auto same = [&] {
            auto fresh = makeGrid();
            for (const auto& f : grid->columnFilters())
                fresh->setColumnFilter(f.field, f.values);
            fresh->setFindText(grid->findPanel()->text());
            return numbers(*grid) == numbers(*fresh);
        };
        QLineEdit* box = grid->findPanel();
        box->setFocus();
        // The box hands its text to the grid on the next turn of the event loop.
        auto caughtUp = [&] { return grid->findText() == box->text().toLower(); };
        // The texts go "f", "f-", "f-1", "f-10". Each can only keep or lose rows of the one
        // before, ending with F-100, F-101 and F-102.
        for (const QChar c : QStringLiteral("f-10")) {
            QTest::keyClick(box, c.toLatin1());
            QTRY_VERIFY(caughtUp());
            QVERIFY2(same(), qPrintable(box->text()));
        }
        QCOMPARE(numbers(*grid), (QStringList{"F-100", "F-101", "F-102"}));
        // Another row starts to match while the text stands; erasing then keeps it.
        QString error;
        QVERIFY(ds->locate(QStringLiteral("NUM"), 6));
        // Z-1 becomes F-109, which matches "f-10" although the row was not among the matches until
        // now. A result remembered from before the edit would leave it out.
        QVERIFY(ds->setValue(QStringLiteral("N_FACTURE_BL"), QStringLiteral("F-109")));
        QVERIFY2(ds->post().ok(&error), qPrintable(error));
        QTRY_VERIFY(same());
        // The text shrinks to "f-1", "f-" and then "f". Each may match more than the one before,
        // so rows left out earlier have to be looked at again.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(box, Qt::Key_Backspace);
            QTRY_VERIFY(caughtUp());
            QVERIFY2(same(), qPrintable(box->text()));
        }
        grid->setColumnFilter(QStringLiteral("FACT_BL"), {QStringLiteral("Facture")});
        QTRY_VERIFY(same());
        // Typing starts again from "f", so the box goes through "f-" and "f-1", this time with the
        // column filter active.
        for (const QChar c : QStringLiteral("-1")) {
            QTest::keyClick(box, c.toLatin1());
            QTRY_VERIFY(caughtUp());
            QVERIFY2(same(), qPrintable(box->text()));
        }
        grid->clearColumnFilter(QStringLiteral("FACT_BL"));
        QTRY_VERIFY(same());
        // A text that neither extends nor shortens the one before.
        box->selectAll();
        // The selected text is replaced by the first key, so the find goes from "f-1" to "x9" with
        // nothing in common to build on.
        QTest::keyClicks(box, QStringLiteral("x9"));
        QTRY_VERIFY(caughtUp());
        QVERIFY2(same(), qPrintable(box->text()));
        QCOMPARE(numbers(*grid), (QStringList{"X9"}));
        // Two erasures empty the box, and an empty text shows all six rows.
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClick(box, Qt::Key_Backspace);
        QTRY_COMPARE(grid->shownRowCount(), 6);
    }

    // The cache prepared while idle gives the same answers and follows later edits.
    void findPreparedWhileIdle()
    {
        // The preparation is not done inside the call: the check right after it must still find it
        // unfinished, and the wait then lets the event loop complete it.
        grid->prepareFind();
        QVERIFY(!grid->viewModel()->isFindPrepared());
        QTRY_VERIFY(grid->viewModel()->isFindPrepared());
        grid->setFindText(QStringLiteral("bl"));
        QCOMPARE(grid->shownRowCount(), 2);
        QVERIFY(ds->setCurrentRow(0));
        // The edit is not posted yet, but the find must already see it. NUM 1 becomes a "BL" row,
        // so the matches go from 2 and 4 to 1, 2 and 4; cancelling takes it out again.
        QVERIFY(ds->setValue(QStringLiteral("FACT_BL"), QStringLiteral("BL")));
        QCOMPARE(grid->shownRowCount(), 3);
        ds->cancel();
        QCOMPARE(grid->shownRowCount(), 2);
    }

    void findFollowsEdits()
    {
        grid->setFindText(QStringLiteral("nouveau"));
        QCOMPARE(grid->shownRowCount(), 0);
        // The row can be made current and edited although the find hides every row at this point.
        // Row 3 is NUM 4, whose new number matches "nouveau" without regard to case.
        QVERIFY(ds->setCurrentRow(3));
        QVERIFY(ds->setValue(QStringLiteral("N_FACTURE_BL"), QStringLiteral("NOUVEAU-1")));
        QString error;
        QVERIFY2(ds->post().ok(&error), qPrintable(error));
        QCOMPARE(grid->shownRowCount(), 1);
        QCOMPARE(grid->rawValue(0, QStringLiteral("NUM")).toInt(), 4);
    }

    void findHighlightsMatch()
    {
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        // Counts the viewport pixels that have exactly the highlight colour. If the grid's
        // highlight colour changes, this value must change with it. Text smoothing blends some
        // edge pixels away from it, which does not matter for the checks below.
        auto highlighted = [&] {
            const QImage img = grid->view()->viewport()->grab().toImage();
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (img.pixelColor(x, y) == QColor(255, 230, 90))
                        ++n;
            return n;
        };
        QCOMPARE(highlighted(), 0);
        grid->setFindText(QStringLiteral("F-1"));
        QCOMPARE(grid->shownRowCount(), 3);
        // How many pixels are coloured depends on the font, so only a low bound is checked. The
        // zero before and after shows that the colour comes from the find and nothing else in the
        // view.
        QVERIFY(highlighted() > 30);
        grid->setFindText({});
        QCOMPARE(highlighted(), 0);
    }

    // Each row gives a filter, an optional find text, the NUMs that should remain in the set's
    // order, and the sum of their amounts.
    void filter_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QList<int>>("nums");
        QTest::addColumn<double>("sum");
        QTest::newRow("one kind") << "FACT_BL" << QVariantList{"BL"} << QString()
                                  << QList<int>{2, 4} << 100.25;
        // One date may match several rows: 5 January belongs to NUM 1 and 6, and 31 December to
        // NUM 4. The sum is 1234.5 + 9000 + 0 = 10234.5.
        QTest::newRow("two dates")
            << "DATEP" << QVariantList{QDate(2026, 1, 5), QDate(2025, 12, 31)} << QString()
            << QList<int>{1, 4, 6} << 10234.5;
        // A null value asks for empty cells. NUM 4, whose amount is 0.0, must not be taken for
        // empty. The sum over the single empty amount is 0.
        QTest::newRow("empty amount")
            << "TOTAL_TTC" << QVariantList{QVariant(QMetaType(QMetaType::Double))} << QString()
            << QList<int>{5} << 0.0;
        QTest::newRow("amount value") << "TOTAL_TTC" << QVariantList{-50.0, 9000.0} << QString()
                                      << QList<int>{3, 6} << 8950.0;
        // The filter leaves 1, 3, 5 and 6, and the find then drops Z-1. The sum is 1234.5 - 50 =
        // 1184.5, with the empty amount of NUM 5 skipped.
        QTest::newRow("with find")
            << "FACT_BL" << QVariantList{"Facture"} << "f-10" << QList<int>{1, 3, 5} << 1184.5;
        // Unlike the find, a filter also applies to a column that is not shown.
        QTest::newRow("hidden column")
            << "OBSERVATION" << QVariantList{"avoir"} << QString() << QList<int>{3} << -50.0;
    }

    void filter()
    {
        QFETCH(QString, field);
        QFETCH(QVariantList, values);
        QFETCH(QString, find);
        QFETCH(QList<int>, nums);
        QFETCH(double, sum);
        // Created before the filter is set, then checked after the find text is set too: exactly
        // one signal shows that the find does not count as a change of filters.
        QSignalSpy changed(grid.get(), &DataGrid::filtersChanged);
        grid->setColumnFilter(field, values);
        grid->setFindText(find);
        QCOMPARE(changed.size(), 1);
        QList<int> shown;
        for (int r = 0; r < grid->shownRowCount(); ++r)
            shown << grid->rawValue(r, QStringLiteral("NUM")).toInt();
        QCOMPARE(shown, nums);
        QCOMPARE(grid->footerValue(QStringLiteral("TOTAL_TTC")).toDouble(), sum);
        const auto filters = grid->columnFilters();
        QCOMPARE(filters.size(), 1);
        QCOMPARE(filters.first().field, field);
        // The values come back as they were given, in the same order, so code that saves and
        // restores filters can rely on them.
        QCOMPARE(filters.first().values, values);
        grid->clearColumnFilter(field);
        QVERIFY(grid->columnFilters().isEmpty());
        grid->setFindText({});
        QCOMPARE(grid->shownRowCount(), 6);
    }

    void filtersCombineInOrder()
    {
        grid->setColumnFilter(QStringLiteral("FACT_BL"), {QStringLiteral("Facture")});
        // Filters on different columns must all be met. Of the four "Facture" rows only NUM 1 and
        // 6 are dated 5 January, so two rows remain.
        grid->setColumnFilter(QStringLiteral("DATEP"), {QDate(2026, 1, 5)});
        QCOMPARE(grid->shownRowCount(), 2);
        const auto f = grid->columnFilters();
        QCOMPARE(f.size(), 2);
        QCOMPARE(f.at(0).field, QStringLiteral("FACT_BL"));
        QCOMPARE(f.at(1).field, QStringLiteral("DATEP"));
        // Replacing a filter keeps one entry for the column.
        grid->setColumnFilter(QStringLiteral("FACT_BL"), {QStringLiteral("BL")});
        QCOMPARE(grid->columnFilters().size(), 2);
        // The "BL" rows are dated 1 February and 31 December, so none meets the date filter. With
        // no rows left, the footers show "0.00" and "0" and not blank text.
        QCOMPARE(grid->shownRowCount(), 0);
        QCOMPARE(grid->footerText(QStringLiteral("TOTAL_TTC")), QStringLiteral("0.00"));
        QCOMPARE(grid->footerText(QStringLiteral("N_FACTURE_BL")), QStringLiteral("0"));
    }

    void distinctValuesForFilterList()
    {
        const QVariantList kinds = grid->distinctValues(QStringLiteral("FACT_BL"));
        // Each value is listed once, sorted, though four rows are "Facture" and two are "BL".
        QCOMPARE(kinds, (QVariantList{QStringLiteral("BL"), QStringLiteral("Facture")}));
        const QVariantList amounts = grid->distinctValues(QStringLiteral("TOTAL_TTC"));
        // The null counts as a value of its own beside the five different amounts.
        QCOMPARE(amounts.size(), 6);
        QVERIFY(amounts.first().isNull()); // empty cells listed first
        QCOMPARE(amounts.at(1).toDouble(), -50.0);
    }

    void footerSums()
    {
        // Empty amounts are ignored; footers follow posted changes.
        QCOMPARE(grid->footerValue(QStringLiteral("TOTAL_TTC")).toDouble(), 10284.75);
        QCOMPARE(grid->footerText(QStringLiteral("TOTAL_TTC")), QStringLiteral("10 284.75"));
        QCOMPARE(grid->footerText(QStringLiteral("N_FACTURE_BL")), QStringLiteral("6"));
        QVERIFY(!grid->footerValue(QStringLiteral("FACT_BL")).isValid());
        // NUM 5 had no amount, so an edit not yet posted turns 10284.75 into 10284.75 + 15.25 =
        // 10300. Cancelling must bring back the empty cell and the old sum.
        QVERIFY(ds->locate(QStringLiteral("NUM"), 5));
        QVERIFY(ds->setValue(QStringLiteral("TOTAL_TTC"), 15.25));
        QCOMPARE(grid->footerValue(QStringLiteral("TOTAL_TTC")).toDouble(), 10300.0);
        ds->cancel();
        QCOMPARE(grid->footerValue(QStringLiteral("TOTAL_TTC")).toDouble(), 10284.75);
        QString error;
        QVERIFY(ds->locate(QStringLiteral("NUM"), 6));
        // Removing the 9000 row leaves 10284.75 - 9000 = 1284.75 and a count of 5.
        QVERIFY2(ds->remove().ok(&error), qPrintable(error));
        QCOMPARE(grid->footerValue(QStringLiteral("TOTAL_TTC")).toDouble(), 1284.75);
        QCOMPARE(grid->footerValue(QStringLiteral("N_FACTURE_BL")).toInt(), 5);
        // The sums over every row come back when a filter is cleared, unless a row changed
        // while the filter was on.
        grid->setColumnFilter(QStringLiteral("FACT_BL"), {QStringLiteral("BL")});
        const double shownBefore = grid->footerValue(QStringLiteral("TOTAL_TTC")).toDouble();
        QVERIFY(shownBefore != 1284.75);
        grid->clearColumnFilter(QStringLiteral("FACT_BL"));
        QCOMPARE(grid->footerValue(QStringLiteral("TOTAL_TTC")).toDouble(), 1284.75);
        grid->setColumnFilter(QStringLiteral("FACT_BL"), {QStringLiteral("BL")});
        QCOMPARE(grid->footerValue(QStringLiteral("TOTAL_TTC")).toDouble(), shownBefore);
        // NUM 5 is a "Facture" row, hidden by the filter while it is changed. Its empty amount
        // reads as 0, so it becomes 1000, and the full sum must be 1284.75 + 1000 = 2284.75. A
        // total kept from before the filter would still say 1284.75.
        QVERIFY(ds->locate(QStringLiteral("NUM"), 5));
        const double old = ds->value(QStringLiteral("TOTAL_TTC")).toDouble();
        QVERIFY(ds->setValue(QStringLiteral("TOTAL_TTC"), old + 1000));
        QVERIFY2(ds->post().ok(&error), qPrintable(error));
        grid->clearColumnFilter(QStringLiteral("FACT_BL"));
        QCOMPARE(grid->footerValue(QStringLiteral("TOTAL_TTC")).toDouble(), 2284.75);
    }

    void footerFollowsColumns()
    {
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        // True when the footer cell has the same left edge and width as its header and lies below
        // it. An empty header rectangle fails, so two missing cells do not pass as aligned.
        auto aligned = [&](const QString& f) {
            const QRect h = grid->headerRect(f);
            const QRect r = grid->footerRect(f);
            return !h.isEmpty() && h.left() == r.left() && h.width() == r.width() &&
                   r.top() > h.bottom();
        };
        QVERIFY(aligned(QStringLiteral("TOTAL_TTC")));
        QVERIFY(aligned(QStringLiteral("N_FACTURE_BL")));
        const int before = grid->footerRect(QStringLiteral("TOTAL_TTC")).left();
        // Widening a column to the left pushes TOTAL_TTC sideways. The comparison with the old
        // position makes sure that something moved and the alignment was not just left over.
        grid->setColumnWidth(QStringLiteral("N_FACTURE_BL"), 250);
        QVERIFY(aligned(QStringLiteral("TOTAL_TTC")));
        QVERIFY(grid->footerRect(QStringLiteral("TOTAL_TTC")).left() != before);
        grid->setColumnVisible(QStringLiteral("FACT_BL"), false);
        QVERIFY(aligned(QStringLiteral("TOTAL_TTC")));
        // The positions are visual ones, and hidden sections keep theirs: TOTAL_TTC is still at 3
        // although FACT_BL was hidden just before. Moving it to 0 makes it the first entry of
        // visibleColumns, which therefore follows the order on screen and not that of kFields.
        grid->view()->horizontalHeader()->moveSection(3, 0);
        QVERIFY(aligned(QStringLiteral("TOTAL_TTC")));
        QCOMPARE(grid->visibleColumns().first().field, QStringLiteral("TOTAL_TTC"));
        grid->setColumnVisible(QStringLiteral("TOTAL_TTC"), false);
        QVERIFY(grid->footerRect(QStringLiteral("TOTAL_TTC")).isEmpty());
    }

    void visibleColumnsDescribeTheGrid()
    {
        const auto cols = grid->visibleColumns();
        QStringList fields, captions;
        for (const auto& c : cols) {
            fields << c.field;
            captions << c.caption;
        }
        // The first five names and captions: OBSERVATION, the sixth, is hidden and must not be
        // reported.
        QCOMPARE(fields, kFields.mid(0, 5));
        QCOMPARE(captions, kCaptions.mid(0, 5));
        QCOMPARE(cols.at(3).kind, DataGrid::ColumnKind::Amount);
        QCOMPARE(cols.at(3).footer, DataGrid::FooterKind::Sum);
        QCOMPARE(cols.at(0).footer, DataGrid::FooterKind::Count);
        QCOMPARE(grid->displayText(0, QStringLiteral("DATEP")), QStringLiteral("05/01/2026"));
        QCOMPARE(grid->displayText(0, QStringLiteral("TOTAL_TTC")), QStringLiteral("1 234.50"));
        // displayText gives "1" for a ticked box, while the view's display role for that cell is
        // empty, as checkBoxAndEditableColumns checks.
        QCOMPARE(grid->displayText(1, QStringLiteral("SELECT1")), QStringLiteral("1"));
        QCOMPARE(grid->displayText(4, QStringLiteral("TOTAL_TTC")), QString());
        QCOMPARE(grid->rawValue(0, QStringLiteral("TOTAL_TTC")).toDouble(), 1234.5);
    }

    void sorting_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("order");
        QTest::addColumn<QList<int>>("nums");
        // Empty amounts sort below any number, even -50, so NUM 5 comes first going up and last
        // going down.
        QTest::newRow("amount asc")
            << "TOTAL_TTC" << int(Qt::AscendingOrder) << QList<int>{5, 3, 4, 2, 1, 6};
        QTest::newRow("amount desc")
            << "TOTAL_TTC" << int(Qt::DescendingOrder) << QList<int>{6, 1, 2, 4, 3, 5};
        // Rows 1 and 6 share their date: they stay in the set's order either way.
        QTest::newRow("date asc") << "DATEP" << int(Qt::AscendingOrder)
                                  << QList<int>{4, 1, 6, 3, 2, 5};
        // Not the ascending list reversed: 1 stays before 6, because equal dates keep the set's
        // order in both directions.
        QTest::newRow("date desc")
            << "DATEP" << int(Qt::DescendingOrder) << QList<int>{5, 2, 3, 1, 6, 4};
        // Compared by character code, "bl-7" would come after "Z-1", since small letters follow
        // capitals there. Without regard to case it comes first.
        QTest::newRow("text ignores case")
            << "N_FACTURE_BL" << int(Qt::AscendingOrder) << QList<int>{2, 1, 3, 5, 4, 6};
        QTest::newRow("back to the set's order")
            << "" << int(Qt::AscendingOrder) << QList<int>{1, 2, 3, 4, 5, 6};
    }

    void sorting()
    {
        QFETCH(QString, field);
        QFETCH(int, order);
        QFETCH(QList<int>, nums);
        // Sorting on a field the grid does not have must do no harm and leave nothing behind: the
        // sort that follows gives its usual order, and sortField reports only the latter.
        grid->sortBy(QStringLiteral("NUM_UNKNOWN"));
        grid->sortBy(field, Qt::SortOrder(order));
        QList<int> shown;
        for (int r = 0; r < grid->shownRowCount(); ++r)
            shown << grid->rawValue(r, QStringLiteral("NUM")).toInt();
        QCOMPARE(shown, nums);
        QCOMPARE(grid->sortField(), field);
    }

    // A sort holds while a find narrows and widens the rows and while the current row's
    // sorted value is posted; the current row stays the user's.
    void sortHoldsThroughFindAndEdits()
    {
        auto shown = [this] {
            QList<int> nums;
            for (int r = 0; r < grid->shownRowCount(); ++r)
                nums << grid->rawValue(r, QStringLiteral("NUM")).toInt();
            return nums;
        };
        // What a find shows must be the sorted rows with the others left out.
        auto sortedAmong = [](const QList<int>& sorted, const QList<int>& found) {
            QList<int> out;
            for (int n : sorted)
                if (found.contains(n))
                    out << n;
            return out;
        };
        grid->sortBy(QStringLiteral("TOTAL_TTC"), Qt::AscendingOrder);
        const QList<int> all = shown();
        QCOMPARE(all, (QList<int>{5, 3, 4, 2, 1, 6}));
        QVERIFY(ds->locate(QStringLiteral("NUM"), 3));
        grid->setFindText(QStringLiteral("f-"));
        QCOMPARE(shown(), sortedAmong(all, {1, 3, 5}));
        // "f" also matches the kind "Facture", so Z-1 comes back. The rows widen from 1, 3, 5 to
        // include 6, which must be put in its sorted place and not at the end by default.
        grid->setFindText(QStringLiteral("f"));
        const QList<int> wider = shown();
        QVERIFY(wider.size() > 3);
        QCOMPARE(wider, sortedAmong(all, wider));
        QCOMPARE(ds->value(QStringLiteral("NUM")).toInt(), 3);
        // The data set and the selection must agree: NUM 3 is still current in the set and is also
        // the row selected in the grid.
        QCOMPARE(grid->rawValue(grid->selectedShownRow(), QStringLiteral("NUM")).toInt(), 3);
        grid->setFindText({});
        QCOMPARE(shown(), all);
        // The smallest amount becomes the largest: the row moves to the end.
        QString error;
        QVERIFY(ds->setValue(QStringLiteral("TOTAL_TTC"), 99999.0));
        QVERIFY2(ds->post().ok(&error), qPrintable(error));
        // NUM 3 goes from -50 to 99999 and so passes every other row, including 9000.
        QCOMPARE(shown(), (QList<int>{5, 4, 2, 1, 6, 3}));
        grid->setFindText(QStringLiteral("f-"));
        QCOMPARE(shown(), (QList<int>{5, 1, 3}));
    }

    void headerClickSorts()
    {
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        const QRect h = grid->headerRect(QStringLiteral("TOTAL_TTC"));
        QHeaderView* header = grid->view()->horizontalHeader();
        // The click lands a quarter of the width left of the middle, away from the filter glyph at
        // the right end, which would open the popup instead of sorting.
        const QPoint p = header->mapFrom(grid.get(), h.center() - QPoint(h.width() / 4, 0));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, p);
        QCOMPARE(grid->sortField(), QStringLiteral("TOTAL_TTC"));
        const int first = grid->rawValue(0, QStringLiteral("NUM")).toInt();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, p);
        QVERIFY(grid->rawValue(0, QStringLiteral("NUM")).toInt() != first);
        // Either direction is accepted for the first click: NUM 5, the empty amount, leads when
        // ascending and NUM 6, the 9000, when descending. The second click must reverse it.
        QVERIFY(first == 5 || first == 6);
    }

    // The glyph at the right of a header opens the list of the column's values, each ticked
    // unless a filter leaves it out; OK filters on the ticked values, and every value ticked
    // (one by one or with "Tous") is no filter at all; "Annuler" changes nothing.
    void headerFilterPopup_data()
    {
        // "before" is a filter set in advance, or empty for none; "after" is the filter expected
        // at the end, where empty means that no filter is left.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariantList>("before");
        QTest::addColumn<QStringList>("toggle"); // shown texts whose tick is clicked, in order
        QTest::addColumn<QString>("button");
        QTest::addColumn<QVariantList>("after");
        QTest::addColumn<QList<int>>("nums");
        const QVariantList none;
        QTest::newRow("one kind left out") << "FACT_BL" << none << QStringList{"BL"} << "OK"
                                           << QVariantList{"Facture"} << QList<int>{1, 3, 5, 6};
        // Empty cells are listed as "(Vides)". Leaving them out gives a filter naming the five
        // real amounts in rising order, so NUM 4 with 0.0 stays.
        QTest::newRow("empty amounts left out")
            << "TOTAL_TTC" << none << QStringList{"(Vides)"} << "OK"
            << QVariantList{-50.0, 0.0, 100.25, 1234.5, 9000.0} << QList<int>{1, 2, 3, 4, 6};
        QTest::newRow("a date left out") << "DATEP" << none << QStringList{"05/01/2026"} << "OK"
                                         << QVariantList{QDate(2025, 12, 31), QDate(2026, 1, 20),
                                                         QDate(2026, 2, 1), QDate(2026, 3, 3)}
                                         << QList<int>{2, 3, 4, 5};
        QTest::newRow("unticked and ticked again") << "FACT_BL" << none << QStringList{"BL", "BL"}
                                                   << "OK" << none << QList<int>{1, 2, 3, 4, 5, 6};
        QTest::newRow("the last value left out ticked")
            << "FACT_BL" << QVariantList{"BL"} << QStringList{"Facture"} << "OK" << none
            << QList<int>{1, 2, 3, 4, 5, 6};
        // Only "BL" is ticked at first and the toggle unticks it, so "Tous" starts from a list
        // without a single tick and must tick both.
        QTest::newRow("Tous") << "FACT_BL" << QVariantList{"BL"} << QStringList{"BL"} << "Tous"
                              << none << QList<int>{1, 2, 3, 4, 5, 6};
        QTest::newRow("Annuler") << "FACT_BL" << QVariantList{"BL"} << QStringList{"Facture"}
                                 << "Annuler" << QVariantList{"BL"} << QList<int>{2, 4};
    }
    void headerFilterPopup()
    {
        QFETCH(QString, field);
        QFETCH(QVariantList, before);
        QFETCH(QStringList, toggle);
        QFETCH(QString, button);
        QFETCH(QVariantList, after);
        QFETCH(QList<int>, nums);
        if (!before.isEmpty())
            grid->setColumnFilter(field, before);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        QStringList ticked;
        // Set up before the click that opens the menu. The checks inside return from the lambda
        // and not from the test, so a failed one is recorded but the code after the click still
        // runs.
        ModalScript<QMenu> popup([&](QMenu* menu) {
            auto* list = menu->findChild<QListWidget*>(QStringLiteral("FilterList"));
            QVERIFY(list);
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->checkState() == Qt::Checked)
                    ticked << list->item(i)->text();
            for (const QString& text : toggle) {
                const auto found = list->findItems(text, Qt::MatchExactly);
                QCOMPARE(found.size(), 1);
                const QRect r = list->visualItemRect(found.first());
                // The click in the middle of the item only makes it current; the space bar then
                // switches its tick. This avoids having to hit the small box itself.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
                QCOMPARE(list->currentItem(), found.first());
                QTest::keyClick(list, Qt::Key_Space);
            }
            auto* box = menu->findChild<QDialogButtonBox*>();
            QVERIFY(box);
            QAbstractButton* b = nullptr;
            // "Tous" only ticks the values and does not close the list, so OK has to be pressed
            // afterwards to apply them.
            if (button == QLatin1String("Tous")) {
                for (auto* pb : menu->findChildren<QPushButton*>())
                    if (pb->text() == QLatin1String("Tous"))
                        QTest::mouseClick(pb, Qt::LeftButton);
                b = box->button(QDialogButtonBox::Ok);
            } else {
                b = box->button(button == QLatin1String("OK") ? QDialogButtonBox::Ok
                                                              : QDialogButtonBox::Cancel);
            }
            if (button == QLatin1String("Annuler"))
                QCOMPARE(b->text(), button);
            QTest::mouseClick(b, Qt::LeftButton);
        });
        const QRect h = grid->headerRect(field);
        QHeaderView* header = grid->view()->horizontalHeader();
        // The glyph sits a few pixels inside the right edge of the header, so the point is taken 7
        // pixels from it. If the glyph is moved or resized, this offset may need to follow.
        const QPoint glyph = header->mapFrom(grid.get(), QPoint(h.right() - 7, h.center().y()));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, glyph);
        QTRY_VERIFY(popup.seen);
        // What was ticked when it opened: all but the values an active filter leaves out.
        const QVariantList values = grid->distinctValues(field);
        // The values are read after the popup has done its work, perhaps with a new filter on. In
        // the "one kind left out" row two values were ticked and only "Facture" is shown now, so
        // distinctValues must still list both.
        QCOMPARE(ticked.size(), before.isEmpty() ? values.size() : before.size());
        const auto filters = grid->columnFilters();
        QCOMPARE(filters.isEmpty(), after.isEmpty());
        if (!after.isEmpty())
            QCOMPARE(filters.first().values, after);
        QList<int> shown;
        for (int r = 0; r < grid->shownRowCount(); ++r)
            shown << grid->rawValue(r, QStringLiteral("NUM")).toInt();
        // This test is about which rows remain, not their order, so they are sorted before the
        // comparison.
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, nums);
    }

    void currentRowAndSelectionFollowEachOther()
    {
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        QVERIFY(ds->setCurrentRow(2));
        QCOMPARE(grid->selectedShownRow(), 2);
        grid->sortBy(QStringLiteral("TOTAL_TTC"), Qt::DescendingOrder);
        QCOMPARE(ds->currentRow(), 2); // sorting never moves the set
        // Largest first, the order is 6, 1, 2, 4, 3, 5, so NUM 3 is now the fifth row shown.
        // Mapped back to the set it must still be row 2.
        QCOMPARE(grid->dataSetRow(grid->selectedShownRow()), 2);
        // Clicking a row makes it current.
        QTableView* v = grid->view();
        const QRect cell = v->visualRect(grid->viewModel()->index(0, 0));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(ds->value(QStringLiteral("NUM")).toInt(), 6);
        // A find that hides the current row moves it to the first row shown.
        grid->setFindText(QStringLiteral("bl-7"));
        QCOMPARE(ds->value(QStringLiteral("NUM")).toInt(), 2);
        QCOMPARE(grid->selectedShownRow(), 0);
        // Clearing the find does not take the user back to NUM 6: the row it moved to stays
        // current.
        grid->setFindText({});
        QCOMPARE(ds->value(QStringLiteral("NUM")).toInt(), 2);
        // ...but never while the row is being edited.
        QVERIFY(ds->setValue(QStringLiteral("OBSERVATION"), QStringLiteral("en cours")));
        // NUM 2 does not match "F-100", but its edit is unfinished. Moving away would have to post
        // or drop it, so the set must stay on the row and in the Edit state.
        grid->setFindText(QStringLiteral("F-100"));
        QCOMPARE(ds->state(), DataSet::State::Edit);
        QCOMPARE(ds->value(QStringLiteral("NUM")).toInt(), 2);
        ds->cancel();
    }

    void refreshKeepsSelection()
    {
        grid->setColumnWidth(QStringLiteral("FACT_BL"), 177);
        grid->sortBy(QStringLiteral("TOTAL_TTC"), Qt::DescendingOrder);
        QVERIFY(ds->locate(QStringLiteral("NUM"), 4));
        QString error;
        // Deleted by plain SQL, behind the data set's back, so only the refresh can tell it. NUM 4
        // moves from row 3 to row 2 of the set, which shows that the current row is found again by
        // key and not by position.
        QVERIFY2(c1->exec(QStringLiteral("delete from OPERATION where NUM=1")).ok(&error),
                 qPrintable(error));
        QVERIFY2(ds->refresh().ok(&error), qPrintable(error));
        QCOMPARE(ds->value(QStringLiteral("NUM")).toInt(), 4);
        QCOMPARE(grid->rawValue(grid->selectedShownRow(), QStringLiteral("NUM")).toInt(), 4);
        QCOMPARE(grid->footerValue(QStringLiteral("N_FACTURE_BL")).toInt(), 5);
        // The look survives the re-read: hidden column, widths, sort.
        QVERIFY(!grid->isColumnVisible(QStringLiteral("OBSERVATION")));
        QCOMPARE(grid->headerRect(QStringLiteral("FACT_BL")).width(), 177);
        QCOMPARE(grid->rawValue(0, QStringLiteral("NUM")).toInt(), 6);
        QCOMPARE(grid->view()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    // A change from another workstation arrives row by row: the user's sort, column filter,
    // find text and current row stay as they were, and the changed rows take their places.
    void liveRefreshKeepsTheUsersView()
    {
        QString error;
        auto other = TestServer::instance().connect(path, &error);
        QVERIFY2(other, qPrintable(error));
        ds->setLiveRefresh(true);
        // Opened again so that the set is loaded with live refresh switched on.
        QVERIFY2(ds->open().ok(&error), qPrintable(error));
        grid->setFindPanelVisible(true);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        const QRect h = grid->headerRect(QStringLiteral("TOTAL_TTC"));
        QHeaderView* header = grid->view()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          header->mapFrom(grid.get(), h.center() - QPoint(h.width() / 4, 0)));
        QCOMPARE(grid->sortField(), QStringLiteral("TOTAL_TTC"));
        // Which direction the first click gives is not assumed; it is noted here and the expected
        // rows are turned round below if needed.
        const Qt::SortOrder order = header->sortIndicatorOrder();
        const int section = header->sortIndicatorSection();
        grid->setColumnFilter(QStringLiteral("FACT_BL"), {QStringLiteral("Facture")});
        QTest::keyClicks(grid->findPanel(), QStringLiteral("f-"));
        QTRY_COMPARE(grid->shownRowCount(), 3); // F-100, F-101, F-102
        auto shown = [&] {
            QList<int> nums;
            for (int r = 0; r < grid->shownRowCount(); ++r)
                nums << grid->rawValue(r, QStringLiteral("NUM")).toInt();
            return nums;
        };
        const int row3 = int(shown().indexOf(3));
        QTableView* v = grid->view();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                          v->visualRect(grid->viewModel()->index(row3, 0)).center());
        QCOMPARE(ds->value(QStringLiteral("NUM")).toInt(), 3);

        // Created only now, after the set-up, so they count just what the refresh does. No reset
        // may occur, since a reset would make the view drop its selection and scroll position.
        QSignalSpy resets(grid->viewModel(), &QAbstractItemModel::modelReset);
        QSignalSpy done(ds.get(), &DataSet::refreshed);
        // These cover a changed value, a removed row, a new row that passes both filter and find,
        // and one, NUM 8, that matches "f-" but is kept out by its kind "BL".
        for (const char* sql :
             {"update OPERATION set TOTAL_TTC = 5000 where NUM = 3",
              "delete from OPERATION where NUM = 1",
              "insert into OPERATION (F_C, NUM, N_FACTURE_BL, FACT_BL, TOTAL_TTC) values "
              "('F', 7, 'F-103', 'Facture', 10)",
              "insert into OPERATION (F_C, NUM, N_FACTURE_BL, FACT_BL, TOTAL_TTC) values "
              "('F', 8, 'F-104', 'BL', 20)"})
            QVERIFY2(other->exec(QString::fromLatin1(sql)).ok(&error), qPrintable(error));
        // The refresh does not finish within the call, so the test waits for its signal and for
        // the set to report that it is idle.
        ds->requestRefresh();
        QTRY_VERIFY(done.count() == 1 && !ds->refreshBusy());
        QCOMPARE(resets.count(), 0);
        // Empty amounts first, then by amount, in the order the user chose.
        const QList<int> ascending{5, 7, 3};
        QList<int> expected = ascending;
        if (order == Qt::DescendingOrder)
            std::reverse(expected.begin(), expected.end());
        QCOMPARE(shown(), expected);
        QCOMPARE(header->sortIndicatorSection(), section);
        QCOMPARE(grid->sortField(), QStringLiteral("TOTAL_TTC"));
        QCOMPARE(header->sortIndicatorOrder(), order);
        QCOMPARE(grid->findText(), QStringLiteral("f-"));
        QCOMPARE(grid->columnFilters().size(), 1);
        QCOMPARE(ds->value(QStringLiteral("NUM")).toInt(), 3);
        QCOMPARE(grid->rawValue(grid->selectedShownRow(), QStringLiteral("NUM")).toInt(), 3);
        QCOMPARE(grid->footerValue(QStringLiteral("N_FACTURE_BL")).toInt(), 3);
        QCOMPARE(grid->footerValue(QStringLiteral("TOTAL_TTC")).toDouble(), 5010.0);
    }

    void doubleClickSignalsRow()
    {
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        QSignalSpy spy(grid.get(), &DataGrid::rowDoubleClicked);
        QTableView* v = grid->view();
        const QRect cell = v->visualRect(grid->viewModel()->index(3, 1));
        QSignalSpy viewSpy(v, &QAbstractItemView::doubleClicked);
        QSignalSpy pressSpy(v, &QAbstractItemView::pressed);
        // A real double click begins with an ordinary press and release, so that is sent first.
        // The spies then show one press and one double click, and the grid must pass on a single
        // signal with the set's row.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(pressSpy.size(), 1);
        QCOMPARE(viewSpy.size(), 1);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toInt(), 3);
        QCOMPARE(ds->currentRow(), 3);
        QCOMPARE(ds->state(), DataSet::State::Browse); // read-only grid: no editing
    }

    void checkBoxAndEditableColumns()
    {
        GridFilterModel* m = grid->viewModel();
        // The view's columns stand in the order of kFields, hidden ones included, so a position in
        // that list serves as the column number.
        const QModelIndex sel = m->index(1, kFields.indexOf(QStringLiteral("SELECT1")));
        QCOMPARE(m->data(sel, Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // The tick says it all, so no "1" may be drawn beside it.
        QCOMPARE(m->data(sel, Qt::DisplayRole).toString(), QString());
        QVERIFY(!(m->flags(sel) & Qt::ItemIsUserCheckable));
        QVERIFY(!m->setData(sel, Qt::Unchecked, Qt::CheckStateRole)); // read-only grid
        // Both settings are needed. The grid is now writable, but N_FACTURE_BL was not made
        // editable and so must still refuse edits.
        grid->setReadOnly(false);
        grid->setColumnEditable(QStringLiteral("SELECT1"), true);
        QVERIFY(m->flags(sel) & Qt::ItemIsUserCheckable);
        const QModelIndex num = m->index(1, 0);
        QVERIFY(!(m->flags(num) & Qt::ItemIsEditable));
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        // One click on the box does three things: it makes row 1 current, puts the set into the
        // Edit state and turns 1 into 0. The table itself changes only with the post below, which
        // is why the value is then read back by SQL.
        QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {},
                          grid->view()->visualRect(sel).center());
        QCOMPARE(ds->state(), DataSet::State::Edit);
        QCOMPARE(ds->value(QStringLiteral("SELECT1")).toInt(), 0);
        QCOMPARE(ds->currentRow(), 1);
        QString error;
        QVERIFY2(ds->post().ok(&error), qPrintable(error));
        QCOMPARE(c1->scalar(QStringLiteral("select SELECT1 from OPERATION where NUM=2"))->toInt(),
                 0);
    }

    void heights()
    {
        grid->setRowHeight(28);
        grid->setHeaderHeight(30);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        // Measured from the view itself after it is shown, so the heights must have reached the
        // layout and not just been stored.
        QCOMPARE(grid->view()->rowHeight(0), 28);
        QCOMPARE(grid->headerHeight(), 30);
        QCOMPARE(grid->headerRect(QStringLiteral("DATEP")).height(), 30);
    }
};

// The generated moc file has to be included below because the Q_OBJECT class is defined in this
// source and not in a header.
ORVA_TEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
