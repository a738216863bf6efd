/*
 * Drives the data-bound editors with simulated keys, clicks and direct calls, then compares what
 * they show with the value that reached the bound DataSet row. One database serves the whole run;
 * init() opens fresh DataSets and a fresh window before each test or data row, and cleanup() drops
 * them. A typical test creates editors as children of the window, binds them to ops, acts on them
 * and ends with ops->cancel(), so the inserted row stays as it was. Changes made through c->exec()
 * or ops->post() do outlive a test, so they must be undone or come last.
 */
#include "Connection.h"
#include "DataSet.h"
#include "DatabaseFixture.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "TestMain.h"
#include "TestServer.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace orva;
using namespace orva::data;
using orva::test::TestServer;

namespace {

// Sends a typing script to the focused editor: plain characters one by one, and keys in
// braces ({Left}, {Right}, {Home}, {End}, {BS}, {Del}, {Tab}).
void typeScript(QWidget* w, const QString& script)
{
    // Lookup is by the exact name between the braces, case included. Built once and shared by all
    // the calls, since the table does not change.
    static const QHash<QString, Qt::Key> keys = {
        {QStringLiteral("Left"), Qt::Key_Left},    {QStringLiteral("Right"), Qt::Key_Right},
        {QStringLiteral("Home"), Qt::Key_Home},    {QStringLiteral("End"), Qt::Key_End},
        {QStringLiteral("BS"), Qt::Key_Backspace}, {QStringLiteral("Del"), Qt::Key_Delete},
        {QStringLiteral("Tab"), Qt::Key_Tab}};
    // Trace of "{BS}4": i is 0 and end is 3, mid(1, 2) gives "BS", i becomes 3 and ++i moves on to
    // the "4". Every opening brace in a script needs its closing one, because the index is taken
    // from it.
    for (int i = 0; i < script.size(); ++i) {
        if (script.at(i) == u'{') {
            const int end = script.indexOf(u'}', i);
            // Named keys follow the focus, so a key after {Tab} reaches the widget that Tab led
            // to; w serves only when nothing has the focus. Plain characters go to w in either
            // case.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w,
                            keys.value(script.mid(i + 1, end - i - 1)));
            i = end;
        } else {
            QTest::keyClicks(w, script.mid(i, 1));
        }
    }
}

} // namespace

// QTest runs the private slots in the order they are declared, and a slot named x_data() fills the
// table whose rows x() then runs one by one. Editors are created with plain new because the
// window, as their parent, deletes them.
class TestDbEditors : public QObject {
    Q_OBJECT

    ScriptedDialogs* dialogs = nullptr;

