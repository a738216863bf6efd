/*
 * Drives the partner and operation registers and their editors with simulated keys and clicks,
 * then checks the database, the grids and the messages. A test stores its rows through
 * addPartner() and addOperation(), opens a register with partners() or operations(), and gives
 * whenModal() a script before the click that opens an editor, since that click returns only when
 * the editor is closed. Message boxes go to the ScriptedDialogs put in place by init(), which
 * records their texts. Rows changed from within such a script play the part of another
 * workstation.
 */
#include "Amount.h"
#include "ConflictMarks.h"
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "DatabaseFixture.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "ModalScript.h"
#include "RegisterBar.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Ajouter_Modifier_F_C.h"
#include "U_Ajouter_Modifier_Operation.h"
#include "U_FOURNISSEUR_CLIENT.h"
#include "U_Operation.h"
#include "U_Paiement_Fact.h"

#include "PageControl.h"
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

using namespace orva;
using orva::test::TestServer;
using orva::test::whenModal;

namespace {

// Types as a user would, one key at a time, so masks, validators and change signals take part. In
// a line edit the old text is selected first and thus replaced; any other widget just gets the
// keys.
void typeInto(QWidget* w, const QString& text)
{
    w->setFocus();
    if (auto* le = qobject_cast<QLineEdit*>(w))
        le->selectAll();
    QTest::keyClicks(w, text);
}

/// Leaves a field with Tab, as a user does.
void tabOut(QWidget* w)
{
    QTest::keyClick(w, Qt::Key_Tab);
}

} // namespace

// Windows are built on c1 while the helpers read and write through c2, so a value checked here has
// to be in the database and not just in a window's data set. The dialogs pointer does not own its
// object: it is valid from init() to cleanup().
class TestTradeWindows : public QObject, public orva::test::DatabaseFixture {
    Q_OBJECT

    ScriptedDialogs* dialogs = nullptr;

