/*
 * Checks a newly created Firebird database against a hand-written description of eight tables,
 * then exercises it with change events, first rows, a column added on connecting, Arabic text and
 * a picture, and deletes. One database and one main connection serve the whole run, so a test sees
 * what earlier ones left behind. Qt Test runs the slots in the order they are declared, and that
 * order counts: the column check must come before the migration, which gives OPERATION a column
 * the description does not list. Tests that need a second view of the data open another connection
 * to the same path.
 */
#include "Connection.h"
#include "DataSet.h"
#include "EventAlerter.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Data1.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

using namespace orva::data;
using orva::test::TestServer;

namespace {

// Firebird's RDB$FIELD_TYPE codes.
enum { VARCHAR = 37, INTEGER = 8, DOUBLE = 27, DATE = 12, TIMESTAMP = 35, BLOB = 261 };

// One expected column. The length counts characters, not bytes, and is compared for VARCHAR
// columns only; the other types carry 0 there as a filler.
struct Col {
    const char* name;
    int type;
    int chars;
    bool notNull;
};

} // namespace

class TestSchema : public QObject {
    Q_OBJECT

    std::unique_ptr<Connection> c;
    // Kept after setup because later tests open further connections to the same database, and the
    // migration test hands it to TData1.
    QString path;

    // The entries stand in the order of the columns in the table, since tables() compares them
    // position by position. The first entry has a second use: eachTablePostsItsEvent() builds its
    // update from that name, so it must be a column that can be set to itself. A table name that
    // matches none of the tests falls through to the IDENTITE list, so a new table needs its own
    // branch.
    QList<Col> expected(const QString& table)
    {
        if (table == QLatin1String("FOURNISSEUR_CLIENT"))
            return {{"F_C", VARCHAR, 1, true},          {"CODE", INTEGER, 0, true},
                    {"NOM", VARCHAR, 255, false},       {"NOM_REGISTRE", VARCHAR, 255, false},
                    {"ADRESSE", VARCHAR, 255, false},   {"VILLE", VARCHAR, 255, false},
                    {"TEL", VARCHAR, 100, false},       {"MOBILE", VARCHAR, 100, false},
                    {"FAX", VARCHAR, 100, false},       {"COMPTE", VARCHAR, 100, false},
                    {"N_COMPTE", VARCHAR, 100, false},  {"N_RC", VARCHAR, 100, false},
                    {"N_ARTICLE", VARCHAR, 100, false}, {"NIS", VARCHAR, 100, false},
                    {"NIF", VARCHAR, 100, false},       {"E_MAIL", VARCHAR, 255, false},
                    {"ACTIVITE", VARCHAR, 255, false},  {"OBSERVATION", VARCHAR, 255, false}};
        // These 15 columns are the state before the migration. REMISE is left out on purpose,
        // because migrationAddsRemiseOnce() first proves that it is absent and then that
        // connecting adds it.
        if (table == QLatin1String("OPERATION"))
            return {{"F_C", VARCHAR, 1, true},           {"NUM", INTEGER, 0, true},
                    {"FACT_BL", VARCHAR, 10, false},     {"N_FACTURE_BL", VARCHAR, 50, false},
                    {"DATEP", DATE, 0, false},           {"CODE", INTEGER, 0, false},
                    {"TOTAL_HT", DOUBLE, 0, false},      {"TOTAL_TVA", DOUBLE, 0, false},
                    {"TIMBRE", DOUBLE, 0, false},        {"TOTAL_TTC", DOUBLE, 0, false},
                    {"MOD_REG", VARCHAR, 50, false},     {"SELECT1", INTEGER, 0, false},
                    {"REGLER", DOUBLE, 0, false},        {"REST", DOUBLE, 0, false},
                    {"OBSERVATION", VARCHAR, 255, false}};
        if (table == QLatin1String("LISTE_PAIEMENT"))
            return {{"F_C", VARCHAR, 1, true},
                    {"NUM_PAIEMENT", INTEGER, 0, true},
                    {"CODE", INTEGER, 0, false},
                    {"DATEP", DATE, 0, false},
                    {"MONTANT_PAIEMENT", DOUBLE, 0, false},
                    {"TYPE_PAIEMENT", VARCHAR, 50, false},
                    {"N_CHEQUE_RECU", VARCHAR, 50, false},
                    {"DATE_CHEQUE_RECU", DATE, 0, false},
                    {"COMPTE", VARCHAR, 100, false},
                    {"OBSERVATION", VARCHAR, 255, false},
                    {"VALIDE", INTEGER, 0, false},
                    {"UTILISATEUR", VARCHAR, 50, false},
                    {"DATE_HEUR", TIMESTAMP, 0, false}};
        if (table == QLatin1String("LISTE_PAIEMENT_LIG"))
            return {{"F_C", VARCHAR, 1, true},
                    {"NUM_PAIEMENT", INTEGER, 0, true},
                    {"NUM", INTEGER, 0, true},
                    {"DATEP", DATE, 0, false},
                    {"NET_A_PAYER_REST", DOUBLE, 0, false},
                    {"REGLER", DOUBLE, 0, false},
                    {"REST", DOUBLE, 0, false}};
        if (table == QLatin1String("UTILISATEUR"))
            return {{"UTILISATEUR", VARCHAR, 50, true}, {"PASS", VARCHAR, 50, false}};
        if (table == QLatin1String("TACHE"))
            return {{"TACHE", VARCHAR, 200, true}, {"BUTTON_AR", VARCHAR, 200, false}};
        if (table == QLatin1String("UTILISATEUR_TACHE"))
            return {{"UTILISATEUR", VARCHAR, 50, true},
                    {"TACHE", VARCHAR, 200, true},
                    {"VALIDE", INTEGER, 0, false}};
        // IDENTITE
        return {{"ENTREPRISE", VARCHAR, 255, true},
                {"ACTIVITE", VARCHAR, 255, false},
                {"ADRESSE", VARCHAR, 255, false},
                {"TEL1", VARCHAR, 100, false},
                {"TEL2", VARCHAR, 100, false},
                {"MOBILE1", VARCHAR, 100, false},
                {"MOBILE2", VARCHAR, 100, false},
                {"FAX", VARCHAR, 100, false},
                {"EMAIL", VARCHAR, 100, false},
                {"N_RC", VARCHAR, 50, false},
                {"NIS", VARCHAR, 50, false},
                {"RIB", VARCHAR, 50, false},
                {"ARTICLE_A_IMPOSITION", VARCHAR, 50, false},
                {"COMPTE", VARCHAR, 100, false},
                {"N_COMPTE", VARCHAR, 50, false},
                {"CAPITAL", DOUBLE, 0, false},
                {"SITE_WEB", VARCHAR, 100, false},
                {"NIF", VARCHAR, 50, false},
                {"ENTREPRISE_AR", VARCHAR, 255, false},
                {"LOGO", BLOB, 0, false},
                {"MOIS_PEREM", INTEGER, 0, false}};
    }

private slots:
    // Qt Test calls this before every test function and again before every data row, so the
    // setting holds for each row on its own.
    void init() { orva::test::failOnWarnings(); }

