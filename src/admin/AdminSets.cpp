#include "AdminSets.h"

#include "AdminRules.h"
#include "DataSet.h"

namespace orva::admin {

using data::DataSet;

namespace {
const QString kUser = QStringLiteral("UTILISATEUR");
const QString kTask = QStringLiteral("TACHE");
const QString kPass = QStringLiteral("PASS");
const QString kPassShown = QStringLiteral("PASS_MASQUE");
} // namespace

DataSet* userList(data::Connection& c, QObject* parent)
{
    auto* ds = new DataSet(&c, parent);
    ds->setObjectName(kUser);
    ds->setSql(QStringLiteral("select A.*\nfrom UTILISATEUR AS A\nORDER BY A.UTILISATEUR"));
    ds->setUpdateTable(kUser);
    ds->setKeyFields({kUser});
    // The grid never holds the stored hash.
    ds->addCalculatedField(kPassShown, QMetaType::QString, [](const DataSet::RowView& r) {
        return QVariant(maskedPassword(r[kPass]));
    });
    ds->setBeforeDelete([](DataSet& users) { return !isAdminUser(users.value(kUser).toString()); });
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
    ds->setKeyFields({kUser, kTask});
    ds->setMaster(users, {kUser}, {kUser});
    ds->setWriteRule(usersWindowStaysOpen(c));
    return ds;
}

DataSet* taskList(data::Connection& c, QObject* parent, bool stored)
{
    auto* ds = new DataSet(&c, parent);
    ds->setObjectName(kTask);
    ds->setSql(QStringLiteral("select A.*\nfrom TACHE as A\norder by A.TACHE"));
    if (stored) {
        ds->setUpdateTable(kTask);
        ds->setKeyFields({kTask});
    }
    return ds;
}

} // namespace orva::admin
