#pragma once

// What the tests of the working database's restore share: the working database they start
// from, a digest of a database's rows read over a connection of its own, and the names the
// restore leaves in its folder.

#include "Connection.h"
#include "TestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>

namespace orva::test {

/// Runs `text` on `db` over a connection of its own; the test fails with the server's words.
inline void sql(const QString& db, const QString& text)
{
    QString error;
    const auto c = TestServer::instance().connect(db, &error);
    QVERIFY2(c, qPrintable(error));
    QVERIFY2(c->exec(text).ok(&error), qPrintable(error + u'\n' + text));
}

/// The working database of a restore test: the program's temporary folders under `tmp`, the
/// archive folder made, a fresh database "working" with the supplier ALPHA. Empty, with the
/// reason, when the server refuses.
inline QString workingDatabase(const QString& tmp, const QString& archiveDir, QString* error)
{
    qputenv("TMPDIR", tmp.toUtf8());
    TestServer& s = TestServer::instance();
    s.useTestSettings();
    if (!QDir().mkpath(archiveDir)) {
        *error = QStringLiteral("cannot make ") + archiveDir;
        return {};
    }
    const QString db = s.createDatabase(QStringLiteral("working"), true, error);
    if (db.isEmpty())
        return {};
    const auto c = s.connect(db, error);
    if (!c || !c->exec(QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values "
                                      "('F', 1, 'ALPHA')"))
                   .ok(error))
        return {};
    return db;
}

/// A digest of every row of every table of `db` (each table's rows sorted, so the order
/// the server returns them in does not count); the change log is left out unless
/// `withLog`, and always the backups' journal, which records backups of the archive folder
/// (the restore's own safety backup among them) rather than the firm's data. Empty when the
/// database does not open.
inline QString rowDigest(const QString& db, bool withLog, QString* error = nullptr)
{
    const auto c = TestServer::instance().connect(db, error);
    if (!c)
        return {};
    QStringList tables;
    {
        QSqlQuery q(c->db());
        q.exec(QStringLiteral("select trim(RDB$RELATION_NAME) from RDB$RELATIONS where "
                              "coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null "
                              "order by 1"));
        while (q.next())
            tables << q.value(0).toString();
    }
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString& t : std::as_const(tables)) {
        if ((!withLog && t == QLatin1String("CHANGE_LOG")) || t == QLatin1String("SAUVEGARDE"))
            continue;
        QStringList rows;
        QSqlQuery q(c->db());
        q.setForwardOnly(true);
        q.exec(QStringLiteral("select * from \"%1\"").arg(t));
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            rows << values.join(QChar(0x1f));
        }
        rows.sort();
        h.addData(t.toUtf8() + '\n' + rows.join(u'\n').toUtf8() + '\n');
    }
    return QString::fromLatin1(h.result().toHex());
}

/// The files the restore may leave beside `db`: the restored copy on its way and the
/// replaced database kept under a dated name.
inline QStringList restoreLeftovers(const QString& db)
{
    const QFileInfo f(db);
    QStringList found;
    const QStringList names = QDir(f.absolutePath()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& n : names) {
        if (n == QLatin1Char('.') + f.fileName() + QStringLiteral(".restauration") ||
            n.startsWith(f.fileName() + QStringLiteral(".avant-restauration-")))
            found << n;
    }
    return found;
}

} // namespace orva::test
