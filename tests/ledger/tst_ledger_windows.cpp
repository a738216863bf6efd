// The statement, the aged balance, the allocation preview and the home tab as a clerk
// reaches them: logged in through the real login, commands clicked on the real ribbon,
// rights rows gating them, another station's changes arriving through the events.
#include "Amount.h"
#include "AppWiring.h"
#include "BackupRecord.h"
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "DataSetModel.h"
#include "DatabaseFixture.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "Format.h"
#include "GridFilterModel.h"
#include "ModalScript.h"
#include "PageControl.h"
#include "PreviewWindow.h"
#include "PrintingFixture.h"
#include "Ribbon.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Accueil.h"
#include "U_Apercu_Repartition.h"
#include "U_Balance_Agee.h"
#include "U_Data1.h"
#include "U_PRINCIPAL.h"
#include "U_Paiement_Facture.h"
#include "U_Releve.h"
#include "U_User.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orva;
using orva::test::ModalScript;
using orva::test::TestServer;

// The database and m_data1 serve the whole run, while each case gets a new main window and a new
// login. Several cases rely on ALPHA owing 2100 and BETA 50, so whatever a case changes in the
// documents it has to put back.
class TestLedgerWindows : public QObject {
    Q_OBJECT

    QString m_db;
    std::unique_ptr<data::Connection> m_other; // another station
    // Declared before m_main, which holds a pointer to it: members are destroyed in reverse order,
    // so the window goes first.
    std::unique_ptr<TData1> m_data1;
    std::unique_ptr<TF_PRINCIPAL> m_main;
    // Borrowed pointer: Dialogs owns the object from init() until cleanup() installs nullptr, and
    // it must not be used outside that time.
    ScriptedDialogs* m_dialogs = nullptr;
    QTemporaryDir m_dir;

    // Writes over the second connection, so the windows under test learn of the change only
    // through the database's events or by reading again. A failed check returns from this helper,
    // not from the calling test.
    void exec(const QString& sql, const QVariantMap& params = {})
    {
        QString error;
        QVERIFY2(m_other->exec(sql, params).ok(&error), qPrintable(error + u'\n' + sql));
    }

    // The supplier's outstanding REST read past the application, as the reference for the figures
    // it shows.
    double solde(int code)
    {
        return m_other
            ->scalar(QStringLiteral("select sum(REST) from OPERATION where F_C='F' and CODE=:C"),
                     {{"C", code}})
            ->toDouble();
    }

    PageControl* tabs() const { return m_main->cxPageControl2; }

