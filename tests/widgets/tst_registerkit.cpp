/*
 * Tests three helpers: mapping a register caption to a side letter, confirming a deletion, and
 * reopening an editor until its row is stored or dropped. Message boxes go to one scripted object
 * installed for the whole run; a test sets its answers, calls the helper, then compares the
 * recorded dialogs with the expected ones. The editor loop also needs a database, and there a
 * dialog that closes itself stands in for the user.
 */
#include "Connection.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "RegisterKit.h"
#include "TestMain.h"
#include "TestServer.h"

#include <QTest>
#include <QTimer>

using namespace orva;
using namespace orva::data;
using orva::test::TestServer;

namespace {

/// An editor that closes itself as the script says each time it is shown, noting what the
/// row held then.
class ScriptedEditor : public QDialog {
public:
    // Takes one entry per show: true accepts, false rejects. The list is this object's own copy,
    // so using it up leaves the caller's list intact.
    ScriptedEditor(DataSet& ds, QList<bool> accepts) : m_ds(ds), m_accepts(std::move(accepts)) {}
    QStringList seen; ///< the row's NOM at each show

protected:
    void showEvent(QShowEvent* e) override
    {
        QDialog::showEvent(e);
        seen << m_ds.value(QStringLiteral("NOM")).toString();
        // An exhausted script rejects, so a loop that shows the editor more often than planned is
        // cancelled instead of waiting for a user.
        const bool accept = !m_accepts.isEmpty() && m_accepts.takeFirst();
        // The close is queued, not done here: a modal exec() starts its event loop only after
        // showing the dialog, so closing inside this handler would leave that loop nothing to end
        // it.
        QTimer::singleShot(0, this, accept ? &QDialog::accept : &QDialog::reject);
    }

private:
    // Held by reference, so the data set must outlive the editor.
    DataSet& m_ds;
    QList<bool> m_accepts;
};

} // namespace

class TestRegisterKit : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> c;
    // Not owned: the object belongs to whatever Dialogs::install() handed it to.
    ScriptedDialogs* dialogs = nullptr;