    // Declared before the DataSets, so it is destroyed after them: they are built on the raw
    // pointer c.get().
    std::unique_ptr<Connection> c;
    QString path;
    // The editable side: the single OPERATION row that most editors are bound to.
    std::unique_ptr<DataSet> ops;
    // The list side: codes and names offered by the lookup combos.
    std::unique_ptr<DataSet> partners;
    // Last member, hence the first destroyed, which keeps the order of cleanup(): the editors go
    // before the data they are bound to.
    std::unique_ptr<QWidget> window;

private slots:
    // Runs once, before the other slots; if a check fails here, QTest runs none of the tests.
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = orva::test::createMigratedDatabase(QStringLiteral("dbeditors"), &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        c = TestServer::instance().connect(path, &error);
        QVERIFY2(c, qPrintable(error));
        // The names are chosen for the lookup tests: BENALI and BENAMAR share the start "BEN", so
        // "ben" is ambiguous while "benam" is not, and code 4 has an empty name that can still be
        // chosen.
        for (const auto& [code, nom] :
             QList<QPair<int, QString>>{{1, "ATLAS"}, {2, "BENALI"}, {3, "BENAMAR"}, {4, ""}})
            QVERIFY(c->exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) "
                                           "values ('F', :C, :N)"),
                            {{"C", code}, {"N", nom}}));
        // The tests rely on these very values: partner code 2 (BENALI), number "x-1", amount 12.5,
        // date 3 April 2026 and "Cheque". Changing one means changing the expected texts below.
        QVERIFY(c->exec(QStringLiteral("insert into OPERATION (F_C, NUM, CODE, N_FACTURE_BL, "
                                       "TOTAL_HT, DATEP, MOD_REG) values ('F', 1, 2, 'x-1', 12.5, "
                                       "'2026-04-03', 'Cheque')")));
        // The raw pointer is taken before the move, since d is empty afterwards; the tests use it
        // to read which dialogs were shown.
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        Dialogs::install(std::move(d));
    }

    // Runs before each test function and before each row of a data table, so an edit left pending
    // in a DataSet cannot reach the next one.
    void init()
    {
        orva::test::failOnWarnings();
        ops = std::make_unique<DataSet>(c.get());
        ops->setSql(QStringLiteral("select * from OPERATION where F_C='F'"));
        // The table and its key columns tell the DataSet where an edited row is written and which
        // row it is; memoFollowsRows() posts through them.
        ops->setUpdateTable(QStringLiteral("OPERATION"));
        ops->setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});
        QVERIFY(ops->open());
        partners = std::make_unique<DataSet>(c.get());
        partners->setSql(
            QStringLiteral("select CODE, NOM from FOURNISSEUR_CLIENT where F_C='F' order by CODE"));
        QVERIFY(partners->open());
        window = std::make_unique<QWidget>();
        // The recorder lives for the whole run, and formCheckNamesTheRefusedField() counts its
        // entries from zero.
        dialogs->shown.clear();
    }

    void cleanup()
    {
        // The window goes first, and the editors with it, while the DataSets they are bound to
        // still exist.
        window.reset();
        ops.reset();
        partners.reset();
    }

    // Capitals apply to what is typed, not to what is loaded: "x-1" stays in small letters after
    // the cancel although setUpperCase(true) is still on.
    void textEditCapitalsAndEditState()
    {
        auto* e = new DbLineEdit(window.get());
        e->bind(ops.get(), QStringLiteral("N_FACTURE_BL"));
        QCOMPARE(e->text(), QStringLiteral("x-1"));
        // Binding and showing a value must not start an edit; only the typing below does.
        QCOMPARE(ops->state(), DataSet::State::Browse);
        e->setUpperCase(true);
        window->show();
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, QStringLiteral("ab-9"));
        QCOMPARE(e->text(), QStringLiteral("AB-9"));
        QCOMPARE(ops->state(), DataSet::State::Edit);
        // The row already has the text while the editor keeps the focus; nothing has been left or
        // confirmed yet.
        QCOMPARE(ops->value(QStringLiteral("N_FACTURE_BL")).toString(), QStringLiteral("AB-9"));
        ops->cancel();
        QCOMPARE(e->text(), QStringLiteral("x-1")); // the editor follows the cancel
    }

    // Each row gives the text typed, the amount the row should then hold, the text shown once the
    // focus has left, and a fragment of the refusal. The stored amount and the shown text are
    // separate: 0.00005 is stored as 0.0001 but shown with two decimals as "0.00".
    void amountEdit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<QString>("refusal"); // part of the reason; empty when accepted
        QTest::newRow("plain") << "1234.5" << QVariant(1234.5) << "1 234.50"
                               << "";
        QTest::newRow("comma and blanks") << "1 000,25" << QVariant(1000.25) << "1 000.25"
                                          << "";
        QTest::newRow("negative") << "-50" << QVariant(-50.0) << "-50.00"
                                  << "";
        // Nothing is typed after the Delete in amountEdit(), so the field is left empty: the row
        // gets null, not zero, and no refusal is raised.
        QTest::newRow("emptied") << "" << QVariant() << ""
                                 << "";
        QTest::newRow("five decimals rounded to four") << "0.00005" << QVariant(0.0001) << "0.00"
                                                       << "";
        // Refused text stays on screen, marked; the row keeps the amount it had (12.5).
        QTest::newRow("not a number is kept, not stored") << "12a" << QVariant(12.5) << "12a"
                                                          << "n'est pas un montant";
        QTest::newRow("letter O") << "2O" << QVariant(12.5) << "2O"
                                  << "« 2O »";
        QTest::newRow("letter O inside") << "1O00" << QVariant(12.5) << "1O00"
                                         << "n'est pas un montant";
        QTest::newRow("beyond what is held exactly")
            << "930 000 000 000 000" << QVariant(12.5) << "930 000 000 000 000"
            << "dépasse";
    }
    // Replaces the stored 12.5 by the typed text, leaves with Tab and checks the row, the text and
    // the mark together. A refused entry must leave all three in step: amount unchanged, text
    // kept, reason given.
    void amountEdit()
    {
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        QFETCH(QString, shownAfter);
        QFETCH(QString, refusal);
        auto* e = new DbAmountEdit(window.get());
        // Somewhere for Tab to go; with the amount as the only field, the focus could not leave
        // it.
        auto* other = new QLineEdit(window.get());
        other->move(0, 40);
        e->bind(ops.get(), QStringLiteral("TOTAL_HT"));
        QCOMPARE(e->text(), QStringLiteral("12.50"));
        window->show();
        // Keyboard focus is only given within the active window, so the focus checks below need
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        e->setFocus();
        QCOMPARE(e->text(), QStringLiteral("12.50"));
        // Taking the focus selects the whole text, which is why a single Delete is enough to empty
        // the field before typing.
        QVERIFY(e->hasSelectedText());
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, typed);
        QTest::keyClick(e, Qt::Key_Tab);
        QVERIFY(!e->hasFocus());
        const QVariant v = ops->value(QStringLiteral("TOTAL_HT"));
        QCOMPARE(v.isNull(), stored.isNull());
        if (!stored.isNull())
            QCOMPARE(v.toDouble(), stored.toDouble());
        QCOMPARE(e->text(), shownAfter);
        // Refused text such as "12a" does not count as blank, although nothing of it was stored.
        QCOMPARE(e->isBlank(), typed.isEmpty());
        QVERIFY2(refusal.isEmpty() ? e->invalidReason().isEmpty()
                                   : e->invalidReason().contains(refusal),
                 qPrintable(e->invalidReason()));
        QCOMPARE(e->isMarked(), !refusal.isEmpty());
        // Holds for accepted entries too: reason and tooltip are then both empty.
        QCOMPARE(e->toolTip(), e->invalidReason());
        ops->cancel();
        // Cancelling the row drops the refused text with it.
        QCOMPARE(e->text(), QStringLiteral("12.50"));
        QVERIFY(!e->isMarked());
    }

    // Follows one refused entry through its whole life: typed, kept while another field of the
    // same row is edited, then corrected in place.
    void amountCorrectedAfterRefusal()
    {
        auto* e = new DbAmountEdit(window.get());
        e->bind(ops.get(), QStringLiteral("TOTAL_HT"));
        auto* other = new DbAmountEdit(window.get());
        other->bind(ops.get(), QStringLiteral("TOTAL_TVA"));
        other->move(0, 40);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        e->setFocus();
        QTest::keyClicks(e, QStringLiteral("2O"));
        // "2" alone would be a valid amount, yet once the letter O follows, the row must hold the
        // 12.5 it had before typing, not the 2 from halfway.
        QCOMPARE(ops->value(QStringLiteral("TOTAL_HT")).toDouble(), 12.5);
        QVERIFY(e->isMarked());
        // Another field of the row changing does not wipe what awaits correction.
        other->setFocus();
        QTest::keyClicks(other, QStringLiteral("19"));
        QCOMPARE(ops->value(QStringLiteral("TOTAL_TVA")).toDouble(), 19.0);
        QCOMPARE(e->text(), QStringLiteral("2O"));
        QVERIFY(e->isMarked());
        e->setFocus();
        // Returning to the field selects its text, so End comes first to drop the selection.
        // Backspace then removes only the "O", and the "0" typed next turns "2" into "20".
        QTest::keyClick(e, Qt::Key_End);
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, QStringLiteral("0"));
        QCOMPARE(ops->value(QStringLiteral("TOTAL_HT")).toDouble(), 20.0);
        QVERIFY(!e->isMarked());
        QVERIFY(e->invalidReason().isEmpty());
        ops->cancel();
    }

    // With negatives switched off, "-5" is a well-formed amount but is refused with a reason of
    // its own, and the row keeps 12.5. The "negative" row of amountEdit_data() shows the default,
    // where they are accepted.
    void negativeRefusedWhereNotAllowed()
    {
        auto* e = new DbAmountEdit(window.get());
        e->setNegativeAllowed(false);
        e->bind(ops.get(), QStringLiteral("TOTAL_HT"));
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        e->setFocus();
        QTest::keyClicks(e, QStringLiteral("-5"));
        QVERIFY2(e->invalidReason().contains(QStringLiteral("négatif")),
                 qPrintable(e->invalidReason()));
        QCOMPARE(ops->value(QStringLiteral("TOTAL_HT")).toDouble(), 12.5);
        ops->cancel();
    }

    // The form refuses to be stored while an entry is refused, naming it and going there.
    void formCheckNamesTheRefusedField()
    {
        // Creation order is also Tab order here: ht, date, timbre. The captions differ on purpose:
        // timbre has one, while date has none and is therefore named by its column, DATEP.
        auto* ht = new DbAmountEdit(window.get());
        ht->setObjectName(QStringLiteral("HT"));
        ht->setCaption(QStringLiteral("TOTAL HT"));
        ht->bind(ops.get(), QStringLiteral("TOTAL_HT"));
        auto* date = new DbDateEdit(window.get());
        date->setObjectName(QStringLiteral("DATE1"));
        date->bind(ops.get(), QStringLiteral("DATEP"));
        date->move(0, 40);
        auto* timbre = new DbAmountEdit(window.get());
        timbre->setCaption(QStringLiteral("TIMBRE"));
        timbre->bind(ops.get(), QStringLiteral("TIMBRE"));
        timbre->move(0, 80);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Nothing has been typed, so the check passes and opens no dialog.
        QVERIFY(checkTypedEntries(window.get()));
        QVERIFY(dialogs->shown.isEmpty());

        timbre->setFocus();
        QTest::keyClicks(timbre, QStringLiteral("2O"));
        date->setFocus();
        // From Home the digits overwrite in place: "310220" over 03/04/2026 replaces day, month
        // and the first two digits of the year, leaving the old "26", which gives 31/02/2026.
        QTest::keyClick(date, Qt::Key_Home);
        QTest::keyClicks(date, QStringLiteral("310220"));
        // Moves to the field that has no error, so that the later hasFocus() checks prove that
        // checkTypedEntries() moved the focus itself.
        ht->setFocus();
        QVERIFY(!checkTypedEntries(window.get()));
        // The first in Tab order is named first: the date (no column caption set).
        QCOMPARE(dialogs->shown.size(), 1);
        QCOMPARE(dialogs->shown.first().kind, QStringLiteral("message"));
        QCOMPARE(dialogs->shown.first().text,
                 QStringLiteral("DATEP : « 31/02/2026 » n'est pas une date qui existe."));
        QVERIFY(date->hasFocus());
        // Once the date is valid, the next check passes over it and stops at TIMBRE, whose text
        // has been waiting since it was typed.
        QTest::keyClick(date, Qt::Key_Home);
        QTest::keyClicks(date, QStringLiteral("01032026"));
        QCOMPARE(ops->value(QStringLiteral("DATEP")).toDate(), QDate(2026, 3, 1));
        QVERIFY(!checkTypedEntries(window.get()));
        // last(), because the recorder still holds the message about the date from the first
        // check.
        QCOMPARE(dialogs->texts().last(), QStringLiteral("TIMBRE : « 2O » n'est pas un montant "
                                                         "(chiffres, un seul séparateur décimal, "
                                                         "blancs entre les milliers)."));
        QVERIFY(timbre->hasFocus());
        // A disabled field cannot be corrected and does not hold the form.
        timbre->setEnabled(false);
        QVERIFY(checkTypedEntries(window.get()));
        ops->cancel();
    }

    // Dates typed as a clerk types them, from each starting point.
    void dateTyping_data()
    {
        QTest::addColumn<QDate>("start");    // stored before; invalid for none
        QTest::addColumn<bool>("click");     // focus by a click in the middle, else by Tab
        QTest::addColumn<QString>("script"); // see typeScript
        QTest::addColumn<QString>("shown");  // text after the focus has left
        QTest::addColumn<QDate>("stored");
        QTest::addColumn<QString>("refusal"); // part of the reason; empty when accepted
        // A default QDate is invalid; as a start it means an empty column, as a result a null one.
        const QDate none;
        const QDate jan20(2024, 1, 20);
        const QDate mar15(2024, 3, 15);
        QTest::newRow("empty, typed with slashes") << none << false << "15/03/2024"
                                                   << "15/03/2024" << mar15 << "";
        QTest::newRow("empty, digits only") << none << false << "15032024"
                                            << "15/03/2024" << mar15 << "";
        // The click would put the cursor in the middle of the field, yet the first digit typed
        // must still become the first digit of the day.
        QTest::newRow("empty, clicked in the middle") << none << true << "15032024"
                                                      << "15/03/2024" << mar15 << "";
        // Moving about in an empty field must not shift where typing begins: even after {End} the
        // date starts at the day.
        QTest::newRow("empty, arrow keys first") << none << false << "{Right}{Right}{End}20/03/2024"
                                                 << "20/03/2024" << QDate(2024, 3, 20) << "";
        // The letters a, b and O are dropped, leaving "15/3/2024"; the lone 3 is then padded to
        // 03, as in the next row.
        QTest::newRow("letters are not taken") << none << false << "1a5b/O3/2024"
                                               << "15/03/2024" << mar15 << "";
        // The separator closes a part early, so "5/" becomes 05 and "3/" becomes 03.
        QTest::newRow("single digits padded") << none << false << "5/3/2024"
                                              << "05/03/2024" << QDate(2024, 3, 5) << "";
        QTest::newRow("over a selected date") << jan20 << false << "15/03/2024"
                                              << "15/03/2024" << mar15 << "";
        QTest::newRow("over a selected date, digits only")
            << jan20 << false << "02032024"
            << "02/03/2024" << QDate(2024, 3, 2) << "";
        // The cursor passes over the separator as it moves.
        QTest::newRow("arrows to the month and retype it")
            << jan20 << false << "{Home}{Right}{Right}03"
            << "20/03/2024" << QDate(2024, 3, 20) << "";
        // Backspace removes the 5 of 2025 and the 4 takes its place. The intermediate state lacks
        // a digit, but only the finished date counts.
        QTest::newRow("backspace corrects the last digit") << none << false << "15/03/2025{BS}4"
                                                           << "15/03/2024" << mar15 << "";
        QTest::newRow("emptied") << jan20 << false << "{Del}"
                                 << "" << none << "";
        QTest::newRow("impossible date") << none << false << "31/02/2024"
                                         << "31/02/2024" << none << "n'est pas une date qui existe";
        // 2023 is not a leap year, so 29 February is refused and the row keeps 20 January 2024
        // while the screen shows what was typed.
        QTest::newRow("impossible over a date") << jan20 << false << "29022023"
                                                << "29/02/2023" << jan20 << "n'est pas une date";
        // Typing over the selection clears the whole old date, so the year stays as blanks rather
        // than keeping 2024, and the row keeps its former date.
        QTest::newRow("unfinished, left") << jan20 << false << "1503"
                                          << "15/03/____" << jan20 << "complète";
        // The date exists in the calendar but lies below the limit: years before 1901 are refused,
        // which leaves 1 January 1900 free to mean "no date".
        QTest::newRow("1900 is not a date here") << none << false << "20/01/1900"
                                                 << "20/01/1900" << none << "avant 1901";
        // Passing through the field without typing must not rewrite the mark: it is shown as
        // empty, but the row still holds 1 January 1900 afterwards.
        QTest::newRow("old no-date mark shows empty") << QDate(1900, 1, 1) << false << ""
                                                      << "" << QDate(1900, 1, 1) << "";
        QTest::newRow("old no-date mark typed over") << QDate(1900, 1, 1) << false << "15032024"
                                                     << "15/03/2024" << mar15 << "";
    }
    // Puts the start date in the row, enters the field by click or Tab, plays the script and
    // leaves with Tab before checking anything.
    void dateTyping()
    {
        QFETCH(QDate, start);
        QFETCH(bool, click);
        QFETCH(QString, script);
        QFETCH(QString, shown);
        QFETCH(QDate, stored);
        QFETCH(QString, refusal);
        QVERIFY(ops->edit());
        // The row starts with 3 April 2026, so the start value has to be set over it, before
        // binding. An invalid start is written as a null of type date.
        QVERIFY(ops->setValue(QStringLiteral("DATEP"),
                              start.isValid() ? QVariant(start)
                                              : QVariant(QMetaType(QMetaType::QDate))));
        // The date sits between two plain fields so that Tab can come in from the first and go out
        // to the last, the creation order being the Tab order.
        auto* before = new QLineEdit(window.get());
        auto* d = new DbDateEdit(window.get());
        d->move(0, 40);
        d->resize(160, d->sizeHint().height());
        auto* after = new QLineEdit(window.get());
        after->move(0, 80);
        d->bind(ops.get(), QStringLiteral("DATEP"));
        // The old mark counts as blank just as a missing date does, even though the row has a
        // value.
        QCOMPARE(d->isBlank(), !start.isValid() || start == QDate(1900, 1, 1));
        if (d->isBlank())
            QCOMPARE(d->text(), QString());
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        if (click) {
            QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(d->width() / 2, d->height() / 2));
        } else {
            before->setFocus();
            QTest::keyClick(before, Qt::Key_Tab);
        }
        QVERIFY(d->hasFocus());
        typeScript(d, script);
        QTest::keyClick(d, Qt::Key_Tab);
        QVERIFY(after->hasFocus());
        // displayText() is what is on the screen, including the blanks of an unfinished entry such
        // as "15/03/____".
        QCOMPARE(d->displayText(), shown);
        const QVariant v = ops->value(QStringLiteral("DATEP"));
        QCOMPARE(v.isNull(), !stored.isValid());
        if (stored.isValid())
            QCOMPARE(v.toDate(), stored);
        QVERIFY2(refusal.isEmpty() ? d->invalidReason().isEmpty()
                                   : d->invalidReason().contains(refusal),
                 qPrintable(d->invalidReason()));
        QCOMPARE(d->isMarked(), !refusal.isEmpty());
        // value() gives a date only if the entry was accepted and is a real one. After a refusal
        // it is invalid even though the row keeps its old date; for the old mark the year test
        // fails, and year() of an invalid date is 0, so an emptied field fails it too.
        QCOMPARE(d->value(), refusal.isEmpty() && stored.year() > 1900 ? stored : QDate());
        ops->cancel();
    }

    // Opens the calendar both ways, by F4 and by its button, and confirms with Return each time.
    void calendarOpensOnTheDateOrToday()
    {
        auto* d = new DbDateEdit(window.get());
        d->bind(ops.get(), QStringLiteral("DATEP"));
        d->resize(160, d->sizeHint().height());
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        d->setFocus();
        // On the stored date; a day later is chosen with the keyboard.
        QTest::keyClick(d, Qt::Key_F4);
        QVERIFY(d->calendar());
        // The popup may take a few turns of the event loop to appear or close, hence the QTRY
        // checks, which poll instead of looking once.
        QTRY_VERIFY(d->calendar()->isVisible());
        QCOMPARE(d->calendar()->selectedDate(), QDate(2026, 4, 3));
        // Keys must go to the widget inside the calendar that handles them, not to the calendar
        // itself. Right moves from 3 to 4 April, and Return stores that date and closes the popup.
        QWidget* grid = d->calendar()->focusWidget();
        QVERIFY(grid);
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Return);
        QTRY_VERIFY(!d->calendar()->isVisible());
        QCOMPARE(ops->value(QStringLiteral("DATEP")).toDate(), QDate(2026, 4, 4));
        QCOMPARE(d->text(), QStringLiteral("04/04/2026"));
        // Emptied, its button opens it on today.
        d->selectAll();
        QTest::keyClick(d, Qt::Key_Delete);
        QVERIFY(ops->value(QStringLiteral("DATEP")).isNull());
        auto* button = d->findChild<QToolButton*>();
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(d->calendar()->isVisible());
        QCOMPARE(d->calendar()->selectedDate(), QDate::currentDate());
        // No arrow key this time: Return alone accepts the day the calendar opened on.
        QTest::keyClick(d->calendar()->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!d->calendar()->isVisible());
        QCOMPARE(ops->value(QStringLiteral("DATEP")).toDate(), QDate::currentDate());
        ops->cancel();
    }

    // setDate() called from code writes to the row at once, without focus or typing; an invalid
    // date empties the field and stores null.
    void dateEditEmptyAndChosen()
    {
        auto* d = new DbDateEdit(window.get());
        d->bind(ops.get(), QStringLiteral("DATEP"));
        QCOMPARE(d->value(), QDate(2026, 4, 3));
        d->setDate(QDate(2026, 5, 1));
        QCOMPARE(ops->value(QStringLiteral("DATEP")).toDate(), QDate(2026, 5, 1));
        d->setDate(QDate());
        QVERIFY(d->isBlank());
        QCOMPARE(d->text(), QString());
        QVERIFY(ops->value(QStringLiteral("DATEP")).isNull());
        ops->cancel();
        // The bound editor must follow the move to the appended row and not go on showing 3 April.
        QVERIFY(ops->append());
        QVERIFY(d->isBlank()); // a new row has no date
        ops->cancel();
    }

    // Editors bound to no row (a date range, a partner asked for a report) keep what is
    // typed or chosen; they used to show it and drop it at once.
    void unboundEditorsKeepTheirValue()
    {
        auto* d = new DbDateEdit(window.get());
        d->setDate(QDate(2026, 5, 1));
        QCOMPARE(d->value(), QDate(2026, 5, 1));
        auto* l = new DbLookupCombo(window.get());
        l->setListSource(partners.get(), QStringLiteral("CODE"), QStringLiteral("NOM"));
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        d->setFocus();
        d->selectAll();
        QTest::keyClick(d, Qt::Key_Delete);
        QTest::keyClicks(d, QStringLiteral("03042026"));
        l->setFocus(); // leaving the date takes it
        QCOMPARE(d->value(), QDate(2026, 4, 3));
        // The typing goes to the combo's inner line edit, and Return settles it: "benam" fits only
        // BENAMAR, so the key is 3.
        QTest::keyClicks(l->lineEdit(), QStringLiteral("benam"));
        QTest::keyClick(l->lineEdit(), Qt::Key_Return);
        QCOMPARE(l->currentKey().toInt(), 3);
        partners->close(); // the list read again keeps the choice
        QVERIFY(partners->open());
        QCOMPARE(l->currentText(), QStringLiteral("BENAMAR"));
        QVERIFY(!ops->isEditing()); // no row was touched
    }

    // The row starts on code 2. Matching ignores case and takes the first name in list order, that
    // is by CODE: "ben" fits 2 and 3 and gives 2. Text that fits no name changes nothing and is
    // replaced by the current choice.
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
        // The partner without a name has its entry too, so the count includes it.
        QCOMPARE(l->count(), 4);
        QCOMPARE(l->currentText(), QStringLiteral("BENALI")); // the row's code 2
        window->show();
        l->setFocus();
        l->lineEdit()->selectAll();
        QTest::keyClicks(l->lineEdit(), typed);
        // Emitted by hand in place of leaving the field or pressing Return, the moments at which
        // QLineEdit sends it; the typed text is matched to a partner then.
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

    // Choosing by arrow key stores at once: Down goes from BENALI to the next entry by code,
    // BENAMAR, and the row gets 3 without the combo being left.
    void lookupChosenFromTheListIsStored()
    {
        auto* l = new DbLookupCombo(window.get());
        l->setListSource(partners.get(), QStringLiteral("CODE"), QStringLiteral("NOM"));
        l->bind(ops.get(), QStringLiteral("CODE"));
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        l->setFocus();
        QTest::keyClick(l, Qt::Key_Down); // next entry of the list
        QCOMPARE(l->currentText(), QStringLiteral("BENAMAR"));
        QCOMPARE(ops->value(QStringLiteral("CODE")).toInt(), 3);
        ops->cancel();
        QCOMPARE(l->currentText(), QStringLiteral("BENALI"));
    }

    // Unlike the lookup combo, the list here only suggests: text that is not in it is stored as
    // typed, in capitals.
    void suggestionBoxStoresWhatIsTyped()
    {
        QVERIFY(c->exec(QStringLiteral("update OPERATION set OBSERVATION='CCP' where NUM=1")));
        // The update above bypassed ops, which still has the row as it was read, so it must read
        // it again before the combo is bound.
        QVERIFY(ops->refresh());
        DataSet accounts(c.get());
        accounts.setSql(QStringLiteral("select distinct OBSERVATION from OPERATION where "
                                       "OBSERVATION is not null"));
        QVERIFY(accounts.open());
        auto* s = new DbSuggestCombo(window.get());
        s->setUpperCase(true);
        s->setListSource(&accounts, QStringLiteral("OBSERVATION"));
        s->bind(ops.get(), QStringLiteral("OBSERVATION"));
        QCOMPARE(s->count(), 1);
        QCOMPARE(s->currentText(), QStringLiteral("CCP"));
        QCOMPARE(ops->state(), DataSet::State::Browse);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        s->setFocus();
        s->lineEdit()->selectAll();
        QTest::keyClicks(s->lineEdit(), QStringLiteral("bna 2"));
        QCOMPARE(s->currentText(), QStringLiteral("BNA 2"));
        QCOMPARE(ops->value(QStringLiteral("OBSERVATION")).toString(), QStringLiteral("BNA 2"));
        // Suggestions read again (another row stored meanwhile) keep what is being typed.
        QVERIFY(c->exec(QStringLiteral("update OPERATION set OBSERVATION='SGA' where NUM=1")));
        QVERIFY(accounts.refresh());
        // Still a single entry: the only stored value went from CCP to SGA, and "BNA 2" exists
        // only in the pending edit, so the query does not return it.
        QCOMPARE(s->count(), 1);
        QCOMPARE(s->itemText(0), QStringLiteral("SGA"));
        QCOMPARE(s->currentText(), QStringLiteral("BNA 2"));
        // Emptied, it stores nothing; chosen from the list, the choice.
        s->lineEdit()->selectAll();
        QTest::keyClick(s->lineEdit(), Qt::Key_Delete);
        QVERIFY(ops->value(QStringLiteral("OBSERVATION")).isNull());
        s->setCurrentIndex(0);
        QCOMPARE(ops->value(QStringLiteral("OBSERVATION")).toString(), QStringLiteral("SGA"));
        ops->cancel();
        // The updates above went straight to the database and cancel() does not undo them;
        // memoFollowsRows() expects this column to be empty.
        QVERIFY(c->exec(QStringLiteral("update OPERATION set OBSERVATION=null where NUM=1")));
    }

    // Compares two editors on the same empty set. The plain one must be tried first, since the
    // other creates a row and the set is then no longer empty.
    void firstEntryStartsARowWhenTheSetIsEmpty()
    {
        DataSet none(c.get());
        // The fixture inserts operations with F_C 'F' only, so this opens without rows but with
        // the columns known.
        none.setSql(QStringLiteral("select * from OPERATION where F_C='X'"));
        none.setUpdateTable(QStringLiteral("OPERATION"));
        none.setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});
        QVERIFY(none.open());
        auto* plain = new DbLineEdit(window.get());
        plain->bind(&none, QStringLiteral("N_FACTURE_BL"));
        auto* starts = new DbLineEdit(window.get());
        starts->link().setAppendWhenEmpty(true);
        starts->bind(&none, QStringLiteral("N_FACTURE_BL"));
        starts->move(0, 40);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        plain->setFocus();
        QTest::keyClicks(plain, QStringLiteral("A"));
        QCOMPARE(plain->text(), QString()); // nothing to write into
        QCOMPARE(none.state(), DataSet::State::Browse);
        starts->setFocus();
        QTest::keyClicks(starts, QStringLiteral("AB"));
        // The first key appends the row and is itself kept: both letters of "AB" arrive in the new
        // row, not just the second.
        QCOMPARE(none.state(), DataSet::State::Insert);
        QCOMPARE(none.rowCount(), 1);
        QCOMPARE(none.value(QStringLiteral("N_FACTURE_BL")).toString(), QStringLiteral("AB"));
        QCOMPARE(starts->text(), QStringLiteral("AB"));
        none.cancel();
    }

    // The list is fixed and cannot be typed into. Binding selects the stored entry without
    // starting an edit, while a change of index writes the text of the entry, not its position.
    void choiceComboLimitedToItsList()
    {
        auto* m = new DbChoiceCombo(window.get());
        m->setChoices(
            {QStringLiteral("Espece"), QStringLiteral("Cheque"), QStringLiteral("Virement")});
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

    // Text set from code reaches the row as typed text would, line break included. This test
    // posts, so its text stays in the database: a test added after it would find OBSERVATION
    // filled.
    void memoFollowsRows()
    {
        auto* memo = new DbMemo(window.get());
        memo->bind(ops.get(), QStringLiteral("OBSERVATION"));
        QCOMPARE(memo->toPlainText(), QString());
        memo->setPlainText(QStringLiteral("ligne 1\nligne 2"));
        QCOMPARE(ops->value(QStringLiteral("OBSERVATION")).toString(),
                 QStringLiteral("ligne 1\nligne 2"));
        QVERIFY(ops->post());
        // Read by a separate query, so it proves that the text reached the table and not only the
        // row held by ops.
        QCOMPARE(
            c->scalar(QStringLiteral("select OBSERVATION from OPERATION where NUM=1"))->toString(),
            QStringLiteral("ligne 1\nligne 2"));
    }
};

// The Q_OBJECT class is defined in a .cpp, so the moc output has to be included after it; that
// output holds the slot table by which QTest finds the tests.
ORVA_TEST_MAIN(TestDbEditors)
#include "tst_dbeditors.moc"