    /// Pins the ribbon open, clicks the header of `tabCaption`, then the command's button.
    void clickCommand(const QString& tabCaption, const QString& command)
    {
        Ribbon* r = m_main->dxRibbon1;
        // A collapsed ribbon hides its command buttons, so it is pinned first and the click waits
        // until it has opened.
        if (r->isCollapsed())
            QTest::mouseClick(r->findChild<QToolButton*>(QStringLiteral("RibbonPin")),
                              Qt::LeftButton);
        QTRY_VERIFY(!r->isCollapsed());
        auto* bar = r->findChild<QTabBar*>(QStringLiteral("RibbonTabs"));
        // The tab is found by its caption. If none matches, nothing is clicked and the wait for
        // the visible button below fails instead.
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i) == tabCaption)
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        QToolButton* b = m_main->command(command);
        QTRY_VERIFY(b && b->isVisible());
        // Also sent when the button is disabled; Qt then drops the click, which is what the rights
        // test relies on.
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Clicks the command, waits for its tab to become current and returns the window inside that
    // tab. The result can be null or not yet visible after a failed wait, so callers check it
    // before use.
    template <class W>
    W* openWindow(const QString& tab, const QString& command, const QString& caption)
    {
        clickCommand(tab, command);
        // QTRY macros leave with a bare return, which does not compile in a function that returns
        // a pointer. The lambda takes that return, so after a failure the function goes on to the
        // next line.
        [&] { QTRY_COMPARE(tabs()->tabText(tabs()->currentIndex()), caption); }();
        W* w = tabs()->currentWidget()->findChild<W*>();
        [&] { QTRY_VERIFY(w && w->isVisible()); }();
        return w;
    }

    // Maps the shown row to the data set's row and then back to the view's index, because sorting
    // and filtering make the two differ. The click goes to the viewport, since visualRect() is
    // given in its coordinates.
    static void clickCell(DataGrid* g, int shownRow, const QString& field)
    {
        const int col = g->sourceModel()->columnOf(field);
        const QModelIndex i =
            g->viewModel()->mapFromSource(g->sourceModel()->index(g->dataSetRow(shownRow), col));
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {},
                          g->view()->visualRect(i).center());
    }

    // Replaces the whole date as a user would. The old text is deleted first so that its digits
    // don't mix with the new ones; callers pass ddMMyyyy without separators, so 5 March 2026 is
    // typed as 05032026.
    static void typeDate(DbDateEdit* e, const QString& digits)
    {
        QTest::mouseClick(e, Qt::LeftButton);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, digits);
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QVERIFY(m_dir.isValid());
        TestServer& s = TestServer::instance();
        s.useTestSettings();
        QString error;
        m_db = orva::test::createMigratedDatabase(QStringLiteral("ledgerwin"), &error);
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
        m_other = s.connect(m_db, &error);
        QVERIFY2(m_other, qPrintable(error));
        // The cases give admin the rights rows they test, from none.
        exec(QStringLiteral("delete from UTILISATEUR_TACHE"));
        exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values "
                            "('F', 1, 'ALPHA')"));
        exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values "
                            "('F', 2, 'BETA')"));
        const QDate today = QDate::currentDate();
        // Dates are set back from today, so the ages are the same whenever the tests run: ALPHA
        // has 1000 in J0_30, 800 in J31_60 and 300 in J61_90, and BETA has 50 in J90_PLUS. The
        // highest number, 4, is the oldest document.
        const QList<std::tuple<int, int, int, double>> ops = {
            // NUM, CODE, age in days, TOTAL_TTC (all unpaid)
            {1, 1, 10, 1000},
            {2, 1, 45, 800},
            {3, 1, 75, 300},
            {4, 2, 120, 50}};
        for (const auto& [num, code, age, ttc] : ops)
            exec(QStringLiteral("insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, "
                                "CODE, TOTAL_TTC, REGLER, REST, SELECT1, REMISE) values ('F', :N, "
                                "'Facture', :DOC, :D, :C, :T, 0, :T, 0, 0)"),
                 {{"N", num},
                  {"DOC", QStringLiteral("FA-%1").arg(num)},
                  {"D", today.addDays(-age)},
                  {"C", code},
                  {"T", ttc}});
        // Connected once, after the fixture rows are in place; init() hands this same object to
        // every new main window.
        m_data1 = std::make_unique<TData1>();
        QVERIFY2(m_data1->connectTo(s.server(), m_db, &error), qPrintable(error));
    }

    // Builds the main window as the program does and logs in before each case. The order matters:
    // the dialogs and the login script have to be in place before show(), because the login is
    // modal and nothing after it would get a turn to answer it.
    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        // The plain pointer is taken before the move, as the unique_ptr is empty afterwards.
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        m_main = std::make_unique<TF_PRINCIPAL>(QCoreApplication::applicationFilePath());
        m_main->setData1(m_data1.get());
        wireWindows(*m_main, *m_data1);
        // Replaced by an empty function, so that nothing the window does through it reaches the
        // test process.
        m_main->terminate = [] {};
        // Makes admin the current row of the user table, since the script below types no user
        // name.
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("admin"));
        ModalScript<TF_User> login([](TF_User* w) {
            QTest::mouseClick(w->PASS, Qt::LeftButton);
            QTest::keyClicks(w->PASS, QStringLiteral("admin"));
            QTest::keyClick(w->PASS, Qt::Key_Return);
        });
        m_main->resize(1280, 860);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        // The first wait shows that the login window came up, the second that the main window took
        // its logged-in title; a case starts only after both.
        QTRY_VERIFY(login.seen);
        QTRY_COMPARE(m_main->windowTitle(),
                     QStringLiteral("ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES"));
    }

    // Closes the register tabs before the window and removes the dialogs last, so that anything
    // asked while closing still meets the scripted ones. The rights rows go too, because every
    // case starts from none.
    void cleanup()
    {
        if (m_main)
            m_main->closeRegisterTabs();
        m_main.reset();
        Dialogs::install(nullptr);
        exec(QStringLiteral("delete from UTILISATEUR_TACHE"));
    }

    // A rights row decides; without one the commands are open, as the registers are.
    void commandsFollowRights_data()
    {
        // An invalid QVariant stands for a missing rights row, which is not the same as a row
        // holding 0.
        QTest::addColumn<QVariant>("releve");
        QTest::addColumn<QVariant>("balance");
        QTest::newRow("both granted") << QVariant(1) << QVariant(1);
        // This row and the next deny one command each while the other has no row, so reading the
        // wrong task's right would show in either of them.
        QTest::newRow("statement denied, no row") << QVariant(0) << QVariant();
        QTest::newRow("no row, aged balance denied") << QVariant() << QVariant(0);
    }
    void commandsFollowRights()
    {
        QFETCH(QVariant, releve);
        QFETCH(QVariant, balance);
        const QList<QPair<QString, QVariant>> rights = {{"B_Releve", releve},
                                                        {"B_Balance_Agee", balance}};
        for (const auto& [task, valide] : rights)
            if (valide.isValid())
                exec(QStringLiteral("insert into UTILISATEUR_TACHE values ('admin', :T, :V)"),
                     {{"T", task}, {"V", valide}});
        m_main->Tache_Open(); // as the login does
        const QStringList captions = {QStringLiteral("RELEVÉ"), QStringLiteral("BALANCE ÂGÉE")};
        for (int i = 0; i < rights.size(); ++i) {
            // The expected rule: no row at all, or a row holding 1, opens the command; a row
            // holding 0 closes it.
            const bool granted = !rights[i].second.isValid() || rights[i].second.toInt() == 1;
            QCOMPARE(m_main->command(rights[i].first)->isEnabled(), granted);
            const int before = tabs()->count();
            clickCommand(QStringLiteral("ETATS"), rights[i].first);
            if (granted) {
                QTRY_COMPARE(tabs()->tabText(tabs()->currentIndex()), captions[i]);
            } else {
                // There is no event to wait for when nothing should happen, so a short pause lets
                // a wrongly opened tab appear before the tabs are counted.
                QTest::qWait(50);
                QCOMPARE(tabs()->count(), before);
            }
        }
    }

    void statementByClicks()
    {
        auto* w = openWindow<TF_Releve>(QStringLiteral("ETATS"), QStringLiteral("B_Releve"),
                                        QStringLiteral("RELEVÉ"));
        QVERIFY(w);
        QTest::mouseClick(w->L_PARTENAIRE, Qt::LeftButton);
        // Three lower-case letters and Return have to be enough to pick the partner; the next two
        // checks see both the key and the full name.
        QTest::keyClicks(w->L_PARTENAIRE, QStringLiteral("alp"));
        QTest::keyClick(w->L_PARTENAIRE, Qt::Key_Return);
        QCOMPARE(w->L_PARTENAIRE->currentKey().toInt(), 1);
        QCOMPARE(w->L_PARTENAIRE->currentText(), QStringLiteral("ALPHA"));
        // A year back lies before ALPHA's oldest document, 75 days old, so nothing is carried in
        // and the three documents are all listed.
        const QDate from = QDate::currentDate().addDays(-365);
        typeDate(w->DATE_DU, from.toString(QStringLiteral("ddMMyyyy")));
        QCOMPARE(w->DATE_DU->value(), from);
        QTest::mouseClick(w->B_Afficher, Qt::LeftButton);
        QTRY_COMPARE(w->RELEVE->rowCount(), 3);
        QCOMPARE(w->L_SOLDE_FINAL->text(), QStringLiteral("Solde final : ") + Format::amount(2100));
        QCOMPARE(Amount::toTenThousandths(w->totals().closing), Amount::toTenThousandths(solde(1)));
        // Row 2 is the last one. Rows run from the oldest date, so the balance goes 300, 1100,
        // 2100.
        QCOMPARE(w->G_RELEVE->displayText(2, QStringLiteral("SOLDE")), Format::amount(2100));

        // Another station adds a document: the statement follows.
        exec(QStringLiteral("insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, CODE, "
                            "TOTAL_TTC, REGLER, REST, SELECT1, REMISE) values ('F', 9, 'BL', "
                            "'BL-9', :D, 1, 45, 0, 45, 0, 0)"),
             {{"D", QDate::currentDate()}});
        // The long limit leaves time for the event to arrive from the other connection; 2100 + 45
        // gives 2145. The row count is read only once the label has changed.
        QTRY_COMPARE_WITH_TIMEOUT(w->L_SOLDE_FINAL->text(),
                                  QStringLiteral("Solde final : ") + Format::amount(2145), 10000);
        QCOMPARE(w->RELEVE->rowCount(), 4);
        // Taken out again because the sheet checked further down, and the cases that follow, count
        // on 2100.
        exec(QStringLiteral("delete from OPERATION where F_C='F' and NUM=9"));

        // Printed on A4 portrait under the identity header.
        ModalScript<report::PreviewWindow> preview([](report::PreviewWindow* p) {
            QCOMPARE(p->report().layout.orientation(), QPageLayout::Portrait);
            const QString text = p->report().pageText(0);
            QVERIFY(text.contains(QStringLiteral("RELEVÉ DE COMPTE")));
            QVERIFY(text.contains(QStringLiteral("ALPHA")));
            QVERIFY(text.contains(QStringLiteral("FA-3")));
        });
        QTest::mouseClick(w->B_Imprimer, Qt::LeftButton);
        QTRY_VERIFY(preview.seen);

        // Exported like the registers.
        const QString path = m_dir.filePath(QStringLiteral("releve.xlsx"));
        // Queues the path that the scripted dialogs give when the export asks for a file name;
        // each export uses up an answer of its own.
        m_dialogs->fileAnswers << path;
        QTest::mouseClick(w->B_Excel, Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(path));

        // From 60 days back the oldest document is carried in: the sheet names the partner
        // and gives the balance carried in, above rows whose running balance starts from it.
        const QDate later = QDate::currentDate().addDays(-60);
        typeDate(w->DATE_DU, later.toString(QStringLiteral("ddMMyyyy")));
        QTest::mouseClick(w->B_Afficher, Qt::LeftButton);
        QTRY_COMPARE(w->RELEVE->rowCount(), 2);
        QCOMPARE(w->L_SOLDE_INITIAL->text(),
                 QStringLiteral("Solde antérieur : ") + Format::amount(300));
        // A name of its own, since waiting for the first file to exist would succeed at once with
        // the earlier export.
        const QString second = m_dir.filePath(QStringLiteral("releve-60.xlsx"));
        m_dialogs->fileAnswers << second;
        QTest::mouseClick(w->B_Excel, Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(second));
        QString error;
        // Reads the sheet back with openpyxl rather than with the program's own code. Dates become
        // dd/mm/yyyy text because JSON has no date type, and data_only gives a formula cell's
        // stored value instead of its formula.
        const QByteArray out = test::python(QStringLiteral(R"(
import json, sys, datetime, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], data_only=True).active
def cell(v):
    return v.strftime("%d/%m/%Y") if isinstance(v, datetime.datetime) else v
print(json.dumps([[cell(c.value) for c in row] for row in ws.iter_rows()]))
)"),
                                            {second}, &error);
        QVERIFY2(!out.isEmpty(), qPrintable(error));
        const QJsonArray rows = QJsonDocument::fromJson(out).array();
        // Row and column count from 0 here: at(7, 5) is the eighth row's sixth column, the first
        // balance under the table's headings.
        auto at = [&](int r, int c) { return rows.at(r).toArray().at(c).toVariant(); };
        QCOMPARE(at(0, 0).toString(), QStringLiteral("Fournisseur"));
        QCOMPARE(at(0, 1).toString(), QStringLiteral("ALPHA"));
        QCOMPARE(at(1, 0).toString(), QStringLiteral("Du"));
        QCOMPARE(at(1, 1).toString(), Format::date(later));
        // The end date was never typed, so the sheet has to show today.
        QCOMPARE(at(2, 1).toString(), Format::date(QDate::currentDate()));
        QCOMPARE(at(3, 0).toString(), QStringLiteral("Solde antérieur"));
        QCOMPARE(at(3, 1).toDouble(), 300.0); // a number, not text
        QCOMPARE(at(4, 0).toString(), QStringLiteral("Solde final"));
        QCOMPARE(at(4, 1).toDouble(), 2100.0);
        QVERIFY(rows.at(5).toArray().at(0).isNull()); // an empty row before the table
        QCOMPARE(at(6, 0).toString(), QStringLiteral("DATE"));
        QCOMPARE(at(6, 5).toString(), QStringLiteral("SOLDE"));
        QCOMPARE(at(7, 5).toDouble(), 1100.0); // 300 carried in + FA-2
        QCOMPARE(at(8, 5).toDouble(), 2100.0);
        // 800 + 1000: the 300 carried in stands above the table and is not part of the footer.
        QCOMPARE(at(9, 3).toDouble(), 1800.0); // the footer's sum of the two documents
    }

    void agedBalanceByClicks()
    {
        auto* w =
            openWindow<TF_Balance_Agee>(QStringLiteral("ETATS"), QStringLiteral("B_Balance_Agee"),
                                        QStringLiteral("BALANCE ÂGÉE"));
        QVERIFY(w);
        QTRY_COMPARE(w->BALANCE->rowCount(), 2);
        DataGrid* g = w->G_BALANCE_AGEE;
        // ALPHA's 2100 and BETA's 50, so the footer is expected at 2150.
        QCOMPARE(g->footerValue(QStringLiteral("TOTAL")).toDouble(), solde(1) + solde(2));
        // ALPHA's row is looked up by its code, so the test doesn't depend on the order in which
        // the grid shows the partners.
        int alpha = -1;
        for (int r = 0; r < g->shownRowCount(); ++r)
            if (g->rawValue(r, QStringLiteral("CODE")).toInt() == 1)
                alpha = r;
        QVERIFY(alpha >= 0);
        QCOMPARE(g->rawValue(alpha, QStringLiteral("J31_60")).toDouble(), 800.0);
        QCOMPARE(g->rawValue(alpha, QStringLiteral("TOTAL")).toDouble(), solde(1));

        // Clicking an amount lists the documents behind it: 75 days puts FA-3 alone in this
        // bucket, while the TOTAL cell below lists ALPHA's three.
        clickCell(g, alpha, QStringLiteral("J61_90"));
        QTRY_COMPARE(w->DOCUMENTS->rowCount(), 1);
        QCOMPARE(w->DOCUMENTS->value(0, QStringLiteral("N_FACTURE_BL")).toString(),
                 QStringLiteral("FA-3"));
        QVERIFY(w->L_DOCUMENTS->text().contains(QStringLiteral("ALPHA")));
        clickCell(g, alpha, QStringLiteral("TOTAL"));
        QTRY_COMPARE(w->DOCUMENTS->rowCount(), 3);

        // The customers' side has nothing due.
        QTest::mouseClick(w->CB_SIDE, Qt::LeftButton);
        // With the list open, the keys go to the popup's view and not to the combo box itself.
        QTest::keyClick(w->CB_SIDE->view(), Qt::Key_Down);
        QTest::keyClick(w->CB_SIDE->view(), Qt::Key_Return);
        QTRY_COMPARE(w->BALANCE->rowCount(), 0);
    }

    // Aged at a past date typed key by key: the document issued since is left out, the one
    // paid since is still due in full, and the print says which date it is.
    void agedBalanceAtPastDateByKeys()
    {
        // The payment is written straight into the tables as already validated, so the payment,
        // its line and the document's REGLER and REST are set by hand to agree: 800 paid on FA-2,
        // 20 days ago.
        const QDate today = QDate::currentDate();
        exec(QStringLiteral("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, COMPTE, "
                            "MONTANT_PAIEMENT, VALIDE, UTILISATEUR) values ('F', 7, 1, :D, 'BNA', "
                            "800, 1, 'admin')"),
             {{"D", today.addDays(-20)}});
        exec(QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
                            "NET_A_PAYER_REST, REGLER, REST) select F_C, 7, NUM, DATEP, 800, 800, "
                            "0 from OPERATION where F_C='F' and NUM=2"));
        exec(QStringLiteral("update OPERATION set REGLER=800, REST=0 where F_C='F' and NUM=2"));
        // Put back for the next tests, also when a check below fails.
        const auto restore = qScopeGuard([this] {
            QVERIFY(m_other->exec(
                QStringLiteral("update OPERATION set REGLER=0, REST=800 where F_C='F' and NUM=2")));
            QVERIFY(m_other->exec(QStringLiteral("delete from LISTE_PAIEMENT_LIG")));
            QVERIFY(m_other->exec(QStringLiteral("delete from LISTE_PAIEMENT")));
        });
        auto* w =
            openWindow<TF_Balance_Agee>(QStringLiteral("ETATS"), QStringLiteral("B_Balance_Agee"),
                                        QStringLiteral("BALANCE ÂGÉE"));
        QVERIFY(w);
        DataGrid* g = w->G_BALANCE_AGEE;
        QTRY_COMPARE(w->BALANCE->rowCount(), 2);
        // 1000 + 300 + 50, with FA-2 settled; the past date below has to bring its 800 back.
        QCOMPARE(g->footerValue(QStringLiteral("TOTAL")).toDouble(), 1350.0); // today

        // Thirty days ago FA-1 did not exist yet, FA-2 was 15 days old and still unpaid, FA-3 was
        // 45 days old and BETA's document exactly 90. That makes 800 + 300 + 50 = 1150.
        const QDate asOf = today.addDays(-30);
        typeDate(w->DATE_BALANCE, asOf.toString(QStringLiteral("ddMMyyyy")));
        QTest::mouseClick(w->B_Afficher, Qt::LeftButton);
        QTRY_COMPARE(g->footerValue(QStringLiteral("TOTAL")).toDouble(), 1150.0);
        // Gathers the displayed text and not the raw numbers, so the check also covers how an
        // empty bucket is shown.
        QHash<int, QStringList> shown; // CODE -> the four buckets and the total
        for (int r = 0; r < g->shownRowCount(); ++r)
            for (const char* f : {"J0_30", "J31_60", "J61_90", "J90_PLUS", "TOTAL"})
                shown[g->rawValue(r, QStringLiteral("CODE")).toInt()]
                    << g->displayText(r, QString::fromLatin1(f));
        const QString zero = Format::amount(0);
        QCOMPARE(shown.value(1), (QStringList{Format::amount(800), Format::amount(300), zero, zero,
                                              Format::amount(1100)}));
        // Exactly 90 days still belongs to J61_90; J90_PLUS starts a day later.
        QCOMPARE(shown.value(2),
                 (QStringList{zero, zero, Format::amount(50), zero, Format::amount(50)}));
        int alpha = -1;
        for (int r = 0; r < g->shownRowCount(); ++r)
            if (g->rawValue(r, QStringLiteral("CODE")).toInt() == 1)
                alpha = r;
        clickCell(g, alpha, QStringLiteral("J0_30"));
        QTRY_COMPARE(w->DOCUMENTS->rowCount(), 1);
        QCOMPARE(w->DOCUMENTS->value(0, QStringLiteral("N_FACTURE_BL")).toString(),
                 QStringLiteral("FA-2"));
        // Nothing was paid on FA-2 at that date, although the stored row now says 800 paid and 0
        // due.
        QCOMPARE(w->DOCUMENTS->value(0, QStringLiteral("REGLER")).toDouble(), 0.0);
        QCOMPARE(w->DOCUMENTS->value(0, QStringLiteral("REST")).toDouble(), 800.0);

        ModalScript<report::PreviewWindow> preview([&](report::PreviewWindow* p) {
            const QString text = p->report().pageText(0);
            QVERIFY(text.contains(QStringLiteral("Âge au ") + Format::date(asOf)));
            QVERIFY(text.contains(QStringLiteral("1 100.00")));
            QVERIFY(text.contains(QStringLiteral("0.00")));
            // Matches an amount printed without its leading zero, meaning ".00" at the start or
            // after a space. "0.00" and "1 100.00" don't match, because a digit stands before the
            // point.
            QVERIFY(!text.contains(QRegularExpression(QStringLiteral("(^|\\s)\\.00"))));
        });
        QTest::mouseClick(w->B_Imprimer, Qt::LeftButton);
        QTRY_VERIFY(preview.seen);
    }

    // The preview shows what "Valider" then stores: 1500 over 1000, 800, 300.
    void previewByClicks()
    {
        // Left at VALIDE 0, so the window can both preview and validate it.
        exec(QStringLiteral("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, DATEP, COMPTE, "
                            "MONTANT_PAIEMENT, VALIDE, UTILISATEUR) values ('F', 1, 1, :D, 'BNA', "
                            "1500, 0, 'admin')"),
             {{"D", QDate::currentDate()}});
        // The lines go in by number while the dates run the other way, FA-3 being the oldest. The
        // expected shares below therefore show that the money is not handed out by age.
        exec(QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM, DATEP, "
                            "NET_A_PAYER_REST) select F_C, 1, NUM, DATEP, REST from OPERATION "
                            "where F_C='F' and CODE=1 order by NUM"));
        auto* w = openWindow<TF_Paiement_Facture>(QStringLiteral("PAIEMENT"),
                                                  QStringLiteral("B_Paiement_Fournisseur"),
                                                  QStringLiteral("Paiement Fournisseur"));
        QVERIFY(w);
        QTRY_COMPARE(w->LISTE_PAIEMENT->rowCount(), 1);
        QStringList shown;
        QString unallocated;
        // Reads the document, paid and remaining columns and then closes the window. The preview
        // is modal, so without that last click the click on B_Apercu would not return.
        ModalScript<TF_Apercu_Repartition> look([&](TF_Apercu_Repartition* d) {
            for (int r = 0; r < d->G_APERCU->rowCount(); ++r)
                shown << d->G_APERCU->item(r, 0)->text() + u':' + d->G_APERCU->item(r, 2)->text() +
                             u'/' + d->G_APERCU->item(r, 3)->text();
            unallocated = d->L_NON_AFFECTE->text();
            QTest::mouseClick(d->B_Fermer, Qt::LeftButton);
        });
        QTest::mouseClick(w->B_Apercu, Qt::LeftButton);
        QTRY_VERIFY(look.seen);
        const QString a1000 = Format::amount(1000), a500 = Format::amount(500);
        // 1500 settles FA-1 with 1000 and leaves 500 for FA-2, whose rest is 300. FA-3 gets
        // nothing, so its row says that the line is removed and still shows its full 300.
        QCOMPARE(shown, (QStringList{"FA-1:" + a1000 + "/" + Format::amount(0),
                                     "FA-2:" + a500 + "/" + Format::amount(300),
                                     "FA-3:rien : ligne retirée/" + Format::amount(300)}));
        QCOMPARE(unallocated, QStringLiteral("Non affecté : ") + Format::amount(0));
        // Looking at the preview must not validate the payment.
        QCOMPARE(m_other->scalar(QStringLiteral("select VALIDE from LISTE_PAIEMENT"))->toInt(), 0);

        // The caption changes to "Modifier" once the payment is validated, which is the sign that
        // the stored rows can be read.
        QTest::mouseClick(w->Valider, Qt::LeftButton);
        QTRY_COMPARE(w->Valider->text(), QStringLiteral("Modifier"));
        // Stored as previewed: A settled, B 500 of 800, C's line gone.
        QCOMPARE(
            m_other->scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT_LIG"))->toInt(), 2);
        // Number, paid part and rest as the preview showed them; FA-3 is missing because its line
        // is no longer stored.
        for (const auto& [num, regler, rest] :
             QList<std::tuple<int, double, double>>{{1, 1000, 0}, {2, 500, 300}}) {
            QCOMPARE(m_other
                         ->scalar(QStringLiteral("select REGLER from LISTE_PAIEMENT_LIG where "
                                                 "NUM=:N"),
                                  {{"N", num}})
                         ->toDouble(),
                     regler);
            QCOMPARE(
                m_other
                    ->scalar(QStringLiteral("select REST from LISTE_PAIEMENT_LIG where NUM=:N"),
                             {{"N", num}})
                    ->toDouble(),
                rest);
        }
        QVERIFY(!w->B_Apercu->isEnabled());            // nothing left to preview once validated
        QTest::mouseClick(w->Valider, Qt::LeftButton); // reverted for the next tests
        // The rows are deleted only after the payment is back to unvalidated. Deleting them
        // earlier would leave the documents with their reduced REST and spoil the 2100 that other
        // cases expect.
        QTRY_COMPARE(w->Valider->text(), QStringLiteral("Valider"));
        exec(QStringLiteral("delete from LISTE_PAIEMENT_LIG"));
        exec(QStringLiteral("delete from LISTE_PAIEMENT"));
    }

    void homeTabFollowsEvents()
    {
        auto* home = qobject_cast<TF_Accueil*>(m_main->homeContent());
        QVERIFY(home);
        QTRY_VERIFY(home->isVisible());
        // Waits for the first load, then compares with the REST read over the other connection.
        QTRY_COMPARE(home->L_DU_FOURNISSEURS->text(), Format::amount(solde(1) + solde(2)));
        QCOMPARE(home->L_DU_CLIENTS->text(), Format::amount(0));
        QCOMPARE(home->ANCIENS_F->rowCount(), 4);
        QCOMPARE(home->ANCIENS_F->value(0, QStringLiteral("NUM")).toInt(), 4); // the oldest
        // The customer is added before the document that refers to it and, at the end of the case,
        // deleted after it.
        exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values "
                            "('C', 1, 'OMEGA')"));
        exec(QStringLiteral("insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, CODE, "
                            "TOTAL_TTC, REGLER, REST, SELECT1, REMISE) values ('C', 1, 'Facture', "
                            "'V-1', :D, 1, 250, 0, 250, 0, 0)"),
             {{"D", QDate::currentDate()}});
        QTRY_COMPARE_WITH_TIMEOUT(home->L_DU_CLIENTS->text(), Format::amount(250), 10000);
        // Dated today and the only customer document, so it is at once the amount due, the month's
        // sales and the last point of the sales chart.
        QCOMPARE(home->L_VENTES_MOIS->text(), Format::amount(250));
        QCOMPARE(home->ANCIENS_C->rowCount(), 1);
        QCOMPARE(home->figures().sales.last(), 250.0);
        exec(QStringLiteral("delete from OPERATION where F_C='C'"));
        exec(QStringLiteral("delete from FOURNISSEUR_CLIENT where F_C='C'"));
    }

    // The backups' two lines follow the journal that another station (the server's tool)
    // writes: black while the newest good backup and copy are recent, red once the latest
    // backup failed.
    void homeTabBackupLines()
    {
        auto* home = qobject_cast<TF_Accueil*>(m_main->homeContent());
        QVERIFY(home);
        QTRY_VERIFY(home->isVisible());
        // Anything other than black counts as red here, so the exact shade can change without
        // touching the test.
        const auto red = [](QLabel* l) {
            return l->palette().color(QPalette::WindowText) != QColor(Qt::black);
        };
        QTRY_COMPARE(home->L_Derniere_Sauvegarde->text(),
                     QStringLiteral("Aucune sauvegarde vérifiée"));
        // With an empty journal both lines warn.
        QVERIFY(red(home->L_Derniere_Sauvegarde) && red(home->L_Derniere_Copie));

        BackupRecord journal(*m_other);
        const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
        // The lines show hours and minutes only, so the seconds are dropped: 14:37:52 becomes
        // 14:37:00, and the copy 60 seconds later is shown as 14:38.
        const QDateTime good(yesterday.date(),
                             QTime(yesterday.time().hour(), yesterday.time().minute()));
        BackupRecord::Entry e;
        e.name = QStringLiteral("AUTO__x.zip");
        e.kind = backup::Kind::Auto;
        e.started = good.addSecs(-60);
        // begin() takes the entry by pointer and the same object goes to finish() afterwards, so
        // whatever begin() puts into it is kept.
        QVERIFY(journal.begin(&e));
        e.finished = good;
        e.result = BackupRecord::kOk;
        e.copy = BackupRecord::kOk;
        e.copyDate = good.addSecs(60);
        QVERIFY(journal.finish(e));
        const QString at = good.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
        QTRY_COMPARE_WITH_TIMEOUT(home->L_Derniere_Sauvegarde->text(),
                                  QStringLiteral("Dernière sauvegarde vérifiée : ") + at, 10000);
        QCOMPARE(home->L_Derniere_Copie->text(),
                 QStringLiteral("Dernière copie hors du serveur : ") +
                     good.addSecs(60).toString(QStringLiteral("dd/MM/yyyy HH:mm")));
        QVERIFY(!red(home->L_Derniere_Sauvegarde) && !red(home->L_Derniere_Copie));

        BackupRecord::Entry failed;
        failed.name = QStringLiteral("AUTO__y.ECHEC.zip");
        failed.kind = backup::Kind::Auto;
        // Starts an hour after the good one, which makes it the latest entry, and has neither an
        // end nor a copy.
        failed.started = good.addSecs(3600);
        failed.result = BackupRecord::kFailed;
        failed.step = QStringLiteral("Comparaison");
        QVERIFY(journal.begin(&failed));
        QVERIFY(journal.finish(failed));
        QTRY_VERIFY_WITH_TIMEOUT(
            home->L_Derniere_Sauvegarde->text().contains(QStringLiteral("la dernière a échoué")),
            10000);
        // The failure is added to the line; the date of the last good backup has to stay in front
        // of it.
        QVERIFY(home->L_Derniere_Sauvegarde->text().startsWith(
            QStringLiteral("Dernière sauvegarde vérifiée : ") + at));
        QVERIFY(red(home->L_Derniere_Sauvegarde));
        // The failed entry brings no copy, so the earlier one is still the newest and its line
        // stays black.
        QVERIFY(!red(home->L_Derniere_Copie));
        // The first check of this case expects an empty journal, so its entries are not left
        // behind.
        exec(QStringLiteral("delete from SAUVEGARDE"));
    }

    // The dashboard lies over the home tab's picture: nothing of the picture shows through
    // between its lists. Without the dashboard (before a login) the picture is there.
    void homeTabShowsNoPictureBetweenItsLists()
    {
        auto* home = qobject_cast<TF_Accueil*>(m_main->homeContent());
        QVERIFY(home);
        QTRY_VERIFY(home->isVisible());
        QWidget* page = m_main->cxTabSheet1;
        QTRY_COMPARE(tabs()->currentWidget(), page);
        QWidget* left = home->G_ANCIENS_FOURNISSEURS->parentWidget();
        QWidget* right = home->G_ANCIENS_CLIENTS->parentWidget();
        // Both areas are taken in the page's coordinates, as the page is what gets grabbed. Image
        // pixels match them one to one at a device pixel ratio of 1.
        const QRect l(left->mapTo(page, QPoint(0, 0)), left->size());
        const QRect r(right->mapTo(page, QPoint(0, 0)), right->size());
        QVERIFY(l.right() < r.left());
        // QRect::right() is the last column inside the rectangle: an area at x 10 and 300 wide
        // ends at 309, so the gap starts at 310. It covers the full height of the taller side.
        const QRect gap(QPoint(l.right() + 1, qMin(l.top(), r.top())),
                        QPoint(r.left() - 1, qMax(l.bottom(), r.bottom())));
        // The picture is the program's dark blue and yellow on a light background.
        const auto darkPixels = [](const QImage& img, const QRect& area) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    // Takes the weakest of the three channels: yellow has little blue and dark
                    // blue has little red, so both fall under 150, while a light background is
                    // high in all three.
                    n += qMin(c.red(), qMin(c.green(), c.blue())) < 150 ? 1 : 0;
                }
            return n;
        };
        const QImage shown = page->grab().toImage();
        QCOMPARE(darkPixels(shown, gap), 0);
        // The counter-check: with the dashboard hidden the picture must show up, otherwise the
        // zero above would also pass on a page that has no picture at all.
        home->hide();
        const QImage bare = page->grab().toImage();
        QVERIFY(darkPixels(bare, bare.rect()) > 0);
        home->show();
    }
};

// As the class is defined in this .cpp, its moc output is included right after this line.
ORVA_TEST_MAIN(TestLedgerWindows)
#include "tst_ledger_windows.moc"
