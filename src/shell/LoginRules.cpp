/*
 * Checks a typed password against the stored one and replaces a clear-text value in the current
 * user row with its hash.
 */
#include "LoginRules.h"

#include "DataSet.h"
#include "DataTables.h"
#include "PasswordHash.h"
#include "U_Data1.h"

namespace orva::LoginRules {

bool matches(const QString& typed, const QString& stored)
{
    return PasswordHash::verify(typed, stored);
}

bool upgradeStoredPassword(TData1& data1, const QString& typed, QString* error)
{
    data::DataSet* users = data1.UTILISATEUR;
    const QString stored = users->value(tables::Utilisateur::PASS).toString();
    // A wrong password also returns true: nothing is stored, since only a password that opens the
    // account may become its hash.
    if (PasswordHash::isHash(stored) || !matches(typed, stored))
        return true;
    if (!users->edit() || !users->setValue(tables::Utilisateur::PASS, PasswordHash::hash(typed)))
        return false;
    if (!users->post().ok(error)) {
        users->cancel();
        return false;
    }
    return true;
}

} // namespace orva::LoginRules