    // Runs once, before the first test. A failed check here makes Qt Test skip the remaining
    // functions, so the tests can use the connection and the path without checking them again.
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        path = TestServer::instance().createDatabase(QStringLiteral("schema"), true, &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        c = TestServer::instance().connect(path, &error);
        QVERIFY2(c, qPrintable(error));
    }

    // The key columns are listed in the order they have inside the primary key, not merely as a
    // set, because tables() compares the lists in order.
    void tables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("key");
        QTest::newRow("FOURNISSEUR_CLIENT") << "FOURNISSEUR_CLIENT" << QStringList{"F_C", "CODE"};
        QTest::newRow("OPERATION") << "OPERATION" << QStringList{"F_C", "NUM"};
        QTest::newRow("LISTE_PAIEMENT") << "LISTE_PAIEMENT" << QStringList{"F_C", "NUM_PAIEMENT"};
        QTest::newRow("LISTE_PAIEMENT_LIG")
            << "LISTE_PAIEMENT_LIG" << QStringList{"F_C", "NUM_PAIEMENT", "NUM"};
        QTest::newRow("UTILISATEUR") << "UTILISATEUR" << QStringList{"UTILISATEUR"};
        QTest::newRow("TACHE") << "TACHE" << QStringList{"TACHE"};
        QTest::newRow("UTILISATEUR_TACHE")
            << "UTILISATEUR_TACHE" << QStringList{"UTILISATEUR", "TACHE"};
        QTest::newRow("IDENTITE") << "IDENTITE" << QStringList{"ENTREPRISE"};
    }
    // Reads the real structure from Firebird's system tables in two passes, first the columns and
    // then the primary key, and compares both with the expected lists. It changes nothing in the
    // database, so its rows can run in any order among themselves.
    void tables()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, key);
        QSqlQuery q(c->db());
        // RDB$RELATION_FIELDS holds the name, position and null flag of a column, while its type
        // and length sit in the RDB$FIELDS row named by RDB$FIELD_SOURCE, hence the join. System
        // names are padded with blanks, which trim removes before the comparison. The null flag is
        // null for a column that accepts nulls, and coalesce turns that into 0.
        q.prepare(QStringLiteral(
            "select trim(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE, coalesce(F.RDB$CHARACTER_LENGTH, "
            "0), coalesce(RF.RDB$NULL_FLAG, 0), coalesce(F.RDB$CHARACTER_SET_ID, 0), "
            "coalesce(F.RDB$FIELD_SUB_TYPE, 0) "
            "from RDB$RELATION_FIELDS RF join RDB$FIELDS F on F.RDB$FIELD_NAME = "
            "RF.RDB$FIELD_SOURCE where RF.RDB$RELATION_NAME = :T order by RF.RDB$FIELD_POSITION"));
        q.bindValue(QStringLiteral(":T"), table);
        QVERIFY(q.exec());
        const QList<Col> want = expected(table);
        int i = 0;
        while (q.next()) {
            // Guards the list access below: a column too many fails here under its own name
            // instead of reading past the end. For UTILISATEUR, with two entries, a third column
            // arrives with i at 2 and stops the test.
            QVERIFY2(i < want.size(), qPrintable(q.value(0).toString()));
            const Col& w = want.at(i++);
            QCOMPARE(q.value(0).toString(), QString::fromLatin1(w.name));
            QCOMPARE(q.value(1).toInt(), w.type);
            // The length is the declared number of characters, so a VARCHAR(255) gives 255 even
            // though UTF8 may need up to four bytes for each character.
            if (w.type == VARCHAR) {
                QCOMPARE(q.value(2).toInt(), w.chars);
                QCOMPARE(q.value(4).toInt(), 4); // UTF8
            }
            if (w.type == BLOB)
                QCOMPARE(q.value(5).toInt(), 0); // raw bytes
            QCOMPARE(q.value(3).toInt() == 1, w.notNull);
        }
        // Catches the opposite case from the check inside the loop: when a column is missing at
        // the end, the rows run out early. One column read for TACHE would leave i at 1 against 2.
        QCOMPARE(i, int(want.size()));

        QSqlQuery k(c->db());
        // A primary key is backed by an index, and the segments of that index name the key
        // columns. Sorting by segment position gives the key order, so a key on CODE, F_C would
        // not pass for F_C, CODE. A table without a primary key yields an empty list and fails.
        k.prepare(
            QStringLiteral("select trim(S.RDB$FIELD_NAME) from RDB$RELATION_CONSTRAINTS RC join "
                           "RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = RC.RDB$INDEX_NAME where "
                           "RC.RDB$RELATION_NAME = :T and RC.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                           "order by S.RDB$FIELD_POSITION"));
        k.bindValue(QStringLiteral(":T"), table);
        QVERIFY(k.exec());
        QStringList got;
        while (k.next())
            got << k.value(0).toString();
        QCOMPARE(got, key);
    }

    // Each insert fills just the columns declared NOT NULL, which are also the key. The
    // UTILISATEUR_TACHE row names a user and a task that the rows before it have already deleted,
    // so in a full run its insert works only while no foreign key demands them.
    void eachTablePostsItsEvent_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("insert");
        QTest::newRow("FOURNISSEUR_CLIENT")
            << "FOURNISSEUR_CLIENT"
            << "insert into FOURNISSEUR_CLIENT (F_C, CODE) values ('F', 1)";
        QTest::newRow("OPERATION") << "OPERATION"
                                   << "insert into OPERATION (F_C, NUM) values ('F', 1)";
        QTest::newRow("LISTE_PAIEMENT")
            << "LISTE_PAIEMENT"
            << "insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT) values ('F', 1)";
        QTest::newRow("LISTE_PAIEMENT_LIG")
            << "LISTE_PAIEMENT_LIG"
            << "insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM) values ('F', 1, 1)";
        QTest::newRow("UTILISATEUR") << "UTILISATEUR"
                                     << "insert into UTILISATEUR (UTILISATEUR) values ('ev')";
        QTest::newRow("TACHE") << "TACHE"
                               << "insert into TACHE (TACHE) values ('B_EV')";
        QTest::newRow("UTILISATEUR_TACHE")
            << "UTILISATEUR_TACHE"
            << "insert into UTILISATEUR_TACHE (UTILISATEUR, TACHE) values ('ev', 'B_EV')";
        QTest::newRow("IDENTITE") << "IDENTITE"
                                  << "insert into IDENTITE (ENTREPRISE) values ('EV')";
    }
    // Makes an insert, an update and a delete on a second connection and expects the listener on
    // the main connection to hear of each one. Firebird delivers an event only once the
    // transaction that posted it commits, so a change left uncommitted would let the wait run out.
    void eachTablePostsItsEvent()
    {
        QFETCH(QString, table);
        QFETCH(QString, insert);
        QString error;
        auto other = TestServer::instance().connect(path, &error);
        QVERIFY2(other, qPrintable(error));
        // The event is named after the table, for example EV_TACHE for TACHE.
        const QString name = QStringLiteral("EV_") + table;
        EventAlerter ev(c.get(), {name});
        // The spy is attached before the alerter starts and before the first change, so that no
        // signal can arrive unrecorded.
        QSignalSpy spy(&ev, &EventAlerter::eventReceived);
        QVERIFY(ev.start());

        QVERIFY(other->exec(insert).ok(&error));
        // Five seconds is an upper limit; the wait ends as soon as a signal arrives.
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.takeFirst().first().toString(), name);
        // Sets the first column to itself, as in "update TACHE set TACHE = TACHE". The data stays
        // the same, yet the update triggers fire for the rows it touches. It has no where clause,
        // so in TACHE and UTILISATEUR it also passes over the rows the database started with.
        QVERIFY(other->exec(
            QStringLiteral("update %1 set %2 = %2").arg(table, expected(table).first().name)));
        QVERIFY(spy.wait(5000));
        // UTILISATEUR and TACHE lose only the row added above, because firstRows() still counts
        // the rows they were created with. The other tables are emptied, which also leaves
        // OPERATION empty for the migration test.
        QVERIFY(other->exec(
            QStringLiteral("delete from %1").arg(table) +
            (table == QLatin1String("UTILISATEUR") ? QStringLiteral(" where UTILISATEUR='ev'")
             : table == QLatin1String("TACHE")     ? QStringLiteral(" where TACHE='B_EV'")
                                                   : QString())));
        QVERIFY(spy.wait(5000));
    }

    // Runs after the event test on the same database, so it also depends on that test having
    // removed its own rows: a leftover B_EV would make the count 20.
    void firstRows()
    {
        QCOMPARE(c->scalar(QStringLiteral("select count(*) from UTILISATEUR where "
                                          "UTILISATEUR='admin'"))
                     ->toInt(),
                 1);
        QCOMPARE(c->scalar(QStringLiteral("select count(*) from TACHE"))->toInt(), 19);
    }

    // Follows one database through its first connect, which adds REMISE, and through a later one,
    // which must not touch it again. The change is made by TData1, while the checks go through the
    // main connection.
    void migrationAddsRemiseOnce()
    {
        // These rows exist before the column does, so they show whether the migration fills old
        // rows as well as new ones.
        QVERIFY(c->exec(QStringLiteral("insert into OPERATION (F_C, NUM) values ('C', 10)")));
        QVERIFY(c->exec(QStringLiteral("insert into OPERATION (F_C, NUM) values ('C', 11)")));
        QVERIFY(!c->tableColumns(QStringLiteral("OPERATION")).contains(QStringLiteral("REMISE")));

        orva::test::TestServer::instance().useTestSettings();
        orva::TData1 data1;
        QString error;
        QVERIFY2(data1.connectTo(TestServer::instance().server(), path, &error), qPrintable(error));
        QStringList cols;
        QSqlQuery q(c->db());
        // Sorted by position, so the last name read is the last column of the table.
        QVERIFY(
            q.exec(QStringLiteral("select trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS where "
                                  "RDB$RELATION_NAME='OPERATION' order by RDB$FIELD_POSITION")));
        while (q.next())
            cols << q.value(0).toString();
        QCOMPARE(cols.last(), QStringLiteral("REMISE")); // stands last
        // A row left null would not match REMISE = 0 and would make the first count smaller. With
        // the two rows above, both counts have to be 2.
        QCOMPARE(
            c->scalar(QStringLiteral("select count(*) from OPERATION where REMISE = 0"))->toInt(),
            c->scalar(QStringLiteral("select count(*) from OPERATION"))->toInt());

        // Later connects leave the values alone.
        QVERIFY(c->exec(QStringLiteral("update OPERATION set REMISE = 50 where NUM = 10")));
        // The first connection is closed so that the next call connects anew. The 50 just written
        // differs from the 0 used for filling, so a second fill would show up in the final check.
        // The direct call to migrate() must then return false, as the column is already there.
        data1.C1->close();
        QVERIFY2(data1.connectTo(TestServer::instance().server(), path, &error), qPrintable(error));
        QVERIFY(!data1.migrate());
        QCOMPARE(
            c->scalar(QStringLiteral("select REMISE from OPERATION where NUM = 10"))->toDouble(),
            50.0);
    }

    // Writes accented and Arabic text and binary data through a DataSet and reads them back with
    // plain queries. IDENTITE is emptied first, so those queries, which have no where clause, can
    // only meet the row added here. The last update stores 255 Arabic letters, 510 bytes in UTF-8,
    // to prove that the column limit counts characters.
    void arabicTextRoundTrip()
    {
        const QString name = QStringLiteral("مؤسسة النور للتجارة");
        QVERIFY(c->exec(QStringLiteral("delete from IDENTITE")));
        DataSet ds(c.get());
        ds.setSql(QStringLiteral("select A.*\nfrom IDENTITE AS A"));
        ds.setUpdateTable(QStringLiteral("IDENTITE"));
        ds.setKeyFields({QStringLiteral("ENTREPRISE")});
        QVERIFY(ds.open());
        QVERIFY(ds.append());
        QVERIFY(
            ds.setValue(QStringLiteral("ENTREPRISE"), QStringLiteral("Société Générale d'Import")));
        QVERIFY(ds.setValue(QStringLiteral("ENTREPRISE_AR"), name));
        // The length is given because the data contains a zero byte. Without it the array would
        // end there, after 8 of the 12 bytes, and the test would not show that a zero survives
        // storage.
        const QByteArray logo("\x89PNG\r\n\x1a\n\0\x01\x02\xff", 12);
        QVERIFY(ds.setValue(QStringLiteral("LOGO"), logo));
        QString error;
        QVERIFY2(ds.post().ok(&error), qPrintable(error));

        QString e2;
        // A new connection sees only what was committed, so the values compared come from the
        // database and not from the data set that wrote them.
        auto fresh = TestServer::instance().connect(path, &e2);
        QVERIFY2(fresh, qPrintable(e2));
        QCOMPARE(fresh->scalar(QStringLiteral("select ENTREPRISE_AR from IDENTITE"))->toString(),
                 name);
        QCOMPARE(fresh->scalar(QStringLiteral("select ENTREPRISE from IDENTITE"))->toString(),
                 QStringLiteral("Société Générale d'Import"));
        QCOMPARE(fresh->scalar(QStringLiteral("select LOGO from IDENTITE"))->toByteArray(), logo);
        // A name of 255 Arabic characters fits the column.
        QVERIFY(c->exec(QStringLiteral("update IDENTITE set ENTREPRISE_AR = :N"),
                        {{QStringLiteral("N"), QString(255, QChar(0x0645))}}));
    }

    // Builds rows that refer to one another, a user with a task, a partner with a document and a
    // payment, and a payment line, and then deletes the rows referred to. A foreign key that
    // restricts deletes would refuse one of them.
    void deletionsAreNotRefusedByDependants()
    {
        QVERIFY(c->exec(QStringLiteral("insert into UTILISATEUR (UTILISATEUR) values ('u1')")));
        QVERIFY(c->exec(QStringLiteral("insert into TACHE (TACHE) values ('B_X')")));
        // No column list is given, so the values rely on the table order UTILISATEUR, TACHE,
        // VALIDE that tables() checks.
        QVERIFY(c->exec(QStringLiteral("insert into UTILISATEUR_TACHE values ('u1', 'B_X', 1)")));
        QVERIFY(
            c->exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE) values ('C', 9)")));
        QVERIFY(
            c->exec(QStringLiteral("insert into OPERATION (F_C, NUM, CODE) values ('C', 90, 9)")));
        QVERIFY(c->exec(QStringLiteral("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE) "
                                       "values ('C', 9, 9)")));
        QVERIFY(c->exec(QStringLiteral("insert into LISTE_PAIEMENT_LIG (F_C, NUM_PAIEMENT, NUM) "
                                       "values ('C', 9, 90)")));
        // The order is the point of the test: partner 9 goes while OPERATION 90 and payment 9
        // still name it, and those two go before any statement removes their line in
        // LISTE_PAIEMENT_LIG. Deleting dependants first would prove nothing.
        for (const char* del :
             {"delete from UTILISATEUR where UTILISATEUR='u1'",
              "delete from TACHE where TACHE='B_X'", "delete from FOURNISSEUR_CLIENT where CODE=9",
              "delete from OPERATION where NUM=90",
              "delete from LISTE_PAIEMENT where NUM_PAIEMENT=9"}) {
            QString error;
            QVERIFY2(c->exec(QString::fromLatin1(del)).ok(&error), qPrintable(error));
        }
    }
};

ORVA_TEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