private slots:
    void initTestCase()
    {
        auto d = std::make_unique<ScriptedDialogs>();
        // Taken before the move, which leaves d null.
        dialogs = d.get();
        Dialogs::install(std::move(d));
    }

    void init()
    {
        orva::test::failOnWarnings();
        // Runs before every data row; otherwise dialogs recorded by an earlier row would add to
        // the counts checked here.
        dialogs->shown.clear();
    }

    void sides_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("side");
        QTest::newRow("suppliers") << "FOURNISSEUR"
                                   << "F";
        QTest::newRow("customers") << "CLIENT"
                                   << "C";
        QTest::newRow("purchases") << "ACHAT"
                                   << "F";
        QTest::newRow("sales") << "VENTE"
                               << "C";
        QTest::newRow("supplier payments") << "Paiement Fournisseur"
                                           << "F";
        QTest::newRow("customer payments") << "Paiement Client"
                                           << "C";
        // Matching is exact: "ACHAT" gives "F", but "achat" gives an empty side, just as an
        // unrelated caption does.
        QTest::newRow("case matters") << "achat"
                                      << "";
        QTest::newRow("another tab") << "Accueil"
                                     << "";
    }
    void sides()
    {
        QFETCH(QString, caption);
        QFETCH(QString, side);
        QCOMPARE(sideFromCaption(caption), side);
    }

    void deletion_data()
    {
        QTest::addColumn<bool>("twice");
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("confirmed");
        using B = QMessageBox::StandardButton;
        const QString q = QStringLiteral("Confirmez la Suppression ?  DUPONT");
        QTest::newRow("twice: Yes, Yes")
            << true << QList<B>{B::Yes, B::Yes} << QStringList{q, q} << true;
        QTest::newRow("twice: Yes, No")
            << true << QList<B>{B::Yes, B::No} << QStringList{q, q} << false;
        // The first No must end the exchange, so just one question is expected.
        QTest::newRow("twice: No stops") << true << QList<B>{B::No} << QStringList{q} << false;
        QTest::newRow("once: Yes")
            << false << QList<B>{B::Yes} << QStringList{"Confirmez la Suppression ?"} << true;
        QTest::newRow("once: No") << false << QList<B>{B::No}
                                  << QStringList{"Confirmez la Suppression ?"} << false;
    }
    void deletion()
    {
        QFETCH(bool, twice);
        QFETCH(QList<QMessageBox::StandardButton>, answers);
        QFETCH(QStringList, asked);
        QFETCH(bool, confirmed);
        dialogs->answers = answers;
        QCOMPARE(twice ? confirmDeletionTwice(nullptr, QStringLiteral("DUPONT"))
                       : confirmDeletionOnce(nullptr),
                 confirmed);
        QCOMPARE(dialogs->texts(), asked);
        for (const auto& s : dialogs->shown) {
            QCOMPARE(s.kind, QStringLiteral("question"));
            // No has to be the default button, so that pressing Enter by reflex doesn't delete.
            QCOMPARE(s.defaultButton, QMessageBox::No);
        }
    }

    // Partner (F, 1) "ACME" exists; the editor adds code 1 (refused) or 2.
    void editorLoop_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<bool>>("accepts");
        QTest::addColumn<bool>("discard");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("shows");
        QTest::addColumn<int>("errors");
        QTest::newRow("cancelled") << 2 << QList<bool>{false} << false << false << 1 << 0;
        QTest::newRow("stored") << 2 << QList<bool>{true} << false << true << 1 << 0;
        QTest::newRow("refused, shown again, cancelled")
            << 1 << QList<bool>{true, false} << false << false << 2 << 1;
        // Two accepts are refused and the third show is cancelled: 3 shows, 2 error boxes, nothing
        // stored.
        QTest::newRow("refused twice")
            << 1 << QList<bool>{true, true, false} << false << false << 3 << 2;
        // The editor is accepted but the callback answers Discard, so the row is dropped with no
        // error and no second show.
        QTest::newRow("discarded by the caller")
            << 2 << QList<bool>{true} << true << false << 1 << 0;
    }
    void editorLoop()
    {
        QFETCH(int, code);
        QFETCH(QList<bool>, accepts);
        QFETCH(bool, discard);
        QFETCH(bool, stored);
        QFETCH(int, shows);
        QFETCH(int, errors);
        ORVA_REQUIRE_SERVER();
        // The first row to get here creates the database and later ones reuse it, hence the table
        // reset below.
        if (!c) {
            QString error;
            const QString path =
                TestServer::instance().createDatabase(QStringLiteral("registerkit"), true, &error);
            QVERIFY2(!path.isEmpty(), qPrintable(error));
            c = TestServer::instance().connect(path, &error);
            QVERIFY2(c, qPrintable(error));
        }
        QVERIFY(c->exec(QStringLiteral("delete from FOURNISSEUR_CLIENT")));
        QVERIFY(c->exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) "
                                       "values ('F', 1, 'ACME')")));
        DataSet ds(c.get());
        ds.setSql(QStringLiteral("select * from FOURNISSEUR_CLIENT"));
        ds.setUpdateTable(QStringLiteral("FOURNISSEUR_CLIENT"));
        ds.setKeyFields({QStringLiteral("F_C"), QStringLiteral("CODE")});
        QVERIFY(ds.open());
        QVERIFY(ds.append());
        QVERIFY(ds.setValues({{QStringLiteral("F_C"), QStringLiteral("F")},
                              {QStringLiteral("CODE"), code},
                              {QStringLiteral("NOM"), QStringLiteral("DUPONT")}}));
        ScriptedEditor editor(ds, accepts);
        int verdicts = 0;
        const bool ok = runEditorUntilStored(editor, ds, [&] {
            // Counts the calls, which must equal the accepted shows: {true, false} gives 1, as a
            // cancelled show asks for no verdict.
            ++verdicts;
            return discard ? EditorVerdict::Discard : EditorVerdict::Store;
        });
        QCOMPARE(ok, stored);
        // Every show after a refusal still holds what was typed.
        QCOMPARE(editor.seen, QStringList(shows, QStringLiteral("DUPONT")));
        QCOMPARE(verdicts, int(accepts.count(true)));
        QCOMPARE(int(dialogs->shown.size()), errors);
        for (const auto& s : dialogs->shown) {
            QCOMPARE(s.kind, QStringLiteral("error"));
            QVERIFY(!s.text.isEmpty());
        }
        // Whatever the outcome, the loop must leave no edit pending.
        QVERIFY(!ds.isEditing());
        QCOMPARE(ds.rowCount(), stored ? 2 : 1);
        // Counted by query too, so a row present only in the data set would be noticed.
        QCOMPARE(c->scalar(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT"))->toInt(),
                 stored ? 2 : 1);
    }
};

ORVA_TEST_MAIN(TestRegisterKit)
#include "tst_registerkit.moc"
