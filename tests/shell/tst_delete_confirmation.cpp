// Every register asks twice before deleting, with "No" as the default answer, and deletes
// only after two "Yes": one table of cases over the registers.
#include "DataSet.h"
#include "Dialogs.h"
#include "TestMain.h"
#include "U_FOURNISSEUR_CLIENT.h"
#include "U_Operation.h"
#include "U_Utilisateur.h"
#include "U_tache.h"
#include "WindowFixture.h"

#include <QTest>
#include <QToolButton>
#include <functional>

using namespace orva;
using orva::test::TestServer;
using B = QMessageBox::StandardButton;

namespace {

// The two trailing spaces are part of the expected text: deletion() appends the row's name and
// compares exactly, so "ali" must give "Confirmez la Suppression ?  ali".
const QString kAsk = QStringLiteral("Confirmez la Suppression ?  ");

} // namespace

// Each data row runs init(), deletion() and cleanup() in turn. open() hides what differs between
// the registers behind a Register, so deletion() holds the one sequence they share: select the
// row, click, compare the dialogs, then check the database and the window. Stored rows are read
// through `other`, while the windows work on data1.
class TestDeleteConfirmation : public QObject, public test::WindowFixture {
    Q_OBJECT

    QVariant value(const QString& s, const QVariantMap& p = {})
    {
        return other->scalar(s, p).value();
    }
    // A null value converts to 0, so a missing result counts as no rows.
    int count(const QString& s, const QVariantMap& p = {}) { return value(s, p).toInt(); }

    // One register on its row to delete: the window, its delete button, the row's name in
    // the question, whether the row is still stored and what else must hold afterwards.
    struct Register {
        // Owns the widget that `remove` and the lambdas below point into, so those are valid only
        // as long as this Register lives.
        std::unique_ptr<QWidget> window;
        QToolButton* remove = nullptr;
        QString name;
        // Has no default, unlike the two callbacks below: open() must set it in every branch, and
        // deletion() checks that before calling it.
        std::function<bool()> stored;
        /// Makes the row to delete current once the window has opened its list.
        std::function<bool()> select = [] { return true; };
        std::function<void(bool deleted)> after = [](bool) {};
    };

