// The payments window and its invoice picker, driven as a user does: buttons, the picker's
// ticks, the scripted message boxes; and a second workstation watching through events.
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "EventAlerter.h"
#include "ModalScript.h"
#include "PageControl.h"
#include "PaymentLines.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Data1.h"
#include "U_Paiement_Facture.h"
#include "U_select_fact.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace orva;
using orva::test::TestServer;

namespace {

// Non-owning pointer: Dialogs::install takes the object itself, and the tests keep this view of it
// to queue answers and read what was shown. It is set in initTestCase, so it must not be used
// before that has run.
ScriptedDialogs* g_dialogs = nullptr;

} // namespace

// Drives the payments window against a real test database shared by the whole run. Rows are
// prepared and results read back with SQL over a connection of the test's own, while the actions
// go through the window's buttons and fields. That way a check on stored data does not rely on
// what the window believes. init empties the tables before each test and each data row, so a test
// starts from two partners per side and builds the rest itself. Message box answers are queued
// before the click that needs them, and the picker is worked by a script installed before it
// opens.
class TestPaiementFacture : public QObject {
    Q_OBJECT

    QString path;
    // The helpers sql and scalar go through this connection. Being separate from the window's, it
    // shows what the window has really stored, not edits still pending in its fields.
    std::unique_ptr<data::Connection> c2; // another workstation
    // Made once and lent as a raw pointer to the windows under test, so it has to outlive them.
    // The windows are local to their tests, which guarantees that.
    std::unique_ptr<TData1> data1;

    // Runs one statement as the other workstation, with values bound by name. A failed statement
    // fails the test with the server's message and the SQL text, but QVERIFY2 returns from this
    // helper, not from the test that called it.
    void sql(const QString& text, const QVariantMap& params = {})
    {
        QString error;
        QVERIFY2(c2->exec(text, params).ok(&error), qPrintable(error + u'\n' + text));
    }
    // First value of a query, read past the window. An error from the server is printed as a
    // warning, since a helper that returns a value cannot use the QVERIFY macros, which return
    // nothing.
    QVariant scalar(const QString& text)
    {
        const auto v = c2->scalar(text);
        if (!v)
            qWarning() << v.message();
        return v.value();
    }

    // Stores an unpaid invoice: total and remainder both start at rest, with nothing settled and
    // no tick. The number also gives the default document name and the day in January 2026, so it
    // has to lie between 1 and 31. For example, number 3 with 300.5 becomes FA-3, dated
    // 2026-01-03, with 300.5 remaining. :R is bound once and fills both amount columns.
    void addOperation(const QString& side, int num, int code, double rest, const QString& doc = {})
    {
        sql(QStringLiteral("insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, CODE, "
                           "TOTAL_TTC, REGLER, REST, SELECT1) values (:S, :N, 'Facture', :DOC, "
                           ":D, :C, :R, 0, :R, 0)"),
            {{QStringLiteral("S"), side},
             {QStringLiteral("N"), num},
             {QStringLiteral("DOC"), doc.isEmpty() ? QStringLiteral("FA-%1").arg(num) : doc},
             {QStringLiteral("D"), QDate(2026, 1, num)},
             {QStringLiteral("C"), code},
             {QStringLiteral("R"), rest}});
    }

    // Stores a payment with amount 0 and the fixed date 2026-03-01. Tests that validate set the
    // amount afterwards, by SQL or by typing. typedEntryRefusedOnValider relies on that date to
    // show that the stored row was left alone.
    void addPayment(const QString& side, int num, int code, int valide = 0,
                    const QString& compte = QStringLiteral("BNA"))
    {
        sql(QStringLiteral("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, COMPTE, "
                           "MONTANT_PAIEMENT, VALIDE, UTILISATEUR) values (:S, :N, :C, "
                           "'2026-03-01', :A, 0, :V, 'admin')"),
            {{QStringLiteral("S"), side},
             {QStringLiteral("N"), num},
             {QStringLiteral("C"), code},
             {QStringLiteral("A"), compte},
             {QStringLiteral("V"), valide}});
    }

    // Counts stored lines on the supplier side only; a test on customer payments would need its
    // own query.
    int lineCount(int payment = 1)
    {
        return scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG where F_C='F' and "
                                     "NUM_PAIEMENT=%1")
                          .arg(payment))
            .toInt();
    }

    // Opens and shows a window but does not wait for it to become active. Tests that depend on
    // keyboard focus wait for that themselves before typing.
    std::unique_ptr<TF_Paiement_Facture>
    window(const QString& caption = QStringLiteral("Paiement Fournisseur"))
    {
        auto w = std::make_unique<TF_Paiement_Facture>(data1.get(), caption);
        w->resize(1100, 600);
        w->show();
        return w;
    }

    /// Payment 1 of 1000 with two lines (FA-1 200, FA-2 800), in a window shown and active.
    std::unique_ptr<TF_Paiement_Facture> paymentWithTwoLines()
    {
        // The rows are stored before the window is built, so it finds them when it first reads its
        // lists. The amount equals the two remainders, 200 + 800 = 1000, so a plain "Valider"
        // settles both invoices in full.
        addPayment(QStringLiteral("F"), 1, 1);
        addOperation(QStringLiteral("F"), 1, 1, 200);
        addOperation(QStringLiteral("F"), 2, 1, 800);
        // No where clause is needed: init emptied the table, so payment 1 is its one row.
        sql(QStringLiteral("update LISTE_PAIEMENT set MONTANT_PAIEMENT=1000"));
        auto w = window();
        // A helper returning a pointer cannot use QVERIFY, so failure to become active is passed
        // on as null. Callers must check the result before using it.
        if (!QTest::qWaitForWindowActive(w.get()))
            return nullptr;
        addThroughPicker(
            *w,
            [&](TF_select_fact* p) {
                tick(p, {"FA-1", "FA-2"});
            },
            true);
        return w;
    }

    /// Runs "Ajouter" on the current payment; `act` works the picker, then OK or Cancel.
    void addThroughPicker(TF_Paiement_Facture& w, const std::function<void(TF_select_fact*)>& act,
                          bool ok)
    {
        // The script must exist before the click on "Ajouter": the picker is modal, so click()
        // returns after the picker has closed. For the same reason callers can let act fill local
        // variables by reference and check them right after this call.
        test::ModalScript<TF_select_fact> picker([&](TF_select_fact* p) {
            act(p);
            (ok ? p->Sauvgarder : p->Anuller)->click();
        });
        w.Ajoutter1->click();
    }

    /// Ticks the picker's rows whose N_FACTURE_BL is listed.
    static void tick(TF_select_fact* p, const QStringList& docs)
    {
        // Documents the picker does not list are passed over without a failure. A test that
        // depends on a tick has to notice this through the line count, the sums or the listed
        // documents.
        for (int r = 0; r < p->OPERATION->rowCount(); ++r)
            if (docs.contains(p->OPERATION->value(r, QStringLiteral("N_FACTURE_BL")).toString()))
                QVERIFY(p->setTicked(r, true));
    }

    // How a field is painted: its most frequent colour inside the frame (the background)
    // and its darkest (the text).
    struct FieldLook {
        // Both colours are stored without alpha. Zero is also plain black, so a field too small to
        // be sampled would look black on black.
        QRgb background = 0;
        QRgb text = 0;
    };
    static FieldLook lookOf(QWidget* field)
    {
        // Renders the widget as it would be painted now, so the comparison covers the enabled
        // state, palette and style together rather than a property that might not reach the
        // screen.
        const QImage img = field->grab().toImage();
        QHash<QRgb, int> count;
        FieldLook look;
        // One above the highest value qGray can return, 255, so the first pixel sampled is taken
        // even if it is white.
        int darkest = 256;
        // Four pixels are skipped on each side to keep the frame out of the count. A field must
        // therefore be more than 8 pixels wide and high to give a result.
        for (int y = 4; y < img.height() - 4; ++y)
            for (int x = 4; x < img.width() - 4; ++x) {
                // Alpha is masked off so that equal colours fall under one key and two looks can
                // be compared with plain equality.
                const QRgb c = img.pixel(x, y) & RGB_MASK;
                ++count[c];
                if (qGray(c) < darkest) {
                    darkest = qGray(c);
                    look.text = c;
                }
            }
        int most = 0;
        // Text covers far fewer pixels than the area behind it, so the commonest colour is the
        // background. Antialiased glyph edges spread over many shades and do not outvote it.
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                look.background = it.key();
            }
        return look;
    }

    // Documents shown by the picker, sorted so that checks do not depend on its row order. The
    // sort is by text, so FA-10 would come before FA-2, and expected lists have to be written that
    // way.
    static QStringList listed(TF_select_fact* p)
    {
        QStringList out;
        for (int r = 0; r < p->OPERATION->rowCount(); ++r)
            out << p->OPERATION->value(r, QStringLiteral("N_FACTURE_BL")).toString();
        out.sort();
        return out;
    }

