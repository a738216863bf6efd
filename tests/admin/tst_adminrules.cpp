/*
 * Checks the rules of orva::admin on plain values, with no database or window. Qt Test calls a
 * test once for each row added by the function of the same name ending in _data, and the test
 * fetches the row by column name, so the names and types in both must agree. The class has no data
 * members, so no test depends on another having run.
 */
#include "AdminRules.h"
#include "PasswordHash.h"
#include "TestMain.h"

#include <QTest>

using namespace orva;
using namespace orva::admin;
using Users = QHash<QString, QList<Right>>;

// The class is defined in a source file, so its moc output is included at the end, after the
// definition.
class TestAdminRules : public QObject {
    Q_OBJECT

private slots:
    void init() { orva::test::failOnWarnings(); }

    // The name is neither trimmed nor folded: "Admin" and " admin" are ordinary users.
    void adminIsExactName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("admin");
        QTest::newRow("admin") << "admin" << true;
        QTest::newRow("upper") << "Admin" << false;
        QTest::newRow("padded") << " admin" << false;
        QTest::newRow("other") << "bob" << false;
        QTest::newRow("empty") << "" << false;
    }
    void adminIsExactName()
    {
        QFETCH(QString, name);
        QFETCH(bool, admin);
        QCOMPARE(isAdminUser(name), admin);
    }

    // Blank means empty or made of white space alone; blanks around a real name do not count.
    void blankNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("blank");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("spaces") << "    " << true;
        QTest::newRow("tabs and spaces") << " \t " << true;
        QTest::newRow("name") << "ali" << false;
        QTest::newRow("padded name") << "  ali " << false;
    }
    void blankNames()
    {
        QFETCH(QString, text);
        QFETCH(bool, blank);
        QCOMPARE(isBlank(text), blank);
    }

    // No value returned means that the stored password stays as it is. An empty entry has two
    // meanings: for a new user it is the empty password, for an existing one it is no change. A
    // single blank is a password like any other, so the entry must not be trimmed.
    void passwordToStore_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("newUser");
        QTest::addColumn<bool>("stores");
        QTest::newRow("new, empty entry: the empty password") << "" << true << true;
        QTest::newRow("new, typed") << "s3cret" << true << true;
        QTest::newRow("modify, empty entry keeps") << "" << false << false;
        QTest::newRow("modify, typed") << "autre" << false << true;
        QTest::newRow("modify, a blank is a password") << " " << false << true;
    }
    void passwordToStore()
    {
        QFETCH(QString, entry);
        QFETCH(bool, newUser);
        QFETCH(bool, stores);
        const std::optional<QString> pass = passToStore(entry, newUser);
        QCOMPARE(pass.has_value(), stores);
        // The checks below dereference the result, which holds nothing in the row that keeps the
        // old password.
        if (!stores)
            return;
        QVERIFY(PasswordHash::isHash(*pass));
        QVERIFY(pass->size() <= 50);
        // The stored text must not show the entry. Every string contains the empty one, so entries
        // that are empty or blank are let through by the second condition.
        QVERIFY(!pass->contains(entry) || entry.trimmed().isEmpty());
        QVERIFY(PasswordHash::verify(entry, *pass));
        // One more character must be refused: "s3cretx" for "s3cret", and "x" for the empty
        // password, which must not accept just anything.
        QVERIFY(!PasswordHash::verify(entry + u'x', *pass));
    }

    // Passwords of 1 and 22 characters give the same mask, so it does not tell their length. The
    // mask is one character repeated, and its first character is read only after the check that
    // there is one.
    void maskShowsNothingOfThePassword()
    {
        const QString h1 = PasswordHash::hash(QStringLiteral("a"));
        const QString h2 = PasswordHash::hash(QStringLiteral("a much longer password"));
        QCOMPARE(maskedPassword(h1), maskedPassword(h2));
        QVERIFY(!maskedPassword(h1).isEmpty());
        for (QChar c : maskedPassword(h1))
            QCOMPARE(c, maskedPassword(h1).at(0));
        // A null value has an empty mask, so a missing password looks different from a stored one.
        QVERIFY(maskedPassword(QVariant()).isEmpty());
    }

    // The result lists the tasks for which the user has no row yet, in the order of the task list
    // and not of the existing rows. Both parts of a key are compared exactly, so rows of "Ali" or
    // of "b_achat" do not stand for "ali" and "B_Achat".
    void missingRights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("tasks");
        QTest::addColumn<QList<RightKey>>("existing");
        QTest::addColumn<QStringList>("missing");
        const QStringList tasks{"B_Achat", "B_CLIENT", "B_Vente"};
        QTest::newRow("no rows: all, in task order")
            << "ali" << tasks << QList<RightKey>{} << tasks;
        QTest::newRow("some rows: only the others")
            << "ali" << tasks << QList<RightKey>{{"ali", "B_CLIENT"}}
            << QStringList{"B_Achat", "B_Vente"};
        // The existing rows are in another order than the tasks, so they have to be matched by key
        // and not by position.
        QTest::newRow("complete: nothing")
            << "ali" << tasks
            << QList<RightKey>{{"ali", "B_Vente"}, {"ali", "B_Achat"}, {"ali", "B_CLIENT"}}
            << QStringList{};
        QTest::newRow("another user's rows do not count")
            << "ali" << tasks << QList<RightKey>{{"bob", "B_Achat"}} << tasks;
        QTest::newRow("task compared exactly")
            << "ali" << QStringList{"B_Achat"} << QList<RightKey>{{"ali", "b_achat"}}
            << QStringList{"B_Achat"};
        QTest::newRow("user compared exactly")
            << "ali" << QStringList{"B_Achat"} << QList<RightKey>{{"Ali", "B_Achat"}}
            << QStringList{"B_Achat"};
        QTest::newRow("rows of removed tasks are ignored")
            << "ali" << QStringList{"B_Achat"} << QList<RightKey>{{"ali", "B_Ancien"}}
            << QStringList{"B_Achat"};
        // A task listed twice is reported once, so adding a row for each result makes no
        // duplicate.
        QTest::newRow("duplicate task once") << "ali" << QStringList{"B_Achat", "B_Achat"}
                                             << QList<RightKey>{} << QStringList{"B_Achat"};
    }
    void missingRights()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, tasks);
        QFETCH(QList<RightKey>, existing);
        QFETCH(QStringList, missing);
        // The admin:: prefix is needed: inside the class the plain name would find this test and
        // not the function under test. The other tests named after their function do the same.
        QCOMPARE(admin::missingRights(user, tasks, existing), missing);
    }

    // The rule that decides whether a user can still give rights back: the users window's
    // command is open at start, so only a row of its own not ticked closes it.
    void canOpenUsersWindow_data()
    {
        QTest::addColumn<QList<Right>>("rights");
        QTest::addColumn<bool>("opens");
        const QVariant null;
        QTest::newRow("no rights rows") << QList<Right>{} << true;
        QTest::newRow("ticked") << QList<Right>{{"B_Utilisateur", 1}} << true;
        QTest::newRow("unticked") << QList<Right>{{"B_Utilisateur", 0}} << false;
        QTest::newRow("never ticked (null)") << QList<Right>{{"B_Utilisateur", null}} << false;
        // Only 1 counts as ticked; 2 closes the window just as 0 and null do.
        QTest::newRow("VALIDE 2") << QList<Right>{{"B_Utilisateur", 2}} << false;
        QTest::newRow("every other right unticked")
            << QList<Right>{{"B_Quitter", 0}, {"B_Changer_Utulisateur", 0}, {"B_Parametres", 1}}
            << true;
        // Another command's tick does not make up for the row that closes this one.
        QTest::newRow("all added unticked, then Parametres ticked")
            << QList<Right>{{"B_Parametres", 1}, {"B_Quitter", 0}, {"B_Utilisateur", 0}} << false;
        // A task name in another letter case, or with a trailing blank, is a different task and
        // leaves the command open.
        QTest::newRow("other letter case closes nothing")
            << QList<Right>{{"b_utilisateur", 0}} << true;
        QTest::newRow("trailing blank closes nothing")
            << QList<Right>{{"B_Utilisateur ", 0}} << true;
        QTest::newRow("tasks window's right is not this one")
            << QList<Right>{{"B_TAche", 0}} << true;
        // These two rows differ only in the order of the rights: 0 then 1 opens, 1 then 0 closes.
        QTest::newRow("last row wins, open")
            << QList<Right>{{"B_Utilisateur", 0}, {"B_Utilisateur", 1}} << true;
        QTest::newRow("last row wins, closed")
            << QList<Right>{{"B_Utilisateur", 1}, {"B_Utilisateur", 0}} << false;
    }
    void canOpenUsersWindow()
    {
        QFETCH(QList<Right>, rights);
        QFETCH(bool, opens);
        QCOMPARE(admin::canOpenUsersWindow(rights), opens);
    }

    // One user who can open the window is enough. A user without rights rows counts as one,
    // because the command is open at start, but an empty set of users gives false.
    void anyoneCanOpenUsersWindow_data()
    {
        QTest::addColumn<Users>("users");
        QTest::addColumn<bool>("opens");
        const QList<Right> closed{{"B_Utilisateur", 0}};
        const QList<Right> open{{"B_Utilisateur", 1}};
        QTest::newRow("no user at all") << Users{} << false;
        QTest::newRow("one user without rows") << Users{{"admin", {}}} << true;
        QTest::newRow("the only user closed") << Users{{"admin", closed}} << false;
        QTest::newRow("another user still opens it")
            << Users{{"admin", closed}, {"ali", open}} << true;
        QTest::newRow("another user without rows") << Users{{"admin", closed}, {"ali", {}}} << true;
        QTest::newRow("every user closed") << Users{{"admin", closed}, {"ali", closed}} << false;
    }
    void anyoneCanOpenUsersWindow()
    {
        QFETCH(Users, users);
        QFETCH(bool, opens);
        QCOMPARE(admin::anyoneCanOpenUsersWindow(users), opens);
    }

    // The search text may stand anywhere in the task name, in either letter case: "ment_cl" finds
    // B_Paiement_Client. Accents are kept apart, so "identité" does not find B_IDENTITE.
    void taskSearch_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("shown");
        QTest::newRow("lower finds mixed") << "B_Achat"
                                           << "achat" << true;
        QTest::newRow("upper finds mixed") << "B_Achat"
                                           << "ACHAT" << true;
        QTest::newRow("middle") << "B_Paiement_Client"
                                << "ment_cl" << true;
        QTest::newRow("empty shows all") << "B_Vente"
                                         << "" << true;
        QTest::newRow("no match") << "B_Vente"
                                  << "achat" << false;
        QTest::newRow("accent matters") << "B_IDENTITE"
                                        << "identité" << false;
    }
    void taskSearch()
    {
        QFETCH(QString, task);
        QFETCH(QString, search);
        QFETCH(bool, shown);
        QCOMPARE(taskMatches(task, search), shown);
    }

    // The name comes from the path by dropping folder and extension, turning underscores into
    // blanks and using capitals: /opt/orva/orva_invoice.exe becomes orva_invoice, then ORVA
    // INVOICE. A file without an extension keeps its whole name.
    void applicationName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("windows name") << "C:/ORVA/ORVA_INVOICE.exe"
                                      << "ORVA INVOICE";
        QTest::newRow("lower case") << "/opt/orva/orva_invoice.exe"
                                    << "ORVA INVOICE";
        QTest::newRow("linux, no extension") << "/usr/bin/ORVA_INVOICE"
                                             << "ORVA INVOICE";
        QTest::newRow("several underscores") << "/x/A_B_C.bin"
                                             << "A B C";
    }
    void applicationName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(admin::applicationName(path), name);
    }

    void versionLine()
    {
        QCOMPARE(admin::versionLine(QStringLiteral("21.0.0.1")),
                 QStringLiteral("Version : 21.0.0.1"));
        // Without a version the label remains, with its trailing blank.
        QCOMPARE(admin::versionLine(QString()), QStringLiteral("Version : "));
    }
};

ORVA_TEST_GUILESS_MAIN(TestAdminRules)
#include "tst_adminrules.moc"