    // Stores the rows first and builds the window afterwards. `row` matters only to "utilisateur"
    // and "partenaire", and any kind not named here gets the operation register.
    Register open(const QString& kind, const QString& row)
    {
        Register r;
        if (kind == QLatin1String("tache")) {
            // QVERIFY contains a bare return, which cannot compile in a function returning
            // Register, so the inserts sit in a lambda returning void. The other branches do the
            // same.
            [&] {
                QVERIFY(sql(QStringLiteral(
                    "insert into UTILISATEUR_TACHE values ('admin', 'B_Achat', 1)")));
            }();
            auto w = std::make_unique<TF_tache>(*data1, nullptr);
            r.remove = w->B_Suppriner_TACHE;
            // The raw pointer is taken before `w` is moved into r.window; the move hands over
            // ownership but leaves the widget at its address, so the capture stays good.
            r.select = [t = w.get()] {
                return t->TACHE->locate(QStringLiteral("TACHE"), QStringLiteral("B_Achat"));
            };
            r.name = QStringLiteral("B_Achat");
            r.stored = [this] {
                return count(QStringLiteral("select count(*) from TACHE where TACHE='B_Achat'")) ==
                       1;
            };
            // The rights row stays, and the main window keeps applying it.
            r.after = [this](bool) {
                // Expected whether or not the task was deleted, hence the unnamed parameter. A
                // vanished row would read as 0 and fail.
                QCOMPARE(value(QStringLiteral("select VALIDE from UTILISATEUR_TACHE where "
                                              "UTILISATEUR='admin' and TACHE='B_Achat'"))
                             .toInt(),
                         1);
            };
            r.window = std::move(w);
        } else if (kind == QLatin1String("utilisateur")) {
            // An empty row means "ali", whom init() inserts afresh for every case; the special
            // case passes "admin", whom init() keeps.
            const QString user = row.isEmpty() ? QStringLiteral("ali") : row;
            const QVariantMap u{{QStringLiteral("U"), user}};
            [&] {
                QVERIFY(sql(
                    QStringLiteral("insert into UTILISATEUR_TACHE values (:U, 'B_Achat', 1)"), u));
            }();
            auto w = std::make_unique<TF_Utilisateur>(*data1, nullptr);
            r.remove = w->B_Suppriner_UTILISATEUR;
            r.select = [t = w.get(), user] {
                return t->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), user);
            };
            r.name = user;
            r.stored = [this, u] {
                return count(
                           QStringLiteral("select count(*) from UTILISATEUR where UTILISATEUR=:U"),
                           u) == 1;
            };
            // Rights rows go with their user, so a later user of that name starts without them.
            TF_Utilisateur* shown = w.get();
            r.after = [this, u, user, shown](bool deleted) {
                // Looks in the window's own list, which must have lost the user after a deletion
                // and still hold him after a refusal.
                QCOMPARE(shown->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), user), !deleted);
                const QVariant right =
                    value(QStringLiteral("select VALIDE from UTILISATEUR_TACHE where "
                                         "UTILISATEUR=:U and TACHE='B_Achat'"),
                          u);
                // The right must be gone exactly when the user is; if he stays, its value must
                // also be unchanged.
                QCOMPARE(right.isNull(), deleted);
                if (!deleted)
                    QCOMPARE(right.toInt(), 1);
            };
            r.window = std::move(w);
        } else if (kind == QLatin1String("partenaire")) {
            [&] {
                QVERIFY(sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) "
                                           "values ('F', 1, 'DUPONT')")));
                // The delivery note carries the partner's own F_C and CODE ('F', 1), which ties it
                // to DUPONT and makes the register refuse before asking.
                if (row == QLatin1String("BL"))
                    QVERIFY(sql(QStringLiteral(
                        "insert into OPERATION (F_C, NUM, CODE, FACT_BL, N_FACTURE_BL, DATEP, "
                        "TOTAL_TTC, REGLER, REST) values ('F', 1, 1, 'BL', 'BL1', '2026-01-10', "
                        "5, 0, 5)")));
            }();
            auto w =
                std::make_unique<TF_FOURNISSEUR_CLIENT>(data1->C1, QStringLiteral("FOURNISSEUR"));
            r.remove = w->B_Suppriner_FOURNISSEUR_CLIENT;
            r.name = QStringLiteral("DUPONT");
            r.stored = [this] {
                // Counting the whole table is enough: init() emptied it and this branch added a
                // single partner. That is also why the default select() will do here.
                return count(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT")) == 1;
            };
            TF_FOURNISSEUR_CLIENT* shown = w.get();
            r.after = [shown](bool deleted) {
                QCOMPARE(shown->FOURNISSEUR_CLIENT->rowCount(), deleted ? 0 : 1);
            };
            r.window = std::move(w);
        } else {
            [&] {
                QVERIFY(sql(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) "
                                           "values ('F', 1, 'ACME')")));
                QVERIFY(sql(QStringLiteral(
                    "insert into OPERATION (F_C, NUM, CODE, FACT_BL, N_FACTURE_BL, DATEP, "
                    "TOTAL_TTC, REGLER, REST) values ('F', 1, 1, 'Facture', 'F-5', '2026-01-10', "
                    "10, 0, 10)")));
            }();
            auto w = std::make_unique<TF_Operation>(data1->C1, QStringLiteral("ACHAT"));
            r.remove = w->B_Suppriner_OPERATION;
            // The question names the document by N_FACTURE_BL, not by its NUM, which is 1 here.
            r.name = QStringLiteral("F-5");
            r.stored = [this] {
                return count(QStringLiteral("select count(*) from OPERATION")) == 1;
            };
            r.window = std::move(w);
        }
        r.window->resize(1100, 500);
        r.window->show();
        return r;
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        QVERIFY2(prepare(QStringLiteral("deletion"), &error), qPrintable(error));
    }

    void init()
    {
        orva::test::failOnWarnings();
        // Operations go before the partners whose code they carry, and rights before their users.
        // "ali" is removed and inserted again, so a case that deleted him leaves no trace in the
        // next.
        for (const char* s :
             {"delete from LISTE_PAIEMENT_LIG", "delete from LISTE_PAIEMENT",
              "delete from OPERATION", "delete from FOURNISSEUR_CLIENT",
              "delete from UTILISATEUR_TACHE", "delete from UTILISATEUR where UTILISATEUR<>'admin'",
              "insert into UTILISATEUR (UTILISATEUR) values ('ali')"})
            QVERIFY(sql(QString::fromLatin1(s)));
        // The "tache: Oui, Oui" case really deletes this task, so it is put back only when
        // missing.
        if (count(QStringLiteral("select count(*) from TACHE where TACHE='B_Achat'")) == 0)
            QVERIFY(sql(QStringLiteral("insert into TACHE (TACHE) values ('B_Achat')")));
        QString error;
        QVERIFY2(start(&error), qPrintable(error));
    }

    // The Register is local to deletion(), so its window is already destroyed when this runs.
    void cleanup() { stop(); }

    void deletion_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("row"); // which row, where the register has a special one
        QTest::addColumn<QList<B>>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("told"); // the sentence shown instead of a question
        // Three cases for each of four registers. A first "No" must end the matter, so that case
        // expects one question, not two.
        for (const char* kind : {"tache", "utilisateur", "partenaire", "operation"}) {
            const QString k = QString::fromLatin1(kind);
            QTest::addRow("%s: Oui, Oui", kind)
                << k << QString() << QList<B>{B::Yes, B::Yes} << 2 << true << QString();
            QTest::addRow("%s: Oui, Non", kind)
                << k << QString() << QList<B>{B::Yes, B::No} << 2 << false << QString();
            QTest::addRow("%s: Non", kind)
                << k << QString() << QList<B>{B::No} << 1 << false << QString();
        }
        // Both questions are still asked and answered "Yes", yet the row must stay.
        QTest::newRow("utilisateur: admin is never deleted")
            << "utilisateur"
            << "admin" << QList<B>{B::Yes, B::Yes} << 2 << false << QString();
        // The two "Yes" are supplied although no question is expected, so the refusal cannot be
        // owed to an answer.
        QTest::newRow("partenaire: with a delivery note, not asked")
            << "partenaire"
            << "BL" << QList<B>{B::Yes, B::Yes} << 0 << false
            << QStringLiteral("Le fournisseur « DUPONT » ne peut pas être supprimé : il a des "
                              "documents d'achat enregistrés.");
    }
    void deletion()
    {
        QFETCH(QString, kind);
        QFETCH(QString, row);
        QFETCH(QList<B>, answers);
        QFETCH(int, questions);
        QFETCH(bool, deleted);
        QFETCH(QString, told);
        Register r = open(kind, row);
        QVERIFY(r.remove && r.stored);
        QVERIFY(QTest::qWaitForWindowExposed(r.window.get()));
        // Retried because the list may open only after the window is shown; the button is waited
        // for next, since a click on a disabled one does nothing.
        QTRY_VERIFY(r.select());
        QTRY_VERIFY(r.remove->isEnabled());
        // Set before the click, because the questions are answered while the click is being
        // handled.
        dialogs->answers = answers;
        QTest::mouseClick(r.remove, Qt::LeftButton);
        if (!told.isEmpty()) {
            QVERIFY(!dialogs->shown.isEmpty());
            // Taking the message out leaves only questions in the list: the delivery note case
            // shows one dialog, and 0 remain to match `questions`.
            const ScriptedDialogs::Shown said = dialogs->shown.takeLast();
            QCOMPARE(said.kind, QStringLiteral("message"));
            QCOMPARE(said.text, told);
        }
        // Also rules out any extra dialog, such as a message after the second answer.
        QCOMPARE(int(dialogs->shown.size()), questions);
        for (const auto& s : dialogs->shown) {
            QCOMPARE(s.kind, QStringLiteral("question"));
            QCOMPARE(s.text, kAsk + r.name);
            QCOMPARE(s.defaultButton, B::No);
        }
        QCOMPARE(r.stored(), !deleted);
        r.after(deleted);
    }
};

ORVA_TEST_MAIN(TestDeleteConfirmation)
#include "tst_delete_confirmation.moc"