private slots:
    // Runs once for the whole class. The order matters: the database must exist before either
    // connection opens it, and the test's own connection must be up before the seed statement
    // runs. path is kept because a later test connects a second station to the same database.
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = TestServer::instance().createDatabase(QStringLiteral("paiement"), true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        c2 = TestServer::instance().connect(path, &error);
        QVERIFY2(c2, qPrintable(error));
        // Update-or-insert works whether or not the new database already has this user, where a
        // plain insert could collide. New payments are expected to carry the same user name.
        sql(QStringLiteral("update or insert into UTILISATEUR (UTILISATEUR) values ('admin') "
                           "matching (UTILISATEUR)"));
        TestServer::instance().useTestSettings();
        data1 = std::make_unique<TData1>();
        QVERIFY2(data1->connectTo(TestServer::instance().server(), path, &error),
                 qPrintable(error));
        auto d = std::make_unique<ScriptedDialogs>();
        // The raw pointer has to be taken before the move, which leaves d empty.
        g_dialogs = d.get();
        Dialogs::install(std::move(d));
    }

    // Qt calls this before each test function and again before each data row, so rows of one table
    // do not see each other's data.
    void init()
    {
        orva::test::failOnWarnings();
        // Both lists are emptied: messages from an earlier test would upset the counts, and an
        // unused answer would be given to the next question asked.
        g_dialogs->shown.clear();
        g_dialogs->answers.clear();
        // Tables are emptied from the dependent rows up: lines, then payments and operations, then
        // the partners they point to by code.
        sql(QStringLiteral("delete from LISTE_PAIEMENT_LIG"));
        sql(QStringLiteral("delete from LISTE_PAIEMENT"));
        sql(QStringLiteral("delete from OPERATION"));
        sql(QStringLiteral("delete from FOURNISSEUR_CLIENT"));
        // Both sides get the same codes 1 and 2 under different names, such as F-ALPHA and
        // C-ALPHA. A lookup that matched on the code and forgot the side would show the wrong name
        // or too many rows.
        for (const QString& side : {QStringLiteral("F"), QStringLiteral("C")}) {
            sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values (:S, 1, "
                               ":N)"),
                {{QStringLiteral("S"), side},
                 {QStringLiteral("N"), side + QStringLiteral("-ALPHA")}});
            sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values (:S, 2, "
                               ":N)"),
                {{QStringLiteral("S"), side},
                 {QStringLiteral("N"), side + QStringLiteral("-BETA")}});
        }
    }

    // Qt calls this after each test, failed ones included, so the fault trigger cannot outlive its
    // data row and disturb updates of OPERATION in later ones.
    void cleanup()
    {
        // Only some tests make the trigger: where none was made the drop fails, as it may.
        (void)c2->exec(QStringLiteral("drop trigger TST_FAULT"));
    }

    // The expected number is the highest one of the same side plus one, or 1 when the side has
    // none. Gaps are not filled: with F:1, F:2, F:7 and C:9, a supplier payment gets 8, not 3 and
    // not 10.
    void sideAndNumbering_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("existing"); // "side:num" payments already stored
        QTest::addColumn<QString>("side");
        QTest::addColumn<int>("number");
        QTest::newRow("first supplier payment") << "Paiement Fournisseur"
                                                << ""
                                                << "F" << 1;
        QTest::newRow("customers count apart") << "Paiement Client"
                                               << "F:1 F:2 F:5"
                                               << "C" << 1;
        QTest::newRow("after the highest") << "Paiement Fournisseur"
                                           << "F:1 F:2 F:7 C:9"
                                           << "F" << 8;
        // A caption that names neither side falls back to suppliers: C:4 is ignored and the number
        // follows F:3.
        QTest::newRow("unknown caption is the supplier side") << "Autre"
                                                              << "F:3 C:4"
                                                              << "F" << 4;
    }
    // Checks one caption from the list through to the stored row: the side chosen, the payments
    // listed, the defaults offered by "Nouveau", and what is saved from them.
    void sideAndNumbering()
    {
        QFETCH(QString, caption);
        QFETCH(QString, existing);
        QFETCH(QString, side);
        QFETCH(int, number);
        // Each entry is split at the colon, so F:7 becomes side F and number 7. The partner code
        // is 1 throughout, because numbering depends on the side alone.
        for (const QString& p : existing.split(u' ', Qt::SkipEmptyParts))
            addPayment(p.section(u':', 0, 0), p.section(u':', 1).toInt(), 1);
        auto w = window(caption);
        QCOMPARE(w->S1, side);
        QCOMPARE(w->panelCaption(), caption + QStringLiteral("   "));
        // Only the side's payments are listed.
        QCOMPARE(w->LISTE_PAIEMENT->rowCount(),
                 int(existing.split(u' ', Qt::SkipEmptyParts).filter(side + u':').size()));
        w->Nouveau->click();
        QCOMPARE(w->cxPageControl1->currentWidget(), w->Paiement);
        // Defaults show before anything is typed.
        QCOMPARE(w->LISTE_PAIEMENT->value(QStringLiteral("NUM_PAIEMENT")).toInt(), number);
        QCOMPARE(w->LISTE_PAIEMENT->value(QStringLiteral("F_C")).toString(), side);
        QCOMPARE(w->LISTE_PAIEMENT->value(QStringLiteral("VALIDE")).toInt(), 0);
        QCOMPARE(w->A1->value(), QDate::currentDate());
        QCOMPARE(w->LISTE_PAIEMENT->value(QStringLiteral("UTILISATEUR")).toString(),
                 QStringLiteral("admin"));
        // Saved by the next command; it holds only its defaults.
        addThroughPicker(
            *w, [](TF_select_fact*) {}, false);
        QCOMPARE(scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT where F_C='%1' and "
                                       "NUM_PAIEMENT=%2 and VALIDE=0 and UTILISATEUR='admin'")
                            .arg(side)
                            .arg(number))
                     .toInt(),
                 1);
    }

    // A window built without a caption takes its side from the title of the tab that holds it. The
    // customer side has two payments and the supplier side one, so the row count shows which side
    // was really read.
    void sideFromTheHostTab()
    {
        addPayment(QStringLiteral("F"), 1, 1);
        addPayment(QStringLiteral("C"), 1, 1);
        addPayment(QStringLiteral("C"), 2, 1);
        PageControl tabs;
        tabs.addPage(new QWidget, QStringLiteral("Paiement Fournisseur"));
        auto* w = new TF_Paiement_Facture(data1.get());
        tabs.addPage(w, QStringLiteral("Paiement Client"));
        tabs.setCurrentWidget(w);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        // The title is not known while the window is being constructed, as its page is added
        // afterwards, so the side is awaited rather than checked at once.
        QTRY_COMPARE(w->S1, QStringLiteral("C"));
        QCOMPARE(w->panelCaption(), QStringLiteral("Paiement Client   "));
        QCOMPARE(w->LISTE_PAIEMENT->rowCount(), 2);
    }

    // Deletes the highest payment together with its line, then checks that the next new payment
    // gets its number. With payment 2 gone the highest is 1, so "Nouveau" offers 2 again.
    void deletedHighestNumberIsGivenAgain()
    {
        addPayment(QStringLiteral("F"), 1, 1);
        addPayment(QStringLiteral("F"), 2, 1);
        addOperation(QStringLiteral("F"), 1, 1, 100);
        // The line shows that deletion takes the payment's lines along. It is not validated, so
        // nothing has been settled on the operation.
        sql(QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
                           "NET_A_PAYER_REST) values ('F', 2, 1, '2026-01-01', 100)"));
        auto w = window();
        // The buttons act on the current row, so payment 2 has to be made current before the
        // click.
        QVERIFY(w->LISTE_PAIEMENT->locate(QStringLiteral("NUM_PAIEMENT"), 2));
        // "No" comes first to show that refusing keeps both payments; the same click answered
        // "Yes" then deletes one. Each answer is queued before its click because the box opens and
        // closes during it.
        g_dialogs->answers << QMessageBox::No;
        w->Supprimer->click();
        QCOMPARE(scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT")).toInt(), 2);
        g_dialogs->answers << QMessageBox::Yes;
        w->Supprimer->click();
        QCOMPARE(g_dialogs->texts(), (QStringList{QStringLiteral("Confirmez la Suppression ?"),
                                                  QStringLiteral("Confirmez la Suppression ?")}));
        QCOMPARE(scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT")).toInt(), 1);
        QCOMPARE(lineCount(2), 0);
        // The operation keeps its full 100: deleting an unvalidated payment gives nothing back
        // because nothing had been taken.
        QCOMPARE(scalar(QStringLiteral("select REST from OPERATION")).toDouble(), 100.0);
        w->Nouveau->click();
        QCOMPARE(w->LISTE_PAIEMENT->value(QStringLiteral("NUM_PAIEMENT")).toInt(), 2);
    }

    // The button's caption names the action it will take, so it reads "Valider" on an open payment
    // and "Modifier" on a validated one.
    void validatedStateDisplay_data()
    {
        QTest::addColumn<int>("valide");
        QTest::addColumn<QString>("caption");
        QTest::newRow("not validated") << 0 << "Valider";
        QTest::newRow("validated") << 1 << "Modifier";
    }
    void validatedStateDisplay()
    {
        QFETCH(int, valide);
        QFETCH(QString, caption);
        // The other payment gets the opposite state. The controls must then follow the payment
        // moved to and not the first one in the list: with valide 1, payment 1 is open and payment
        // 2 locked.
        addPayment(QStringLiteral("F"), 1, 1, 1 - valide);
        addPayment(QStringLiteral("F"), 2, 1, valide);
        auto w = window();
        QVERIFY(w->LISTE_PAIEMENT->locate(QStringLiteral("NUM_PAIEMENT"), 2));
        QCOMPARE(w->Valider->text(), caption);
        // One flag drives all four checks: the editor panel, adding and removing lines, and
        // deleting the payment are open or closed together.
        const bool open = valide == 0;
        QCOMPARE(w->Panel2->isEnabled(), open);
        QCOMPARE(w->Ajoutter1->isEnabled(), open);
        QCOMPARE(w->Supprimer1->isEnabled(), open);
        QCOMPARE(w->Supprimer->isEnabled(), open);
        QCOMPARE(w->A3->currentText(), QStringLiteral("BNA"));
        QCOMPARE(w->A2->currentText(), QStringLiteral("F-ALPHA"));
    }

    void theListFillsItsWidthWithWholeHeaders_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("in the maximised main window") << 1380;
        QTest::newRow("wide screen") << 1900;
    }
    // Checks at two window widths that the columns fill the list exactly and that no visible
    // caption is cut off.
    void theListFillsItsWidthWithWholeHeaders()
    {
        QFETCH(int, width);
        auto w = window();
        w->resize(width, 600);
        QTableView* v = w->G_Liste_paiement->view();
        QHeaderView* h = v->horizontalHeader();
        QFont bold = h->font();
        // Captions are measured in bold, which is wider than the normal weight, so a header drawn
        // in bold still has to fit.
        bold.setBold(true);
        const QFontMetrics fm(bold);
        // Equality rules out both an empty strip at the right and a horizontal scroll. It is
        // polled because the columns are laid out again only once the resize has been processed.
        QTRY_COMPARE(h->length(), v->viewport()->width());
        for (int c = 0; c < h->count(); ++c) {
            if (h->isSectionHidden(c))
                continue;
            const QString caption = v->model()->headerData(c, Qt::Horizontal).toString();
            // The 12 pixels leave room around the text, so a column exactly as wide as its caption
            // does not pass. The failure message gives the caption and the width found.
            QVERIFY2(h->sectionSize(c) >= fm.horizontalAdvance(caption) + 12,
                     qPrintable(QStringLiteral("%1: %2 px").arg(caption).arg(h->sectionSize(c))));
        }
    }

    // Two invoices of 1000 and 500 are offered in each row, so the selected sum is 1500, 500 or 0.
    // The documents are written in sorted order because they are compared with a sorted list.
    void pickerSums_data()
    {
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<double>("selected");
        QTest::newRow("both") << QStringList{"FA-1", "FA-2"} << 1500.0;
        QTest::newRow("second only") << QStringList{"FA-2"} << 500.0;
        QTest::newRow("none") << QStringList{} << 0.0;
    }
    void pickerSums()
    {
        QFETCH(QStringList, ticked);
        QFETCH(double, selected);
        addPayment(QStringLiteral("F"), 1, 1);
        addOperation(QStringLiteral("F"), 1, 1, 1000);
        addOperation(QStringLiteral("F"), 2, 1, 500);
        auto w = window();
        // Starting at -1 makes a script that did not run fail even in the row that expects 0.
        double sumSelect = -1, sumRest = -1;
        QStringList stored;
        addThroughPicker(
            *w,
            [&](TF_select_fact* p) {
                tick(p, ticked);
                // Both sums are read while the picker is still open. The first follows the ticks;
                // the second adds the remainders of all listed rows and stays at 1000 + 500 =
                // 1500.
                sumSelect = p->G_OPERATION->footerValue(QStringLiteral("SOMME_SELECT")).toDouble();
                sumRest = p->G_OPERATION->footerValue(QStringLiteral("REST")).toDouble();
                // Each tick is stored at once.
                stored = scalar(QStringLiteral("select list(N_FACTURE_BL) from OPERATION "
                                               "where SELECT1=1"))
                             .toString()
                             .split(u',', Qt::SkipEmptyParts);
            },
            false);
        QCOMPARE(sumSelect, selected);
        QCOMPARE(sumRest, 1500.0);
        // The server's list() promises no order here, so the names are sorted before comparing.
        stored.sort();
        QCOMPARE(stored, ticked);
    }

    // One operation for each reason to list or leave out. The credit of -200 has to appear, so the
    // rule is a remainder other than zero, not one above zero.
    void pickerListsWhatRemainsToPay()
    {
        addPayment(QStringLiteral("F"), 1, 1);
        addOperation(QStringLiteral("F"), 1, 1, 1000);
        addOperation(QStringLiteral("F"), 2, 1, 0);    // fully paid
        addOperation(QStringLiteral("F"), 3, 1, -200); // credit
        addOperation(QStringLiteral("F"), 4, 2, 300);  // another partner
        addOperation(QStringLiteral("C"), 5, 1, 300);  // the other side
        auto w = window();
        QStringList seen;
        addThroughPicker(
            *w, [&](TF_select_fact* p) { seen = listed(p); }, false);
        QCOMPARE(seen, (QStringList{"FA-1", "FA-3"}));
    }

    // Covers both ways out of the picker: OK adds one line per ticked document, while Cancel adds
    // none however many were ticked.
    void pickerOkAndCancel_data()
    {
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("lines");
        QTest::newRow("ok with nothing ticked") << QStringList{} << true << 0;
        QTest::newRow("cancel after three ticks")
            << QStringList{"FA-1", "FA-2", "FA-3"} << false << 0;
        QTest::newRow("ok with two ticks") << QStringList{"FA-1", "FA-3"} << true << 2;
    }
    void pickerOkAndCancel()
    {
        QFETCH(QStringList, ticked);
        QFETCH(bool, ok);
        QFETCH(int, lines);
        addPayment(QStringLiteral("F"), 1, 1);
        addOperation(QStringLiteral("F"), 1, 1, 1000);
        addOperation(QStringLiteral("F"), 2, 1, 800);
        addOperation(QStringLiteral("F"), 3, 1, 300.5);
        auto w = window();
        // The partner can still be chosen while the payment has no lines. This is the state that
        // the check after the picker is measured against.
        QVERIFY(w->A2->isEnabled());
        addThroughPicker(
            *w, [&](TF_select_fact* p) { tick(p, ticked); }, ok);
        QCOMPARE(lineCount(), lines);
        QCOMPARE(w->LISTE_PAIEMENT_LIG->rowCount(), lines);
        // Ticks are stored in the operations as they are made, so both OK and Cancel have to clear
        // them again. Any left behind would show up as a selection the next time the picker opens.
        QCOMPARE(scalar(QStringLiteral("select count(*) from OPERATION where SELECT1<>0")).toInt(),
                 0);
        // A payment's lines are invoices of its partner, so the partner is locked as soon as there
        // is one line and stays free when none was added.
        QCOMPARE(w->A2->isEnabled(), lines == 0);
        QVERIFY(g_dialogs->shown.isEmpty());
        if (lines) {
            // Each line shows the operation's date, number and remainder; nothing settled yet.
            QCOMPARE(w->G1->footerValue(QStringLiteral("NET_A_PAYER_REST")).toDouble(), 1300.5);
            QVERIFY(w->LISTE_PAIEMENT_LIG->locate(QStringLiteral("NUM"), 3));
            QCOMPARE(w->LISTE_PAIEMENT_LIG->value(QStringLiteral("N_FACTURE_BL")).toString(),
                     QStringLiteral("FA-3"));
            QCOMPARE(w->LISTE_PAIEMENT_LIG->value(QStringLiteral("DATEP")).toDate(),
                     QDate(2026, 1, 3));
            // The settled amount and new remainder of a line are filled by validation. Until then
            // they are null, not zero, which tells a pending line from one settled for nothing.
            QVERIFY(w->LISTE_PAIEMENT_LIG->value(QStringLiteral("REGLER")).isNull());
            QVERIFY(w->LISTE_PAIEMENT_LIG->value(QStringLiteral("REST")).isNull());
        }
    }

    // Adding lines is all or nothing. When one ticked document is already on the payment, the one
    // that could have been added is refused too, and the ticks are cleared as after any other end
    // of the picker.
    void duplicateLineIsRefusedAndNothingAdded()
    {
        addPayment(QStringLiteral("F"), 1, 1);
        addOperation(QStringLiteral("F"), 1, 1, 1000);
        addOperation(QStringLiteral("F"), 2, 1, 800);
        auto w = window();
        addThroughPicker(
            *w, [&](TF_select_fact* p) { tick(p, {"FA-2"}); }, true);
        QCOMPARE(lineCount(), 1);
        // Already a line, FA-2 is listed again; with FA-1 beside it, neither is added.
        QStringList seen;
        // FA-2 is offered again because a line does not reduce the operation's remainder until
        // validation; it is still 800. FA-1 is a valid choice and is there to show that it is not
        // kept on its own.
        addThroughPicker(
            *w,
            [&](TF_select_fact* p) {
                seen = listed(p);
                tick(p, {"FA-1", "FA-2"});
            },
            true);
        QCOMPARE(seen, (QStringList{"FA-1", "FA-2"}));
        QCOMPARE(g_dialogs->shown.size(), 1);
        // A refusal by the database is shown as an error box, unlike the window's own refusals,
        // whose kind is "message". The text must name the key that was violated.
        QCOMPARE(g_dialogs->shown.first().kind, QStringLiteral("error"));
        QVERIFY2(g_dialogs->shown.first().text.contains(QStringLiteral("PK_LISTE_PAIEMENT_LIG")),
                 qPrintable(g_dialogs->shown.first().text));
        QCOMPARE(lineCount(), 1);
        QCOMPARE(scalar(QStringLiteral("select count(*) from OPERATION where SELECT1<>0")).toInt(),
                 0);
    }

    // Removes the lines one at a time and follows the partner lock: it holds while a line remains
    // and opens once the last is gone.
    void partnerLockFollowsLines()
    {
        addPayment(QStringLiteral("F"), 1, 1);
        addOperation(QStringLiteral("F"), 1, 1, 1000);
        addOperation(QStringLiteral("F"), 2, 1, 800);
        auto w = window();
        QVERIFY(w->A2->isEnabled());
        addThroughPicker(
            *w,
            [&](TF_select_fact* p) {
                tick(p, {"FA-1", "FA-2"});
            },
            true);
        QVERIFY(!w->A2->isEnabled());
        g_dialogs->answers << QMessageBox::Yes;
        // Each confirmed click removes just the current line, so two lines need two clicks.
        w->Supprimer1->click();
        QVERIFY(!w->A2->isEnabled());
        QCOMPARE(lineCount(), 1);
        // Answering "No" leaves the last line in place, so the next "Yes" still has something to
        // delete.
        g_dialogs->answers << QMessageBox::No;
        w->Supprimer1->click();
        QCOMPARE(lineCount(), 1);
        g_dialogs->answers << QMessageBox::Yes;
        w->Supprimer1->click();
        QCOMPARE(lineCount(), 0);
        QVERIFY(w->A2->isEnabled());
        // With no line left nothing is asked; the operations were never touched.
        const int asked = g_dialogs->shown.size();
        w->Supprimer1->click();
        QCOMPARE(g_dialogs->shown.size(), asked);
        QCOMPARE(scalar(QStringLiteral("select sum(REST) from OPERATION")).toDouble(), 1800.0);
    }

    // A whole payment from "Nouveau" to "Valider" and back through "Modifier", entered as a user
    // would. The amount covers the first invoice fully and the second in part, so the split
    // between invoices is visible.
    void newPaymentThroughTheWindow()
    {
        addOperation(QStringLiteral("F"), 1, 2, 1000);
        addOperation(QStringLiteral("F"), 2, 2, 800);
        // Two customer payments share one account and a third has none. The account list must
        // therefore drop duplicates and blanks, and must offer accounts used on the other side.
        addPayment(QStringLiteral("C"), 1, 1, 0, QStringLiteral("CCP"));
        addPayment(QStringLiteral("C"), 2, 1, 0, QStringLiteral("CCP"));
        addPayment(QStringLiteral("C"), 3, 1, 0, QString());
        auto w = window();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->Nouveau->click();
        // An account typed on another station is offered when the field is entered.
        addPayment(QStringLiteral("C"), 4, 1, 0, QStringLiteral("SGA"));
        // Not there yet, as the payment carrying it was stored after the window had read its
        // accounts; giving the field focus is what reads them again.
        QCOMPARE(w->A3->findText(QStringLiteral("SGA")), -1);
        QVERIFY(w->A2->findText(QStringLiteral("F-BETA")) >= 0);
        QCOMPARE(w->A2->findText(QStringLiteral("C-ALPHA")), -1);
        // The partner has to be chosen before "Ajouter", because the picker offers that partner's
        // operations alone, and here both belong to code 2.
        w->A2->setCurrentIndex(w->A2->findText(QStringLiteral("F-BETA")));
        // The account list offers the accounts of both sides; typing goes upper case.
        w->A3->setFocus();
        QTRY_VERIFY(w->A3->hasFocus());
        QCOMPARE(w->A3->count(), 2); // each non-empty account once, from both sides
        QVERIFY(w->A3->findText(QStringLiteral("CCP")) >= 0);
        QVERIFY(w->A3->findText(QStringLiteral("SGA")) >= 0);
        // The text is cleared first so that the keys typed do not join an account already in the
        // field.
        w->A3->setCurrentText(QString());
        QTest::keyClicks(w->A3, QStringLiteral("bna"));
        QCOMPARE(w->A3->currentText(), QStringLiteral("BNA"));
        w->A6->setFocus();
        w->A6->selectAll();
        // The amount is typed with a blank between the thousands and has to be read as 1500.
        QTest::keyClicks(w->A6, QStringLiteral("1 500.00"));
        addThroughPicker(
            *w,
            [&](TF_select_fact* p) {
                tick(p, {"FA-1", "FA-2"});
            },
            true);
        QCOMPARE(lineCount(), 2);
        w->Valider->click();
        QVERIFY2(g_dialogs->shown.isEmpty(), qPrintable(g_dialogs->texts().join(u'\n')));
        // One joined string checks account, partner and state together: the typed account in upper
        // case, code 2 and VALIDE 1.
        QCOMPARE(scalar(QStringLiteral("select COMPTE || '/' || CODE || '/' || VALIDE from "
                                       "LISTE_PAIEMENT where F_C='F'"))
                     .toString(),
                 QStringLiteral("BNA/2/1"));
        // 1500 is shared over 1000 and 800: the first invoice takes 1000 and the second the 500
        // left, which leaves 300. The footers below must show the same figures as the stored
        // operations.
        QCOMPARE(scalar(QStringLiteral("select sum(REGLER) from OPERATION")).toDouble(), 1500.0);
        QCOMPARE(w->Valider->text(), QStringLiteral("Modifier"));
        QVERIFY(!w->Panel2->isEnabled());
        QCOMPARE(w->G1->footerValue(QStringLiteral("REGLER")).toDouble(), 1500.0);
        QCOMPARE(w->G1->footerValue(QStringLiteral("REST")).toDouble(), 300.0);
        // "Modifier" gives the amounts back and reopens the editor.
        w->Valider->click();
        QCOMPARE(scalar(QStringLiteral("select sum(REGLER) from OPERATION")).toDouble(), 0.0);
        QCOMPARE(w->Valider->text(), QStringLiteral("Valider"));
        QVERIFY(w->Panel2->isEnabled());
        QVERIFY(!w->A2->isEnabled()); // still has lines
    }

    // Each row spoils a payment that would otherwise validate, by one statement from the other
    // station, and names a part of the message expected. An empty focus column means the focus is
    // not checked.
    void validateMessages_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no account") << "update LISTE_PAIEMENT set COMPTE=null"
                                    << "Saisie le Compte"
                                    << "A3";
        // The lines add up to 200 + 800 = 1000, so this is over by one ten-thousandth. Amounts
        // must therefore be compared to four decimals, not rounded to two first.
        QTest::newRow("over the lines") << "update LISTE_PAIEMENT set MONTANT_PAIEMENT=1000.0001"
                                        << "Payement Supperieur"
                                        << "";
        // The trigger lets operation 1 be updated and raises an error on operation 2. Whatever was
        // settled on operation 1 then has to be undone with the rest, or the comparison with the
        // earlier amounts fails.
        QTest::newRow("fault half-way")
            << "create trigger TST_FAULT for OPERATION before update as begin "
               "if (new.NUM = 2) then exception TST_FAULT_EX; end"
            << "Erreur"
            << "";
        // The line was made when 800 remained, but the operation now has 750 left. Validation must
        // notice the difference and name the document concerned.
        QTest::newRow("remainder changed elsewhere")
            << "update OPERATION set REGLER=50, REST=750 where NUM=2"
            << "FA-2"
            << "";
    }
    void validateMessages()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        // Made by the first row; the later rows find it there and go on with it.
        (void)c2->exec(QStringLiteral("create exception TST_FAULT_EX 'injected fault'"));
        auto w = paymentWithTwoLines();
        QVERIFY(w);
        // This has to follow the making of the lines: ticking a row in the picker updates
        // OPERATION, so with the trigger already in place FA-2 could not even be ticked.
        sql(change);
        // Taken after the change, so the row that alters an operation is compared with the altered
        // amounts. What must hold is that "Valider" itself changes nothing.
        const QVariant before = scalar(
            QStringLiteral("select list(NUM || ':' || REGLER || ':' || REST) from OPERATION"));
        // Brings the changed payment into the window before the click, so that the rule itself
        // refuses it and not a conflict over an outdated row.
        QVERIFY(w->LISTE_PAIEMENT->refresh());
        w->Valider->click();
        QCOMPARE(g_dialogs->shown.size(), 1);
        QVERIFY2(g_dialogs->shown.first().text.contains(message),
                 qPrintable(g_dialogs->shown.first().text));
        if (!focus.isEmpty())
            QCOMPARE(w->focusWidget(), w->findChild<QWidget*>(focus));
        QCOMPARE(scalar(QStringLiteral(
                     "select list(NUM || ':' || REGLER || ':' || REST) from OPERATION")),
                 before);
        QCOMPARE(lineCount(), 2);
        QCOMPARE(w->Valider->text(), QStringLiteral("Valider"));
    }

    // "Payement Supperieur" names the amount typed and the lines' total; nothing is settled.
    void overPaymentNamesTheAmounts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("200 more") << "1200"
                                  << "Payement Supperieur : le montant 1 200.00 dépasse de 200.00 "
                                     "le total des factures, 1 000.00.";
        QTest::newRow("a ten-thousandth more")
            << "1000,0001"
            << "Payement Supperieur : le montant 1 000.0001 dépasse de 0.0001 le total des "
               "factures, 1 000.00.";
    }
    void overPaymentNamesTheAmounts()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        auto w = paymentWithTwoLines();
        QVERIFY(w);
        w->activateWindow(); // back from the picker
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // The field has to be on the visible page, since the mouse and keys act on it as for a
        // user.
        w->cxPageControl1->setCurrentWidget(w->Paiement);
        QTest::mouseClick(w->A6, Qt::LeftButton);
        // Select-all makes the typed amount replace the stored 1000 instead of being inserted into
        // it.
        QTest::keyClick(w->A6, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w->A6, typed);
        QTest::mouseClick(w->Valider, Qt::LeftButton);
        QCOMPARE(g_dialogs->texts(), QStringList{message});
        QCOMPARE(g_dialogs->shown.first().kind, QStringLiteral("message"));
        QCOMPARE(scalar(QStringLiteral("select VALIDE from LISTE_PAIEMENT")).toInt(), 0);
        // The casts drop the decimals so the text can be written simply as
        // number:settled:remaining. The inner select sorts the rows before they are joined, which
        // gives the expected string a fixed order.
        QCOMPARE(scalar(QStringLiteral("select list(NUM || ':' || cast(REGLER as integer) || "
                                       "':' || cast(REST as integer)) from (select NUM, REGLER, "
                                       "REST from OPERATION order by NUM)"))
                     .toString(),
                 QStringLiteral("1:0:200,2:0:800"));
        // Both lines must still be pending: a refused validation may not leave settled amounts in
        // them either.
        QCOMPARE(scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG where REGLER is "
                                       "null"))
                     .toInt(),
                 2);
        QCOMPARE(w->Valider->text(), QStringLiteral("Valider"));
    }

    // Once validated, the payment's date and amount are locked and look it: greyed text on
    // another background than while they can be typed in. "Modifier" opens them again.
    void validatedDateAndAmountLookLocked()
    {
        // Amount and line total are equal here, so validation goes through without a message and
        // the only change left to see is the locking.
        auto w = paymentWithTwoLines();
        QVERIFY(w);
        w->activateWindow(); // back from the picker
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->cxPageControl1->setCurrentWidget(w->Paiement);
        QTRY_VERIFY(w->A6->isVisible());
        const QList<QLineEdit*> fields{w->A1, w->A6};
        // Looks of the editable fields, kept in the order of fields. They serve twice: the locked
        // look must differ from them, and the reopened look must match them.
        QList<FieldLook> open;
        for (QLineEdit* f : fields)
            open << lookOf(f);
        QTest::mouseClick(w->Valider, Qt::LeftButton);
        // The new caption shows that validation has finished and the controls have been switched,
        // so the fields are not sampled too early.
        QTRY_COMPARE(w->Valider->text(), QStringLiteral("Modifier"));
        QVERIFY2(g_dialogs->shown.isEmpty(), qPrintable(g_dialogs->texts().join(u'\n')));
        for (int i = 0; i < fields.size(); ++i) {
            QLineEdit* f = fields.at(i);
            const FieldLook locked = lookOf(f);
            QVERIFY2(locked.background != open.at(i).background, qPrintable(f->objectName()));
            // A visible difference is asked for, not just any: if the editable text is black, grey
            // value 0, the locked text must be lighter than 40.
            QVERIFY2(qGray(locked.text) > qGray(open.at(i).text) + 40, qPrintable(f->objectName()));
            // Clicks and keys change nothing.
            const QString shown = f->text();
            QTest::mouseClick(f, Qt::LeftButton);
            QTest::keyClicks(f, QStringLiteral("9"));
            QCOMPARE(f->text(), shown);
        }
        // The data set is still browsing, so the attempted typing did not even start an edit that
        // might be stored later.
        QCOMPARE(w->LISTE_PAIEMENT->state(), data::DataSet::State::Browse);
        QCOMPARE(scalar(QStringLiteral("select MONTANT_PAIEMENT from LISTE_PAIEMENT")).toDouble(),
                 1000.0);
        QTest::mouseClick(w->Valider, Qt::LeftButton); // "Modifier"
        QTRY_COMPARE(w->Valider->text(), QStringLiteral("Valider"));
        for (int i = 0; i < fields.size(); ++i) {
            const FieldLook again = lookOf(fields.at(i));
            // Exact equality is right here: the same field in the same state has to be painted
            // with the same colours as before.
            QCOMPARE(again.background, open.at(i).background);
            QCOMPARE(again.text, open.at(i).text);
        }
        QTest::mouseClick(w->A6, Qt::LeftButton);
        QTest::keyClick(w->A6, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w->A6, QStringLiteral("900"));
        // The typed amount reaches the current row while the field still has focus, without a need
        // to leave it first.
        QCOMPARE(w->LISTE_PAIEMENT->value(QStringLiteral("MONTANT_PAIEMENT")).toDouble(), 900.0);
    }

    // A typed entry that is not an amount or a date stops "Valider" with the field named:
    // nothing is validated, no line is dropped, the stored payment keeps its values.
    void typedEntryRefusedOnValider_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("corrected"); // empty: the field is emptied
        QTest::newRow("letter O in the amount")
            << "A6"
            << "1O00"
            << "1O00"
            << "Montant Paiement : « 1O00 » n'est pas un montant (chiffres, un seul séparateur "
               "décimal, blancs entre les milliers)."
            << "1000";
        // A well-formed number can be refused for its size alone, and the message then states the
        // limit rather than calling the entry malformed.
        QTest::newRow("amount beyond what is settled exactly")
            << "A6"
            << "930 000 000 000 000"
            << "930 000 000 000 000"
            << "Montant Paiement : « 930 000 000 000 000 » dépasse le plus grand montant "
               "accepté (900 719 925 474)."
            << "1 000";
        // The text fits the date pattern but February has no 30th, so it gets a different message
        // from an incomplete date. The correction is typed as digits alone, 01032026 for
        // 01/03/2026.
        QTest::newRow("impossible payment date")
            << "A1"
            << "30/02/2026"
            << "30/02/2026"
            << "Date Paiement : « 30/02/2026 » n'est pas une date qui existe."
            << "01032026";
        // Four digits fill the day and month, and the mask shows the year as blanks. The
        // correction is to empty the field, so this date may be left out but not left half typed.
        QTest::newRow("unfinished cheque date")
            << "A5"
            << "1503"
            << "15/03/____"
            << "Date Chéque/Reçu : « 15/03/____ » n'est pas une date complète (jj/mm/aaaa)."
            << "";
    }
    // Types a bad entry, checks that "Valider" refuses it without a trace in the database, then
    // corrects the field and validates with the same button.
    void typedEntryRefusedOnValider()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, message);
        QFETCH(QString, corrected);
        auto w = paymentWithTwoLines();
        QVERIFY(w);
        w->activateWindow(); // back from the picker
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->cxPageControl1->setCurrentWidget(w->Paiement);
        auto* e = w->findChild<QLineEdit*>(field);
        QVERIFY(e);
        e->setFocus();
        QTRY_VERIFY(e->hasFocus());
        e->selectAll();
        QTest::keyClicks(e, typed);
        // Leaving the field must not quietly restore the old value: the bad text stays in view so
        // the user can see what the message refers to.
        QTest::keyClick(e, Qt::Key_Tab);
        QCOMPARE(e->displayText(), shown);
        w->Valider->click();
        QCOMPARE(g_dialogs->texts(), QStringList{message});
        QCOMPARE(g_dialogs->shown.first().kind, QStringLiteral("message"));
        // The focus comes back to the field at fault, so the correction can be typed at once.
        QVERIFY(e->hasFocus());
        // The checks on state, amount, date, lines and settled sums together show that nothing was
        // stored along the way, including the parts of the payment that were correct.
        QCOMPARE(scalar(QStringLiteral("select VALIDE from LISTE_PAIEMENT")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("select MONTANT_PAIEMENT from LISTE_PAIEMENT")).toDouble(),
                 1000.0);
        QCOMPARE(scalar(QStringLiteral("select DATEP from LISTE_PAIEMENT")).toDate(),
                 QDate(2026, 3, 1));
        QCOMPARE(lineCount(), 2);
        QCOMPARE(scalar(QStringLiteral("select sum(REGLER) from OPERATION")).toDouble(), 0.0);
        QCOMPARE(w->Valider->text(), QStringLiteral("Valider"));
        // Corrected, the same button validates.
        e->selectAll();
        if (corrected.isEmpty())
            QTest::keyClick(e, Qt::Key_Delete);
        else
            QTest::keyClicks(e, corrected);
        w->Valider->click();
        // Still the one message from the refusal, so the second click raised none.
        QVERIFY2(g_dialogs->shown.size() == 1, qPrintable(g_dialogs->texts().join(u'\n')));
        QCOMPARE(scalar(QStringLiteral("select VALIDE from LISTE_PAIEMENT")).toInt(), 1);
        // The corrected amount is again 1000, which settles both invoices: 200 + 800.
        QCOMPARE(scalar(QStringLiteral("select sum(REGLER) from OPERATION")).toDouble(), 1000.0);
    }

    // A new payment's date typed as a clerk does, over the date offered.
    void paymentDateTyped()
    {
        auto w = window();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->Nouveau->click();
        // "Nouveau" moves the focus by itself, and the typing below depends on it having arrived.
        QTRY_VERIFY(w->A1->hasFocus());
        QCOMPARE(w->A1->text(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
        // Nothing is selected or deleted first: typing straight over the offered date has to
        // replace it, slashes included.
        QTest::keyClicks(w->A1, QStringLiteral("15/03/2024"));
        QTest::keyClick(w->A1, Qt::Key_Return); // Enter moves on to the partner
        QTRY_VERIFY(w->A2->hasFocus());
        QCOMPARE(w->A1->text(), QStringLiteral("15/03/2024"));
        addThroughPicker(
            *w, [](TF_select_fact*) {}, false); // stores the row
        QCOMPARE(scalar(QStringLiteral("select DATEP from LISTE_PAIEMENT")).toDate(),
                 QDate(2024, 3, 15));
    }

    // Rows that older versions stored with 01/01/1900 for "no date" show no date, and
    // "Valider" asks for one as for an empty date.
    void oldNoDateMarkIsNoDate()
    {
        addPayment(QStringLiteral("F"), 1, 1);
        addOperation(QStringLiteral("F"), 1, 1, 200);
        // With an account, an amount of 100 and an invoice of 200, the payment meets the other
        // conditions; paying less than the lines' total is allowed. The missing date is what
        // remains to be refused.
        sql(QStringLiteral("update LISTE_PAIEMENT set DATEP='1900-01-01', "
                           "DATE_CHEQUE_RECU='1900-01-01', MONTANT_PAIEMENT=100"));
        auto w = window();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY(w->A1->isBlank());
        QCOMPARE(w->A1->text(), QString());
        QVERIFY(w->A5->isBlank());
        QCOMPARE(w->G_Liste_paiement->displayText(0, QStringLiteral("DATEP")), QString());
        addThroughPicker(
            *w, [&](TF_select_fact* p) { tick(p, {"FA-1"}); }, true);
        w->Valider->click();
        QCOMPARE(g_dialogs->texts(), QStringList{QStringLiteral("Saisie la date")});
        // The cast gives both sides the same type, which QCOMPARE requires.
        QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->A1));
        QCOMPARE(scalar(QStringLiteral("select VALIDE from LISTE_PAIEMENT")).toInt(), 0);
    }

    // Two stations start a payment of the same side: the second save takes the next free
    // number, says so, and the command goes on with the stored payment.
    void paymentNumberTakenElsewhere()
    {
        auto w = window();
        w->Nouveau->click();
        QCOMPARE(w->LISTE_PAIEMENT->value(QStringLiteral("NUM_PAIEMENT")).toInt(), 1);
        w->A6->setFocus();
        QTest::keyClicks(w->A6, QStringLiteral("250"));
        // Stored before the first command that saves the window's row, so the clash happens in
        // that save.
        addPayment(QStringLiteral("F"), 1, 2); // the other station saves number 1 first
        w->Valider->click();
        // Two messages in this order: first the change from 1 to 2, then the complaint about the
        // missing partner. The second one shows that "Valider" carried on after the renumbering
        // instead of stopping.
        QCOMPARE(g_dialogs->texts(), (QStringList{data::DataSet::renumberedMessage(1, 2),
                                                  QStringLiteral("Saisie le Fournisseur")}));
        QCOMPARE(w->LISTE_PAIEMENT->state(), data::DataSet::State::Browse);
        QCOMPARE(w->LISTE_PAIEMENT->value(QStringLiteral("NUM_PAIEMENT")).toInt(), 2);
        // The amount typed before the clash must be stored under the new number and not lost with
        // the old one.
        QCOMPARE(scalar(QStringLiteral("select MONTANT_PAIEMENT from LISTE_PAIEMENT where "
                                       "NUM_PAIEMENT=2"))
                     .toDouble(),
                 250.0);
    }

    // The same clash, but the save is caused by moving to another row of the list and not by a
    // button.
    void leavingANewPaymentWhoseNumberWasTaken()
    {
        addPayment(QStringLiteral("F"), 1, 1);
        auto w = window();
        // Otherwise the event raised by the other station's insert could make the window save
        // first, and the row change would have nothing left to do.
        w->EV_LISTE_PAIEMENT->stop(); // only the move to another row may try the save
        w->Nouveau->click();
        QCOMPARE(w->LISTE_PAIEMENT->value(QStringLiteral("NUM_PAIEMENT")).toInt(), 2);
        addPayment(QStringLiteral("F"), 2, 2);
        w->cxPageControl1->setCurrentWidget(w->Liste_Des_Paiement);
        // Row 0 is not the new payment, so selecting it leaves the pending row and forces its
        // save.
        w->G_Liste_paiement->view()->selectRow(0);
        QTRY_COMPARE(g_dialogs->texts(), QStringList{data::DataSet::renumberedMessage(2, 3)});
        QCOMPARE(w->LISTE_PAIEMENT->state(), data::DataSet::State::Browse);
        // Payment 1, the other station's 2, and this window's own, moved to 3.
        QCOMPARE(scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT")).toInt(), 3);
    }

    // A payment validated on another station while this one still shows it open: deleting
    // it, one of its lines, or storing an edit of it is refused with a plain message and
    // changes nothing.
    void staleListCannotChangeValidatedPayment_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("payment") << "Supprimer" << payments::validatedPaymentMessage();
        QTest::newRow("line") << "Supprimer1" << payments::validatedPaymentMessage();
        QTest::newRow("edit") << "A4" << data::DataSet::conflictMessage();
        QTest::newRow("edit ended by the change event")
            << "event" << data::DataSet::conflictMessage();
    }
    void staleListCannotChangeValidatedPayment()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        addOperation(QStringLiteral("F"), 1, 1, 100);
        addPayment(QStringLiteral("F"), 1, 1);
        sql(QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
                           "NET_A_PAYER_REST) values ('F', 1, 1, '2026-01-01', 100)"));
        auto w = window();
        // This row leaves the events running, since the event itself ends the edit. It has its own
        // checks and returns before the part that stops them.
        if (action == QLatin1String("event")) {
            // The other station's validation arrives while this one types in the payment.
            w->cxPageControl1->setCurrentWidget(w->Paiement);
            w->A4->setFocus();
            QTest::keyClicks(w->A4, QStringLiteral("CH-9"));
            QTest::keyClick(w->A4, Qt::Key_Tab); // the field writes the row as it is left
            QVERIFY(w->LISTE_PAIEMENT->isEditing());
            sql(QStringLiteral("update LISTE_PAIEMENT set VALIDE=1"));
            // Events arrive in their own time, hence the long limit. The message must come without
            // any further action by the user.
            QTRY_COMPARE_WITH_TIMEOUT(g_dialogs->texts(), QStringList{message}, 20000);
            QVERIFY(scalar(QStringLiteral("select N_CHEQUE_RECU from LISTE_PAIEMENT")).isNull());
            QTRY_COMPARE(w->Valider->text(), QStringLiteral("Modifier"));
            return;
        }
        // Both listeners are stopped before the change so that the window goes on showing the
        // payment as open, which is the situation under test.
        w->EV_LISTE_PAIEMENT->stop(); // the list stays as it was read
        w->EV_LISTE_PAIEMENT_LIG->stop();
        // Confirms the window still offers deletion, so the refusals below come from checking the
        // stored state and not from a disabled button.
        QVERIFY(w->Supprimer->isEnabled());
        sql(QStringLiteral("update LISTE_PAIEMENT set VALIDE=1"));
        const int lines = scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG")).toInt();
        // Queued for the confirmation that the deletions ask first, so that they get as far as the
        // refusal.
        g_dialogs->answers << QMessageBox::Yes;
        if (action == QLatin1String("A4")) {
            w->cxPageControl1->setCurrentWidget(w->Paiement);
            w->A4->setFocus();
            QTest::keyClicks(w->A4, QStringLiteral("CH-9"));
            w->Valider->click();
        } else {
            w->findChild<QToolButton*>(action)->click();
        }
        // The last message is the one that counts: a deletion shows its question before the
        // refusal.
        QCOMPARE(g_dialogs->texts().last(), message);
        QCOMPARE(g_dialogs->shown.last().kind, QStringLiteral("message"));
        QCOMPARE(scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT")).toInt(), 1);
        QVERIFY(scalar(QStringLiteral("select N_CHEQUE_RECU from LISTE_PAIEMENT")).isNull());
        QCOMPARE(scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG")).toInt(), lines);
        // After refusing, the window has to read the payment again, even with the events stopped,
        // so the user sees why it was refused.
        QCOMPARE(w->Valider->text(), QStringLiteral("Modifier")); // shows what is stored now
    }

    // Enter moves to the next field, except that the first three hold the focus while they are
    // empty. The later ones may be left empty and let it go on.
    void enterMoves_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("to");
        QTest::newRow("A1 filled") << "A1" << false << "A2";
        QTest::newRow("A1 empty stays") << "A1" << true << "A1";
        QTest::newRow("A2 chosen") << "A2" << false << "A3";
        QTest::newRow("A2 empty stays") << "A2" << true << "A2";
        QTest::newRow("A3 typed") << "A3" << false << "A4";
        QTest::newRow("A3 empty stays") << "A3" << true << "A3";
        QTest::newRow("A4 empty moves") << "A4" << true << "A5";
        QTest::newRow("A5 empty moves") << "A5" << true << "A6";
    }
    void enterMoves()
    {
        QFETCH(QString, from);
        QFETCH(bool, empty);
        QFETCH(QString, to);
        auto w = window();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->Nouveau->click();
        // Only the first three fields need preparing: the others are already empty in a new
        // payment, and the date is already filled in for the rows that want it.
        if (empty) {
            w->A1->setFocus();
            w->A1->selectAll();
            QTest::keyClick(w->A1, Qt::Key_Delete);
            // Checks that deleting the text really emptied the stored value, so the test is not
            // run against today's date, which "Nouveau" had offered.
            QVERIFY(w->LISTE_PAIEMENT->value(QStringLiteral("DATEP")).isNull());
            w->A2->setCurrentIndex(-1);
            w->A3->setEditText(QString());
        } else {
            w->A2->setCurrentIndex(0);
            w->A3->setEditText(QStringLiteral("BNA"));
        }
        auto* start = w->findChild<QWidget*>(from);
        start->setFocus();
        QTRY_VERIFY(start->hasFocus());
        // Sent to whichever widget holds the focus, as a real key press would be, because a
        // combined field may pass the focus to a part inside it. The check that follows accepts a
        // child of the target for the same reason.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        auto* target = w->findChild<QWidget*>(to);
        QVERIFY2(target->hasFocus() || target->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QApplication::focusWidget()->objectName()));
    }

    // Two workstations: what one validates, the other sees through the database's events.
    void otherStationSeesTheValidation()
    {
        addPayment(QStringLiteral("F"), 1, 1);
        addOperation(QStringLiteral("F"), 1, 1, 1000);
        addOperation(QStringLiteral("F"), 2, 1, 800);
        sql(QStringLiteral("update LISTE_PAIEMENT set MONTANT_PAIEMENT=1200"));

        // Station 2: its own data module, payments window, and a partner register with balances.
        TData1 station2;
        QString error;
        QVERIFY2(station2.connectTo(TestServer::instance().server(), path, &error),
                 qPrintable(error));
        TF_Paiement_Facture other(&station2, QStringLiteral("Paiement Fournisseur"));
        other.show();
        data::DataSet partners(station2.C1);
        // The balance is computed from the operations' remainders each time, so it changes as soon
        // as a settlement is stored and the query is refreshed.
        partners.setSql(QStringLiteral("select A.CODE, (select sum(O.REST) from OPERATION O where "
                                       "O.F_C=A.F_C and O.CODE=A.CODE) as SOLDE from "
                                       "FOURNISSEUR_CLIENT A where A.F_C='F' order by A.CODE"));
        QVERIFY(partners.open());
        data::DataSet operations(station2.C1);
        operations.setSql(QStringLiteral("select NUM, REGLER, REST from OPERATION where F_C='F' "
                                         "order by NUM"));
        QVERIFY(operations.open());
        data::EventAlerter ev(station2.C1, {QStringLiteral("EV_OPERATION")});
        // Balances are refreshed first and operations second, within one call. The checks below
        // use this order: once the new balance is visible, the operations have been read again
        // too.
        connect(&ev, &data::EventAlerter::eventReceived, this, [&] {
            QVERIFY(partners.refresh());
            QVERIFY(operations.refresh());
        });
        QVERIFY(ev.start());
        QCOMPARE(partners.value(0, QStringLiteral("SOLDE")).toDouble(), 1800.0);

        auto w = window();
        addThroughPicker(
            *w,
            [&](TF_select_fact* p) {
                tick(p, {"FA-1", "FA-2"});
            },
            true);
        QTRY_COMPARE(other.LISTE_PAIEMENT_LIG->rowCount(), 2);
        // The lock on the partner has to follow the lines added on station 1, although nothing was
        // clicked on this station.
        QVERIFY(!other.A2->isEnabled());
        w->Valider->click();
        QVERIFY(g_dialogs->shown.isEmpty());

        // 1800 less the 1200 paid leaves 600. The payment fills invoice 1 with 1000 and puts the
        // remaining 200 on invoice 2, whose remainder drops from 800 to 600.
        QTRY_COMPARE(partners.value(0, QStringLiteral("SOLDE")).toDouble(), 600.0);
        QCOMPARE(operations.value(0, QStringLiteral("REGLER")).toDouble(), 1000.0);
        QCOMPARE(operations.value(1, QStringLiteral("REGLER")).toDouble(), 200.0);
        QCOMPARE(operations.value(1, QStringLiteral("REST")).toDouble(), 600.0);
        QTRY_COMPARE(other.Valider->text(), QStringLiteral("Modifier"));
        QVERIFY(!other.Panel2->isEnabled());
        QTRY_COMPARE(other.G1->footerValue(QStringLiteral("REGLER")).toDouble(), 1200.0);

        // A partner renamed on station 2 shows under its new name on station 1.
        QVERIFY(station2.C1->exec(QStringLiteral("update FOURNISSEUR_CLIENT set NOM='ALPHA SARL' "
                                                 "where F_C='F' and CODE=1")));
        QTRY_COMPARE(w->LISTE_PAIEMENT->value(QStringLiteral("NOM")).toString(),
                     QStringLiteral("ALPHA SARL"));
        QCOMPARE(w->A2->currentText(), QStringLiteral("ALPHA SARL"));
    }
};

// Supplies the program's entry point for the class. The .moc include after it is needed because a
// class with Q_OBJECT is defined in this .cpp and not in a header.
ORVA_TEST_MAIN(TestPaiementFacture)
#include "tst_paiement_facture.moc"
