/*
 * Builds the DataSets behind the users and tasks windows: each function gives a set its query, its
 * key and the table that takes its writes, then hands it back unopened. The users set and the
 * rights set carry the same write rule, so a change through either one is checked against all
 * users. The rights set follows the users set passed to it, so that one has to be made first.
 */
#include "AdminSets.h"

#include "AdminRules.h"
#include "DataSet.h"
#include "DataTables.h"

namespace orva::admin {

using data::DataSet;

using tables::Tache;
using tables::Utilisateur;

DataSet* userList(data::Connection& c, QObject* parent)
{
    auto* ds = new DataSet(&c, parent);
    ds->setObjectName(Utilisateur::UTILISATEUR);
    ds->setSql(QStringLiteral("select A.*\nfrom UTILISATEUR AS A\nORDER BY A.UTILISATEUR"));
    ds->setUpdateTable(Utilisateur::UTILISATEUR);
    ds->setKeyFields({Utilisateur::UTILISATEUR});
    // The grid never holds the stored hash.
    ds->addCalculatedField(kPassShown, QMetaType::QString, [](const DataSet::RowView& r) {
        return QVariant(maskedPassword(r[Utilisateur::PASS]));
    });
    // Returning false keeps the row. The name is compared with letter case, so "admin" stays while
    // a user called "Admin" can be deleted.
    ds->setBeforeDelete([](DataSet& users) {
        return !isAdminUser(users.value(Utilisateur::UTILISATEUR).toString());
    });
    // A rename can move a user onto rights rows left by another of that name.
    ds->setWriteRule(usersWindowStaysOpen(c));
    return ds;
}

DataSet* userRights(data::Connection& c, DataSet* users, QObject* parent)
{
    auto* ds = new DataSet(&c, parent);
    ds->setObjectName(QStringLiteral("UTILISATEUR_TACHE"));
    ds->setSql(QStringLiteral("select A.*\nfrom UTILISATEUR_TACHE AS A\n"
                              "where A.UTILISATEUR=:UTILISATEUR\n"
                              "ORDER BY A.UTILISATEUR,A.TACHE"));
    ds->setUpdateTable(QStringLiteral("UTILISATEUR_TACHE"));
    // A task name recurs from user to user, so a rights row is identified by user and task
    // together.
    ds->setKeyFields({Utilisateur::UTILISATEUR, Tache::TACHE});
    ds->setMaster(users, {Utilisateur::UTILISATEUR}, {Utilisateur::UTILISATEUR});
    ds->setWriteRule(usersWindowStaysOpen(c));
    return ds;
}

DataSet* taskList(data::Connection& c, QObject* parent, bool stored)
{
    auto* ds = new DataSet(&c, parent);
    ds->setObjectName(Tache::TACHE);
    ds->setSql(QStringLiteral("select A.*\nfrom TACHE as A\norder by A.TACHE"));
    // Without an update table and key the set serves for reading.
    if (stored) {
        ds->setUpdateTable(Tache::TACHE);
        ds->setKeyFields({Tache::TACHE});
    }
    return ds;
}

} // namespace orva::admin