    // A failure returns from this helper only, so the calling test is marked as failed but still
    // runs on. Statements without a where clause are fine in tests that store a single row.
    void sql(const QString& s, const QVariantMap& p = {})
    {
        QString error;
        QVERIFY2(c2->exec(s, p).ok(&error), qPrintable(error));
    }
    QVariant value(const QString& s, const QVariantMap& p = {}) { return c2->scalar(s, p).value(); }
    void addPartner(const QString& side, int code, const QString& nom)
    {
        sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values (:S, :C, :N)"),
            {{"S", side}, {"C", code}, {"N", nom}});
    }
    // Stores an operation whose amounts agree: the whole total is TOTAL_HT, with tax, stamp and
    // discount at 0, and REST is the total less what is settled. A call with 1000 and 250 stores
    // REST 750. Tests that change the amount in the editor rely on this, because the new total
    // then equals the amount typed.
    void addOperation(const QString& side, int num, int code, const QString& number, double ttc,
                      double regler = 0, const QString& kind = QStringLiteral("Facture"))
    {
        sql(QStringLiteral("insert into OPERATION (F_C, NUM, CODE, FACT_BL, N_FACTURE_BL, DATEP, "
                           "MOD_REG, TOTAL_HT, TOTAL_TVA, TIMBRE, REMISE, TOTAL_TTC, SELECT1, "
                           "REGLER, REST) values (:S, :N, :C, :K, :B, '2026-01-10', 'Cheque', "
                           ":T, 0, 0, 0, :T, 0, :R, :REST)"),
            {{"S", side},
             {"N", num},
             {"C", code},
             {"K", kind},
             {"B", number},
             {"T", ttc},
             {"R", regler},
             {"REST", ttc - regler}});
    }
    // The caption chooses the side: ACHAT works on F rows and VENTE on C rows. The caller owns the
    // window, so it is destroyed when the test function ends, before cleanup() takes the scripted
    // dialogs away.
    std::unique_ptr<TF_Operation> operations(const QString& caption = QStringLiteral("ACHAT"))
    {
        auto w = std::make_unique<TF_Operation>(c1.get(), caption);
        w->resize(1100, 500);
        w->show();
        return w;
    }
    // Same as operations() for the partner register: FOURNISSEUR shows the F rows and CLIENT the C
    // rows, and the caller owns the window.
    std::unique_ptr<TF_FOURNISSEUR_CLIENT>
    partners(const QString& caption = QStringLiteral("FOURNISSEUR"))
    {
        auto w = std::make_unique<TF_FOURNISSEUR_CLIENT>(c1.get(), caption);
        w->resize(1100, 500);
        w->show();
        return w;
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        // One database serves the whole class, since creating and migrating it for each test would
        // be slow; init() empties the tables instead.
        QVERIFY2(prepare(QStringLiteral("tradewin"), &error), qPrintable(error));
    }

    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        // The raw pointer is taken before the move, because d is null afterwards and the tests
        // still need to read the recorded messages.
        dialogs = d.get();
        Dialogs::install(std::move(d));
        // Clears payments, operations and partners before each test and data row. Tests count rows
        // in whole tables and expect the first number to be 1, so a single row left behind would
        // break them.
        sql(QStringLiteral("delete from LISTE_PAIEMENT_LIG"));
        sql(QStringLiteral("delete from LISTE_PAIEMENT"));
        sql(QStringLiteral("delete from OPERATION"));
        sql(QStringLiteral("delete from FOURNISSEUR_CLIENT"));
    }

    void cleanup()
    {
        // Taken away after each test, so the messages and prepared answers of one test can't reach
        // the next. The pointer is cleared as well, as it would otherwise refer to an object that
        // is no longer installed.
        Dialogs::install(nullptr);
        dialogs = nullptr;
    }

    // --- partners ---------------------------------------------------------------------

    void sideFromHostTab_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("side");
        QTest::newRow("suppliers") << "FOURNISSEUR"
                                   << "F";
        QTest::newRow("customers") << "CLIENT"
                                   << "C";
    }
    // The window is built without a caption and has to take its side from the tab it is placed in.
    // Both sides have a partner with code 1, so a row count of 1 together with the F_C of that row
    // shows that the filter works.
    void sideFromHostTab()
    {
        QFETCH(QString, caption);
        QFETCH(QString, side);
        addPartner(QStringLiteral("F"), 1, QStringLiteral("FOUR"));
        addPartner(QStringLiteral("C"), 1, QStringLiteral("CLI"));
        PageControl tabs;
        tabs.addPage(new QWidget, QStringLiteral("other"));
        auto* w = new TF_FOURNISSEUR_CLIENT(c1.get());
        tabs.addPage(w, caption);
        tabs.setCurrentWidget(w);
        tabs.show();
        // The side is known only once the window sits in its tab, so the data set may open after
        // show() has returned; the check polls instead of looking once.
        QTRY_VERIFY(w->FOURNISSEUR_CLIENT->isOpen());
        QCOMPARE(w->S1, side);
        QCOMPARE(w->Panel3->caption(), caption);
        QCOMPARE(w->FOURNISSEUR_CLIENT->rowCount(), 1);
        QCOMPARE(w->FOURNISSEUR_CLIENT->value(QStringLiteral("F_C")).toString(), side);
    }

    // Stores a partner through the editor and checks two things at once: the code is counted per
    // side, and NOM is put in capitals (acme sarl becomes ACME SARL) while VILLE stays as typed.
    void partnerAddNumbersAndCapitals()
    {
        addPartner(QStringLiteral("C"), 7, QStringLiteral("CUSTOMER"));
        auto w = partners();
        // Set by whenModal() when the script has run. Without the check on it, an editor that
        // never opened would skip the assertions in the script and the test could still pass.
        bool ran = false;
        whenModal<TF_Ajouter_Modifier_F_C>(
            [](TF_Ajouter_Modifier_F_C* ed) {
                typeInto(ed->field(QStringLiteral("NOM")), QStringLiteral("acme sarl"));
                typeInto(ed->field(QStringLiteral("VILLE")), QStringLiteral("Oran"));
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
            },
            &ran);
        // Blocks until the script has closed the editor, which is why the script is handed over
        // before the click.
        w->B_Ajoutter_FOURNISSEUR_CLIENT->click();
        QVERIFY(ran);
        // The first supplier is 1 although a customer 7 exists.
        QCOMPARE(
            value(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where F_C='F' and CODE=1"))
                .toString(),
            QStringLiteral("ACME SARL"));
        QCOMPARE(
            value(QStringLiteral("select VILLE from FOURNISSEUR_CLIENT where F_C='F' and CODE=1"))
                .toString(),
            QStringLiteral("Oran"));
        QCOMPARE(w->FOURNISSEUR_CLIENT->rowCount(), 1);
        QVERIFY(dialogs->shown.isEmpty());
    }

    // Escape must undo the typed name in both places: the database keeps KEEP, and the register's
    // data set shows it again and is back in Browse, with no edit left open that a later action
    // could store.
    void partnerCancelStoresNothing()
    {
        addPartner(QStringLiteral("F"), 1, QStringLiteral("KEEP"));
        auto w = partners();
        bool ran = false;
        whenModal<TF_Ajouter_Modifier_F_C>(
            [](TF_Ajouter_Modifier_F_C* ed) {
                typeInto(ed->field(QStringLiteral("NOM")), QStringLiteral("changed"));
                QTest::keyClick(ed, Qt::Key_Escape);
            },
            &ran);
        w->B_Modifier_FOURNISSEUR_CLIENT->click();
        QVERIFY(ran);
        QCOMPARE(
            value(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where CODE=1")).toString(),
            QStringLiteral("KEEP"));
        QCOMPARE(w->FOURNISSEUR_CLIENT->value(QStringLiteral("NOM")).toString(),
                 QStringLiteral("KEEP"));
        QCOMPARE(w->FOURNISSEUR_CLIENT->state(), data::DataSet::State::Browse);
    }

    // SOLDE is the sum of what is left to pay over a partner's operations, invoices and delivery
    // notes alike. Partner 1 has 1000 - 250 = 750 and 100 from a BL, together 850. Partner 3 has
    // 40.50, so the footer shows 890.50.
    void partnerBalances()
    {
        addPartner(QStringLiteral("F"), 1, QStringLiteral("A"));
        addPartner(QStringLiteral("F"), 2, QStringLiteral("NO OPERATIONS"));
        addPartner(QStringLiteral("F"), 3, QStringLiteral("C"));
        addOperation(QStringLiteral("F"), 1, 1, QStringLiteral("1"), 1000, 250);
        addOperation(QStringLiteral("F"), 2, 1, QStringLiteral("2"), 100, 0, QStringLiteral("BL"));
        addOperation(QStringLiteral("F"), 3, 3, QStringLiteral("3"), 40.5);
        // Customer 2 shares its code with supplier 2. If the balance were joined by code alone,
        // supplier 2 would show 999 instead of a blank.
        addOperation(QStringLiteral("C"), 1, 2, QStringLiteral("4"), 999); // other side
        auto w = partners();
        DataGrid* g = w->G_FOURNISSEUR_CLIENT;
        QCOMPARE(g->shownRowCount(), 3);
        // Collected by partner code, so the checks don't depend on the order in which the grid
        // lists its rows.
        QMap<int, QString> solde;
        for (int r = 0; r < g->shownRowCount(); ++r)
            solde.insert(g->rawValue(r, QStringLiteral("CODE")).toInt(),
                         g->displayText(r, QStringLiteral("SOLDE")));
        QCOMPARE(solde.value(1), QStringLiteral("850.00"));
        // No operations gives a blank cell, not 0.00; the two mean different things to the reader.
        QCOMPARE(solde.value(2), QString());
        QCOMPARE(solde.value(3), QStringLiteral("40.50"));
        QCOMPARE(g->footerText(QStringLiteral("SOLDE")), QStringLiteral("890.50"));
        QCOMPARE(g->footerText(QStringLiteral("CODE")), QStringLiteral("3"));
        // The find box narrows the grid and its footers.
        QTest::keyClicks(w->RECH_FOURNISSEUR_CLIENT, QStringLiteral("operations"));
        // The lower-case text finds NO OPERATIONS, so the search ignores case. The SOLDE footer
        // then adds up one blank balance and shows 0.00, although the cell itself stays empty.
        QCOMPARE(g->shownRowCount(), 1);
        QCOMPARE(g->footerText(QStringLiteral("SOLDE")), QStringLiteral("0.00"));
    }

    // Another workstation takes the new partner's code while the editor is open: the entry
    // is stored under the next free code and the clerk is told which.
    void partnerCodeTakenElsewhere()
    {
        auto w = partners();
        bool ran = false;
        whenModal<TF_Ajouter_Modifier_F_C>(
            [&](TF_Ajouter_Modifier_F_C* ed) {
                // Added once the editor is open, so code 1 was still free when the new entry began
                // and the clash shows up only on saving.
                addPartner(QStringLiteral("F"), 1, QStringLiteral("OTHER STATION"));
                typeInto(ed->field(QStringLiteral("NOM")), QStringLiteral("mine"));
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
            },
            &ran);
        w->B_Ajoutter_FOURNISSEUR_CLIENT->click();
        QVERIFY(ran);
        // Exactly one message, naming the old and the new number. Both partners must then exist,
        // the other station's under 1 and the clerk's under 2.
        QCOMPARE(dialogs->texts(), QStringList{data::DataSet::renumberedMessage(1, 2)});
        QCOMPARE(
            value(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where CODE=1")).toString(),
            QStringLiteral("OTHER STATION"));
        QCOMPARE(
            value(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where CODE=2")).toString(),
            QStringLiteral("MINE"));
        QCOMPARE(w->FOURNISSEUR_CLIENT->state(), data::DataSet::State::Browse);
    }

    // Modified from a copy another station changed meanwhile: the editor comes back with
    // that station's values where this clerk typed nothing, the clerk's entries elsewhere
    // (tinted when both changed the field), and "OK" then stores them.
    void partnerEditedFromStaleCopy()
    {
        // Covers two of the cases of a merge. NOM was changed by the other station alone, so its
        // ACME B is taken over. TEL was changed on both sides, so the clerk's 111 stays in the
        // field and the stored 222 appears in the tooltip.
        addPartner(QStringLiteral("F"), 1, QStringLiteral("ACME"));
        auto w = partners();
        bool first = false, second = false;
        whenModal<TF_Ajouter_Modifier_F_C>(
            [&](TF_Ajouter_Modifier_F_C* ed) {
                typeInto(ed->field(QStringLiteral("TEL")), QStringLiteral("111"));
                // Runs after the editor has read the row and before OK, which is what makes the
                // editor's copy stale.
                sql(QStringLiteral("update FOURNISSEUR_CLIENT set NOM='ACME B', TEL='222'"));
                // The script for the second editor has to be in place before the first OK, because
                // that click finds the conflict and leads to the editor opening again.
                whenModal<TF_Ajouter_Modifier_F_C>(
                    [&](TF_Ajouter_Modifier_F_C* again) {
                        QCOMPARE(again->field(QStringLiteral("NOM"))->text(),
                                 QStringLiteral("ACME B"));
                        QCOMPARE(again->field(QStringLiteral("TEL"))->text(),
                                 QStringLiteral("111"));
                        QCOMPARE(again->field(QStringLiteral("TEL"))->toolTip(),
                                 storedValueHint(QStringLiteral("222")));
                        QTest::mouseClick(again->Sauvgarder, Qt::LeftButton);
                    },
                    &second);
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
            },
            &first);
        w->B_Modifier_FOURNISSEUR_CLIENT->click();
        QVERIFY(first);
        QVERIFY(second);
        // A single message means that the second OK went through: the editor had taken over the
        // stored row, so the same change was not reported twice.
        QCOMPARE(dialogs->texts(), QStringList{data::DataSet::conflictMessage()});
        QCOMPARE(value(QStringLiteral("select NOM from FOURNISSEUR_CLIENT")).toString(),
                 QStringLiteral("ACME B"));
        QCOMPARE(value(QStringLiteral("select TEL from FOURNISSEUR_CLIENT")).toString(),
                 QStringLiteral("111"));
    }

    // --- operations -------------------------------------------------------------------

    void operationPresetsAndTotals()
    {
        // Follows a new purchase from the preset values to the stored row. The total is worked out
        // again each time an amount field is left, and it may be changed in no other way.
        addPartner(QStringLiteral("F"), 1, QStringLiteral("ACME"));
        addPartner(QStringLiteral("F"), 2, QStringLiteral("BETA"));
        // Operation 4 belongs to a customer. The new supplier operation must still get NUM 1, as
        // numbers are counted per side.
        addOperation(QStringLiteral("C"), 4, 1, QStringLiteral("S-1"), 10); // the other side
        auto w = operations();
        bool ran = false;
        whenModal<TF_Ajouter_Modifier_Operation>(
            [](TF_Ajouter_Modifier_Operation* ed) {
                QCOMPARE(ed->FF->text(), QStringLiteral("Fournisseur"));
                QCOMPARE(ed->FACT_BL1->currentText(), QStringLiteral("Facture"));
                QCOMPARE(ed->mode_reglement1->currentText(), QStringLiteral("Cheque"));
                QVERIFY(ed->DATE1->isBlank());
                QCOMPARE(ed->HT->amount(), 0.0);
                QCOMPARE(ed->TTC->text(), QStringLiteral("0.00"));
                // Written by the totals only, yet readable: read-only, never greyed out.
                QVERIFY(ed->TTC->isEnabled());
                QVERIFY(ed->TTC->isReadOnly());
                QCOMPARE(ed->TTC->focusPolicy(), Qt::NoFocus);
                QVERIFY(ed->TTC->font().bold());
                // Two suppliers exist and the list offers both, but none is chosen in advance: the
                // clerk has to pick one.
                QCOMPARE(ed->L_FOURNISSEUR_CLIENT->count(), 2);
                QCOMPARE(ed->L_FOURNISSEUR_CLIENT->currentText(), QString());
                QVERIFY(ed->L_FOURNISSEUR_CLIENT->chooseKey(2));
                typeInto(ed->N_FACTURE, QStringLiteral("F-1"));
                typeInto(ed->DATE1, QStringLiteral("04/03/2026"));
                typeInto(ed->HT, QStringLiteral("1000"));
                // Leaving the field is what hands the amount over, so each entry is followed by
                // Tab before the total is read.
                tabOut(ed->HT);
                typeInto(ed->TVA, QStringLiteral("190"));
                tabOut(ed->TVA);
                typeInto(ed->TIMBRE, QStringLiteral("10"));
                tabOut(ed->TIMBRE);
                typeInto(ed->REMISE, QStringLiteral("50"));
                tabOut(ed->REMISE);
                // 1000 + 190 + 10 - 50 = 1150.
                QCOMPARE(ed->TTC->text(), QStringLiteral("1 150.00"));
                // Clicking and typing in the total must change nothing. This also makes sure that
                // the read-only state holds against real key events and not just as a property.
                QTest::mouseClick(ed->TTC, Qt::LeftButton);
                QTest::keyClicks(ed->TTC, QStringLiteral("9"));
                QCOMPARE(ed->TTC->text(), QStringLiteral("1 150.00"));
                // An emptied field becomes 0 and the total follows.
                ed->TVA->setFocus();
                ed->TVA->selectAll();
                QTest::keyClick(ed->TVA, Qt::Key_Delete);
                tabOut(ed->TVA);
                QCOMPARE(ed->TVA->text(), QStringLiteral("0.00"));
                // 1000 + 0 + 10 - 50 = 960.
                QCOMPARE(ed->TTC->text(), QStringLiteral("960.00"));
                // Typing then clicking OK at once: leaving the field recomputes first.
                typeInto(ed->HT, QStringLiteral("2000"));
                // No Tab comes before this click. The click moves the focus, which hands over the
                // 2000 first, so the stored total is 2000 + 0 + 10 - 50 = 1960 and not the earlier
                // 960.
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
            },
            &ran);
        w->B_Ajoutter_OPERATIONClick();
        QVERIFY(ran);
        QVERIFY2(dialogs->shown.isEmpty(), qPrintable(dialogs->texts().join(" | ")));
        QCOMPARE(value(QStringLiteral("select count(*) from OPERATION where F_C='F'")).toInt(), 1);
        QCOMPARE(value(QStringLiteral("select NUM from OPERATION where F_C='F'")).toInt(), 1);
        QCOMPARE(value(QStringLiteral("select CODE from OPERATION where F_C='F'")).toInt(), 2);
        QCOMPARE(value(QStringLiteral("select TOTAL_TTC from OPERATION where F_C='F'")).toDouble(),
                 1960.0);
        // Nothing is settled on a new operation, so REST equals the total.
        QCOMPARE(value(QStringLiteral("select REST from OPERATION where F_C='F'")).toDouble(),
                 1960.0);
        QCOMPARE(value(QStringLiteral("select REGLER from OPERATION where F_C='F'")).toDouble(),
                 0.0);
        QCOMPARE(value(QStringLiteral("select SELECT1 from OPERATION where F_C='F'")).toInt(), 0);
        QCOMPARE(value(QStringLiteral("select DATEP from OPERATION where F_C='F'")).toDate(),
                 QDate(2026, 3, 4));
        QCOMPARE(w->G_OPERATION->shownRowCount(), 1);
        // The partner's name may arrive later than the row, so this check polls, unlike the row
        // count before it.
        QTRY_COMPARE(w->G_OPERATION->displayText(0, QStringLiteral("NOM")), QStringLiteral("BETA"));
    }

    // Text that is not an amount or a date is refused where it is typed: "OK" names the
    // field and goes back to it, nothing of it is stored, and once corrected the row stores.
    void typedEntryRefusedUntilCorrected_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("letter O in the stamp duty")
            << "TIMBRE"
            << "2O"
            << "TIMBRE : « 2O » n'est pas un montant (chiffres, un seul "
               "séparateur décimal, blancs entre les milliers)."
            << "20"
            << "TIMBRE" << QVariant(20.0);
        // 930 000 000 000 000 is above the accepted maximum of 900 719 925 474, so well-formed
        // digits are refused as well. The corrected value is typed with a blank between the
        // thousands and stored as 930000.
        QTest::newRow("beyond what the allocation holds")
            << "HT"
            << "930 000 000 000 000"
            << "TOTAL HT : « 930 000 000 000 000 » dépasse le plus grand montant accepté "
               "(900 719 925 474)."
            << "930 000"
            << "TOTAL_HT" << QVariant(930000.0);
        // The text has the right form, but February 2026 has 28 days; the date is refused and not
        // moved on to 3 March.
        QTest::newRow("impossible date") << "DATE1"
                                         << "31/02/2026"
                                         << "DATE : « 31/02/2026 » n'est pas une date qui existe."
                                         << "28/02/2026"
                                         << "DATEP" << QVariant(QDate(2026, 2, 28));
        // The field completes day and month to two digits while typing, so 3/2/26 stands as
        // 03/02/26__ with two places of the year open. The correction is typed without slashes,
        // which the field puts in itself.
        QTest::newRow("unfinished date") << "DATE1"
                                         << "3/2/26"
                                         << "DATE : « 03/02/26__ » n'est pas une date complète "
                                            "(jj/mm/aaaa)."
                                         << "03022026"
                                         << "DATEP" << QVariant(QDate(2026, 2, 3));
    }
    // Each row spoils one field, checks the refusal, then corrects it in the same editor. The
    // other entries are filled in beforehand, so the bad field is the sole reason why OK can fail.
    void typedEntryRefusedUntilCorrected()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, corrected);
        QFETCH(QString, column);
        QFETCH(QVariant, stored);
        addPartner(QStringLiteral("F"), 1, QStringLiteral("ACME"));
        auto w = operations();
        bool ran = false;
        whenModal<TF_Ajouter_Modifier_Operation>(
            [&](TF_Ajouter_Modifier_Operation* ed) {
                QVERIFY(ed->L_FOURNISSEUR_CLIENT->chooseKey(1));
                typeInto(ed->N_FACTURE, QStringLiteral("F-9"));
                typeInto(ed->DATE1, QStringLiteral("01032026"));
                typeInto(ed->HT, QStringLiteral("100"));
                tabOut(ed->HT);
                // The field is found by its object name, so the names in the data rows must match
                // those set in the editor.
                auto* e = ed->findChild<QLineEdit*>(field);
                QVERIFY(e);
                // Taken before the bad text is typed, so the check after Tab holds whatever the
                // column held, be it a preset, a 0 or nothing.
                const QVariant before = ed->D->value(column);
                typeInto(e, typed);
                tabOut(e);
                QCOMPARE(ed->D->value(column), before); // nothing of it stored
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
                QVERIFY(ed->isVisible());
                // One message, and it came from OK: leaving the field with the bad text must not
                // open a dialog by itself.
                QCOMPARE(dialogs->texts(), QStringList{message});
                QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(e));
                typeInto(e, corrected);
                tabOut(e);
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
            },
            &ran);
        w->B_Ajoutter_OPERATIONClick();
        QVERIFY(ran);
        // Still one message after the corrected entry, so the second OK was accepted without
        // complaint.
        QCOMPARE(dialogs->shown.size(), 1);
        // The column name is placed in the text because SQL parameters can stand for values only,
        // not for names.
        QCOMPARE(value(QStringLiteral("select %1 from OPERATION where F_C='F'").arg(column)),
                 stored);
    }

    // Each amount typed is within the cap, the total they make may not be: "OK" says so
    // and stores nothing until an amount is corrected. The cap itself is accepted.
    void totalBeyondCapRefused_data()
    {
        QTest::addColumn<QStringList>("typed"); // "FIELD=text", typed key by key in turn
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("correction");
        QTest::addColumn<double>("stored");
        const QString beyond = QStringLiteral(
            " dépasse le plus grand montant accepté (900 719 925 474) : corrigez les montants.");
        // Each amount is below the cap of 900 719 925 474, but their sum is 1 800 000 000 000.
        // With TVA corrected to 190 the total is 900 000 000 190.
        QTest::newRow("two amounts of 900 000 000 000")
            << QStringList{"HT=900 000 000 000", "TVA=900 000 000 000"}
            << "Le TOTAL TTC (1 800 000 000 000.00)" + beyond << "TVA=190" << 900000000190.0;
        // A discount is subtracted, so -1 adds 1: the amount alone reaches the cap and the total
        // ends at 900 719 925 475. Setting the discount to 0 brings it back to the cap.
        QTest::newRow("a negative discount past the cap")
            << QStringList{"HT=900 719 925 474", "REMISE=-1"}
            << "Le TOTAL TTC (900 719 925 475.00)" + beyond << "REMISE=0" << 900719925474.0;
        // The largest amount accepted, with its four decimals. Empty texts mark a row that the
        // first OK has to store, and the stored value must equal kMaxAmount.
        QTest::newRow("exactly the cap") << QStringList{"HT=900 719 925 474.0992"} << QString()
                                         << QString() << Amount::kMaxAmount;
    }
    void totalBeyondCapRefused()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        QFETCH(QString, correction);
        QFETCH(double, stored);
        addPartner(QStringLiteral("F"), 1, QStringLiteral("ACME"));
        auto w = operations();
        bool ran = false;
        whenModal<TF_Ajouter_Modifier_Operation>(
            [&](TF_Ajouter_Modifier_Operation* ed) {
                // Splits an entry such as TVA=190 at the equals sign into the object name of the
                // field and the text to type, then leaves the field so that the total follows.
                auto type = [ed](const QString& entry) {
                    auto* e = ed->findChild<QLineEdit*>(entry.section(u'=', 0, 0));
                    QVERIFY(e);
                    typeInto(e, entry.section(u'=', 1));
                    tabOut(e);
                };
                QVERIFY(ed->L_FOURNISSEUR_CLIENT->chooseKey(1));
                typeInto(ed->N_FACTURE, QStringLiteral("F-CAP"));
                typeInto(ed->DATE1, QStringLiteral("01032026"));
                for (const QString& entry : typed)
                    type(entry);
                // No amount is too large by itself, so nothing may be reported before OK; the
                // total is judged there.
                QVERIFY2(dialogs->shown.isEmpty(), qPrintable(dialogs->texts().join(" | ")));
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
                // In the accepted row the click has already closed the editor, so the script ends
                // here without touching it again.
                if (message.isEmpty())
                    return;
                QVERIFY(ed->isVisible());
                QCOMPARE(dialogs->texts(), QStringList{message});
                // No single field is wrong, so the focus goes to the first amount, and the
                // operation table is still empty at this point.
                QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ed->HT));
                QCOMPARE(value(QStringLiteral("select count(*) from OPERATION")).toInt(), 0);
                type(correction);
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
            },
            &ran);
        w->B_Ajoutter_OPERATIONClick();
        QVERIFY(ran);
        QCOMPARE(dialogs->shown.size(), message.isEmpty() ? 0 : 1);
        QCOMPARE(value(QStringLiteral("select TOTAL_TTC from OPERATION where F_C='F'")).toDouble(),
                 stored);
        QCOMPARE(value(QStringLiteral("select REST from OPERATION where F_C='F'")).toDouble(),
                 stored);
    }

    // Presses OK again and again, filling in one entry each time, so the four messages must come
    // in the fixed order of partner, number, date and mode. The number is a single space, which
    // counts as filled in.
    void missingEntriesInOrder()
    {
        addPartner(QStringLiteral("C"), 1, QStringLiteral("CLIENT UN"));
        auto w = operations(QStringLiteral("VENTE"));
        bool ran = false;
        whenModal<TF_Ajouter_Modifier_Operation>(
            [](TF_Ajouter_Modifier_Operation* ed) {
                QCOMPARE(ed->FF->text(), QStringLiteral("Client"));
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
                ed->L_FOURNISSEUR_CLIENT->chooseKey(1);
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
                typeInto(ed->N_FACTURE, QStringLiteral(" "));
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
                ed->DATE1->setDate(QDate(2026, 5, 6));
                // A new operation starts with Cheque, so the mode has to be cleared by hand to get
                // the last message.
                ed->mode_reglement1->setCurrentIndex(-1);
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
                QVERIFY(ed->isVisible());
                QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ed->mode_reglement1));
                QTest::mouseClick(ed->Anuller, Qt::LeftButton);
            },
            &ran);
        w->B_Ajoutter_OPERATIONClick();
        QVERIFY(ran);
        QCOMPARE(dialogs->texts(), (QStringList{"Saisie le Nom", "Saisie le N° FACTURE/BL",
                                                "Saisie le DATE", "Saisie le mode_reglement"}));
        // After cancelling, neither the database nor the register's own data set may hold the
        // unfinished row.
        QCOMPARE(value(QStringLiteral("select count(*) from OPERATION")).toInt(), 0);
        QCOMPARE(w->OPERATION->rowCount(), 0);
    }

    // The number is checked on "OK": the editor stays open with its entries.
    void duplicateNumberKeepsEditorOpen()
    {
        // The stored document is a delivery note and the new one an invoice; the same number for
        // the same supplier is refused all the same.
        addPartner(QStringLiteral("F"), 1, QStringLiteral("ACME"));
        addOperation(QStringLiteral("F"), 1, 1, QStringLiteral("F-12"), 100, 0,
                     QStringLiteral("BL"));
        auto w = operations();
        bool ran = false;
        whenModal<TF_Ajouter_Modifier_Operation>(
            [this](TF_Ajouter_Modifier_Operation* ed) {
                ed->L_FOURNISSEUR_CLIENT->chooseKey(1);
                typeInto(ed->N_FACTURE, QStringLiteral("F-12"));
                ed->DATE1->setDate(QDate(2026, 2, 2));
                typeInto(ed->HT, QStringLiteral("500"));
                tabOut(ed->HT);
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
                QVERIFY(ed->isVisible());
                QCOMPARE(dialogs->texts(), QStringList{"N° Facture Existe"});
                // The refusal must not cost the clerk the other entries: the amount is still
                // there, and the focus is on the number, the one thing to change.
                QCOMPARE(ed->HT->amount(), 500.0);
                QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ed->N_FACTURE));
                typeInto(ed->N_FACTURE, QStringLiteral("F-13"));
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
            },
            &ran);
        w->B_Ajoutter_OPERATIONClick();
        QVERIFY(ran);
        QCOMPARE(value(QStringLiteral("select TOTAL_TTC from OPERATION where N_FACTURE_BL='F-13'"))
                     .toDouble(),
                 500.0);
        // The refused first try used up no number: the highest NUM is 1, so the corrected entry is
        // stored as 2.
        QCOMPARE(
            value(QStringLiteral("select NUM from OPERATION where N_FACTURE_BL='F-13'")).toInt(),
            2);
        QCOMPARE(dialogs->shown.size(), 1);
    }

    void duplicateAcrossPartnersAndSides_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same supplier") << "ACHAT" << 1 << false;
        QTest::newRow("another supplier") << "ACHAT" << 2 << true;
        QTest::newRow("a customer") << "VENTE" << 1 << true;
    }
    // The stored F-12 belongs to supplier 1. The same text is refused for that supplier only;
    // supplier 2 and customer 1 may use it, although customer 1 has the same code.
    void duplicateAcrossPartnersAndSides()
    {
        QFETCH(QString, caption);
        QFETCH(int, code);
        QFETCH(bool, accepted);
        // Codes 1 and 2 exist on both sides, so the partner can be chosen in each data row and the
        // document number alone decides the outcome.
        for (const char* side : {"F", "C"}) {
            addPartner(QString::fromLatin1(side), 1, QStringLiteral("UN"));
            addPartner(QString::fromLatin1(side), 2, QStringLiteral("DEUX"));
        }
        addOperation(QStringLiteral("F"), 1, 1, QStringLiteral("F-12"), 100, 0,
                     QStringLiteral("BL"));
        auto w = operations(caption);
        bool ran = false;
        whenModal<TF_Ajouter_Modifier_Operation>(
            [code](TF_Ajouter_Modifier_Operation* ed) {
                ed->L_FOURNISSEUR_CLIENT->chooseKey(code);
                typeInto(ed->N_FACTURE, QStringLiteral("F-12"));
                ed->DATE1->setDate(QDate(2026, 2, 2));
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
                // A refused entry leaves the editor open. It has to be cancelled here, or the
                // modal call that opened it would never return.
                if (ed->isVisible())
                    QTest::mouseClick(ed->Anuller, Qt::LeftButton);
            },
            &ran);
        w->B_Ajoutter_OPERATIONClick();
        QVERIFY(ran);
        QCOMPARE(value(QStringLiteral("select count(*) from OPERATION where N_FACTURE_BL='F-12'"))
                     .toInt(),
                 accepted ? 2 : 1);
        QCOMPARE(dialogs->texts(), accepted ? QStringList() : QStringList{"N° Facture Existe"});
    }

    void modifyKeepsNumberAndRest_data()
    {
        QTest::addColumn<QString>("ht");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<double>("ttc");
        // The operation has 333.33 of 500 settled. Raised to 1000.10 it leaves 666.77, lowered to
        // 333.33 it leaves 0, and 333.32 is one cent too low, so the row keeps 500 with 166.67 to
        // pay.
        QTest::newRow("raise") << "1000.1" << true << 1000.1;
        QTest::newRow("down to what is settled") << "333.33" << true << 333.33;
        QTest::newRow("below what is settled") << "333.32" << false << 500.0;
    }
    void modifyKeepsNumberAndRest()
    {
        QFETCH(QString, ht);
        QFETCH(bool, saved);
        QFETCH(double, ttc);
        addPartner(QStringLiteral("F"), 1, QStringLiteral("ACME"));
        addOperation(QStringLiteral("F"), 1, 1, QStringLiteral("F-12"), 500, 333.33);
        auto w = operations();
        bool ran = false;
        // Test functions run once per data row, and ht and saved are copied into the script so
        // that it carries its own values.
        whenModal<TF_Ajouter_Modifier_Operation>(
            [this, ht, saved](TF_Ajouter_Modifier_Operation* ed) {
                // The number can be edited because no payment line refers to this operation;
                // attachedOperation() covers the other case. It is left alone here, and the save
                // must not report the row as a duplicate of itself.
                QVERIFY(ed->N_FACTURE->isEnabled());
                typeInto(ed->HT, ht);
                tabOut(ed->HT);
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
                QCOMPARE(ed->isVisible(), !saved);
                if (!saved) {
                    QCOMPARE(dialogs->shown.size(), 1);
                    QVERIFY(dialogs->shown.first().text.contains(QStringLiteral("réglé")));
                    QTest::mouseClick(ed->Anuller, Qt::LeftButton);
                }
            },
            &ran);
        w->B_Modifier_OPERATIONClick();
        QVERIFY(ran);
        const double storedTtc =
            value(QStringLiteral("select TOTAL_TTC from OPERATION where NUM=1")).toDouble();
        QCOMPARE(storedTtc, ttc);
        QCOMPARE(value(QStringLiteral("select REST from OPERATION where NUM=1")).toDouble(),
                 saved ? ttc - 333.33 : 500.0 - 333.33);
        QCOMPARE(value(QStringLiteral("select N_FACTURE_BL from OPERATION where NUM=1")).toString(),
                 QStringLiteral("F-12"));
        // The register's data set has to agree with the database in both outcomes: the new total
        // after a save, the old 500 after a cancel.
        QCOMPARE(w->OPERATION->value(QStringLiteral("TOTAL_TTC")).toDouble(), ttc);
    }

    // A payment line refers to this operation. The entries that identify it (partner, number and
    // date) are therefore locked in the editor, while the amount may still be changed. The delete
    // button then opens a list of those payments and leaves the operation in place.
    void attachedOperation()
    {
        addPartner(QStringLiteral("F"), 1, QStringLiteral("ACME"));
        addOperation(QStringLiteral("F"), 1, 1, QStringLiteral("F-77"), 500, 200);
        // Payment 3 settles 200 of the 500, which agrees with the amounts of the operation stored
        // just before. The line names the operation through F_C and NUM.
        sql(QStringLiteral(
            "insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
            "NET_A_PAYER_REST, REGLER, REST) values ('F', 3, 1, '2026-01-15', 500, 200, 300)"));
        auto w = operations();
        bool ran = false;
        whenModal<TF_Ajouter_Modifier_Operation>(
            [](TF_Ajouter_Modifier_Operation* ed) {
                QVERIFY(!ed->L_FOURNISSEUR_CLIENT->isEnabled());
                QVERIFY(!ed->N_FACTURE->isEnabled());
                QVERIFY(!ed->DATE1->isEnabled()); // revert finds the invoice by its date
                QVERIFY(ed->HT->isEnabled());
                QTest::mouseClick(ed->Anuller, Qt::LeftButton);
            },
            &ran);
        w->B_Modifier_OPERATIONClick();
        QVERIFY(ran);
        // "Supprimé" shows the lines and deletes nothing.
        dialogs->answers << QMessageBox::Yes << QMessageBox::Yes;
        // Collects the displayed texts and not the raw values, so the date format and the two
        // decimals are checked too. The list stays empty if the window never opens, and the
        // comparison then fails.
        QStringList seen;
        whenModal<TF_Paiement_Fact>(
            [&seen](TF_Paiement_Fact* d) {
                QCOMPARE(d->windowTitle(), QStringLiteral("F_Paiement_Fact"));
                QCOMPARE(d->G->shownRowCount(), 1);
                for (const char* f : {"NUM_PAIEMENT", "N_FACTURE_BL", "DATEP", "REGLER", "REST"})
                    seen << d->G->displayText(0, QString::fromLatin1(f));
                d->close();
            },
            &ran);
        w->B_Suppriner_OPERATION->click();
        QVERIFY(ran);
        QCOMPARE(seen, (QStringList{"3", "F-77", "15/01/2026", "200.00", "300.00"}));
        // Two Yes answers were ready, yet no question was asked. Had there been one, it would have
        // been confirmed and the row count that follows would show the loss.
        QVERIFY(dialogs->shown.isEmpty());
        QCOMPARE(value(QStringLiteral("select count(*) from OPERATION")).toInt(), 1);
        // The payment lines are needed only while their list is shown, so their data set must be
        // closed again afterwards.
        QVERIFY(!w->LISTE_PAIEMENT_LIG->isOpen());
    }

    // Another workstation takes the number while the editor is open: the database refuses
    // the save, the user is told and the entry comes back.
    void operationNumberTakenElsewhere()
    {
        addPartner(QStringLiteral("F"), 1, QStringLiteral("ACME"));
        auto w = operations();
        bool ran = false;
        whenModal<TF_Ajouter_Modifier_Operation>(
            [&](TF_Ajouter_Modifier_Operation* ed) {
                // NUM 1 was free when the editor opened and is taken before OK, so the clash comes
                // up only when the row is stored.
                addOperation(QStringLiteral("F"), 1, 1, QStringLiteral("OTHER"), 1);
                ed->L_FOURNISSEUR_CLIENT->chooseKey(1);
                typeInto(ed->N_FACTURE, QStringLiteral("MINE"));
                ed->DATE1->setDate(QDate(2026, 2, 2));
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
            },
            &ran);
        w->B_Ajoutter_OPERATIONClick();
        QVERIFY(ran);
        // The clerk's row ends up under NUM 2 with one message and without a second editor, since
        // none is scripted here. Browse at the end shows that no edit was left open.
        QCOMPARE(dialogs->texts(), QStringList{data::DataSet::renumberedMessage(1, 2)});
        QCOMPARE(value(QStringLiteral("select N_FACTURE_BL from OPERATION where NUM=2")).toString(),
                 QStringLiteral("MINE"));
        QCOMPARE(w->OPERATION->state(), data::DataSet::State::Browse);
    }

    // The clerk raises an invoice from a copy read before another station settled 600 of
    // it: the save is refused, the editor comes back on the stored row with the clerk's
    // entries over it (a field both changed is tinted, the stored value in its tooltip),
    // and the next "OK" stores REST from the stored REGLER.
    void operationEditedFromStaleCopy()
    {
        // The point is REST: the clerk's copy still says that nothing is settled, which would give
        // 1100. Worked out from the stored REGLER it is 1100 - 600 = 500, so the other station's
        // payment is not lost.
        addPartner(QStringLiteral("F"), 1, QStringLiteral("ACME"));
        addOperation(QStringLiteral("F"), 1, 1, QStringLiteral("F-1"), 1000);
        auto w = operations();
        bool first = false, second = false;
        whenModal<TF_Ajouter_Modifier_Operation>(
            [&](TF_Ajouter_Modifier_Operation* ed) {
                typeInto(ed->HT, QStringLiteral("1100"));
                tabOut(ed->HT);
                typeInto(ed->cxDBTextEdit5, QStringLiteral("mine"));
                // Changes OBSERVATION, which the clerk has changed too, and REGLER and REST, which
                // the clerk can't type. The second editor must show a conflict for the first of
                // these.
                sql(QStringLiteral("update OPERATION set REGLER=600, REST=400, "
                                   "OBSERVATION='theirs'"));
                whenModal<TF_Ajouter_Modifier_Operation>(
                    [&](TF_Ajouter_Modifier_Operation* again) {
                        QCOMPARE(again->TTC->text(), QStringLiteral("1 100.00"));
                        QCOMPARE(again->cxDBTextEdit5->text(), QStringLiteral("mine"));
                        QCOMPARE(again->cxDBTextEdit5->toolTip(),
                                 storedValueHint(QStringLiteral("theirs")));
                        // Only the clerk changed this amount, so there is no stored value to point
                        // out and the tooltip stays empty.
                        QVERIFY(again->HT->toolTip().isEmpty());
                        QTest::mouseClick(again->Sauvgarder, Qt::LeftButton);
                    },
                    &second);
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
            },
            &first);
        w->B_Modifier_OPERATIONClick();
        QVERIFY(first);
        QVERIFY(second);
        QCOMPARE(dialogs->texts(),
                 QStringList{QStringLiteral("Cette fiche a été modifiée sur un autre poste.")});
        QCOMPARE(value(QStringLiteral("select TOTAL_TTC from OPERATION")).toDouble(), 1100.0);
        QCOMPARE(value(QStringLiteral("select REGLER from OPERATION")).toDouble(), 600.0);
        QCOMPARE(value(QStringLiteral("select REST from OPERATION")).toDouble(), 500.0);
        QCOMPARE(value(QStringLiteral("select OBSERVATION from OPERATION")).toString(),
                 QStringLiteral("mine"));
    }

    // --- two workstations -------------------------------------------------------------

    void otherWorkstationUpdatesBalancesAndList()
    {
        // Nothing is clicked here: both registers must follow changes made through the other
        // connection by themselves. The first checks record the empty state, so the values seen
        // later can't have been there from the start.
        addPartner(QStringLiteral("F"), 1, QStringLiteral("ACME"));
        auto p = partners();
        auto o = operations();
        QCOMPARE(o->G_OPERATION->shownRowCount(), 0);
        QCOMPARE(p->G_FOURNISSEUR_CLIENT->displayText(0, QStringLiteral("SOLDE")), QString());
        addOperation(QStringLiteral("F"), 1, 1, QStringLiteral("F-1"), 1200, 200);
        // News of a change takes a moment to arrive, so these checks poll. The new operation has
        // 1200 - 200 = 1000 left to pay, which the partner register shows as the balance.
        QTRY_COMPARE(o->G_OPERATION->shownRowCount(), 1);
        QTRY_COMPARE(p->G_FOURNISSEUR_CLIENT->displayText(0, QStringLiteral("SOLDE")),
                     QStringLiteral("1 000.00"));
        sql(QStringLiteral("update FOURNISSEUR_CLIENT set NOM='ACME 2'"));
        // The name is stored with the partner, yet the operation list shows it, so that list has
        // to react to changes of partners as well.
        QTRY_COMPARE(o->G_OPERATION->displayText(0, QStringLiteral("NOM")),
                     QStringLiteral("ACME 2"));
        QCOMPARE(o->G_OPERATION->footerText(QStringLiteral("REST")), QStringLiteral("1 000.00"));
    }

    // An event while the editor is open neither stores the row early nor loses what was
    // typed; the list catches up when the editor closes.
    void refreshWhileEditorOpen()
    {
        addPartner(QStringLiteral("F"), 1, QStringLiteral("ACME"));
        addOperation(QStringLiteral("F"), 1, 1, QStringLiteral("F-1"), 100);
        auto w = operations();
        bool ran = false;
        whenModal<TF_Ajouter_Modifier_Operation>(
            [&](TF_Ajouter_Modifier_Operation* ed) {
                typeInto(ed->cxDBTextEdit5, QStringLiteral("en cours"));
                addOperation(QStringLiteral("F"), 2, 1, QStringLiteral("F-2"), 50);
                // Waits until the news has reached the data set and is being held back. Checking
                // earlier would prove nothing, as the event might not have arrived yet.
                QTRY_VERIFY(w->OPERATION->refreshPending());
                // Compared with a null string because OBSERVATION was never filled in: the text
                // typed so far must not have reached the database.
                QCOMPARE(value(QStringLiteral("select OBSERVATION from OPERATION where NUM=1")),
                         QVariant(QMetaType(QMetaType::QString)));
                QCOMPARE(ed->cxDBTextEdit5->text(), QStringLiteral("en cours"));
                // The second operation exists in the database by now, but the list must not take
                // it in while a row is being edited.
                QCOMPARE(w->OPERATION->rowCount(), 1);
                QTest::mouseClick(ed->Sauvgarder, Qt::LeftButton);
            },
            &ran);
        w->B_Modifier_OPERATIONClick();
        QVERIFY(ran);
        QCOMPARE(value(QStringLiteral("select OBSERVATION from OPERATION where NUM=1")).toString(),
                 QStringLiteral("en cours"));
        QTRY_COMPARE(w->OPERATION->rowCount(), 2);
        // The refresh that was held back must leave the current row where it was, on operation 1,
        // and not jump to the one just added.
        QCOMPARE(w->OPERATION->value(QStringLiteral("NUM")).toInt(), 1);
    }

    // Fixes the object names, texts and sizes that code and users rely on. Controls are looked up
    // by name as text, so a renamed control fails here and not at compile time.
    void namedControls()
    {
        auto o = operations();
        for (const char* n :
             {"B_Ajoutter_OPERATION", "B_Modifier_OPERATION", "B_Suppriner_OPERATION", "B_Excel",
              "B_Imprimer_OPERATION", "RECH_OPERATION", "G_OPERATION", "Panel3"})
            QVERIFY2(o->findChild<QWidget*>(QString::fromLatin1(n)), n);
        QCOMPARE(o->RECH_OPERATION->placeholderText(), QStringLiteral(" Recherche"));
        QCOMPARE(o->B_Suppriner_OPERATION->toolTip(), QStringLiteral("Supprimé"));
        QStringList captions;
        for (const auto& c : o->G_OPERATION->visibleColumns())
            captions << c.caption;
        // Compares the whole list, so a column that is added, hidden, renamed or moved fails the
        // test.
        QCOMPARE(captions,
                 (QStringList{"NOM", "FACT/BL", "NUMERO", "DATE", "MOD. REG.", "TOTAL HT",
                              "TOTAL TVA", "TIMBRE", "REMISE", "TOTAL TTC", "REGLÉ", "RESTE"}));
        auto p = partners(QStringLiteral("CLIENT"));
        for (const char* n : {"B_Ajoutter_FOURNISSEUR_CLIENT", "B_Modifier_FOURNISSEUR_CLIENT",
                              "B_Suppriner_FOURNISSEUR_CLIENT", "B_Excel",
                              "RECH_FOURNISSEUR_CLIENT", "G_FOURNISSEUR_CLIENT"})
            QVERIFY2(p->findChild<QWidget*>(QString::fromLatin1(n)), n);
        QCOMPARE(p->G_FOURNISSEUR_CLIENT->rowHeight(), 28);
        QCOMPARE(p->G_FOURNISSEUR_CLIENT->headerHeight(), 30);
    }
};

// Supplies main() for the class. The .moc include after it is needed because the Q_OBJECT class is
// declared in a .cpp file.
ORVA_TEST_MAIN(TestTradeWindows)
#include "tst_trade_windows.moc"
