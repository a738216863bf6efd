#include "AdminRules.h"

#include "Connection.h"
#include "DataSet.h"
#include "DataTables.h"
#include "PasswordHash.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace orva::admin {

namespace {

Failed failureOf(const QSqlQuery& q)
{
    return {data::Connection::failureOf(q.lastError()) == Failure::Conflict ? Failure::Conflict
                                                                            : Failure::Other,
            data::Connection::errorText(q.lastError())};
}

bool failed(const QSqlQuery& q)
{
    return q.lastError().isValid() && q.lastError().type() != QSqlError::NoError;
}

// Each user row is locked as it is fetched; a station holding one makes this wait, then
// fail with an update conflict if it changed the row. The same order everywhere keeps two
// stations from waiting on each other.
Result<> lockUsers(data::Connection& c)
{
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select UTILISATEUR from UTILISATEUR order by UTILISATEUR "
                               "with lock")))
        return failureOf(q);
    while (q.next()) {
    }
    if (failed(q))
        return failureOf(q);
    return {};
}

// Reads users and rights as the caller's transaction sees them, its own writes included.
Result<> checkUsersWindowOpen(data::Connection& c)
{
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    // Rows are matched to users as the login's rights set matches them: by SQL equality.
    if (!q.exec(QStringLiteral("select U.UTILISATEUR, R.TACHE, R.VALIDE from UTILISATEUR U "
                               "left join UTILISATEUR_TACHE R on R.UTILISATEUR = U.UTILISATEUR "
                               "order by U.UTILISATEUR, R.TACHE")))
        return failureOf(q);
    QHash<QString, QList<Right>> rights;
    while (q.next()) {
        QList<Right>& own = rights[q.value(0).toString()];
        if (!q.value(1).isNull())
            own.append({q.value(1).toString(), q.value(2)});
    }
    if (failed(q))
        return failureOf(q);
    if (anyoneCanOpenUsersWindow(rights))
        return {};
    return Failed(Failure::Refused, lockOutMessage());
}

} // namespace

Result<> deleteUserWithRights(data::DataSet& users)
{
    data::Connection& c = *users.connection();
    data::Transaction t(c);
    if (auto begun = t.begin(); !begun)
        return begun;
    const QString name = users.value(tables::Utilisateur::UTILISATEUR).toString();
    const auto refused = [](const Result<>& r) -> Result<> {
        if (r.kind() == Failure::Conflict)
            return Failed(Failure::Conflict, data::DataSet::conflictMessage());
        return r;
    };
    if (auto locked = lockUsers(c); !locked)
        return refused(locked);
    if (auto removed = users.remove(); !removed)
        return removed;
    if (auto rights = c.exec(QStringLiteral("delete from UTILISATEUR_TACHE where UTILISATEUR=:U"),
                             {{QStringLiteral("U"), name}});
        !rights)
        return rights;
    if (auto open = checkUsersWindowOpen(c); !open)
        return refused(open);
    return t.commit();
}

bool commandEnabled(const QString& command, bool enabledAtStart, const QList<Right>& rights)
{
    bool enabled = enabledAtStart;
    for (const Right& r : rights) {
        if (r.task == command)
            enabled = !r.valid.isNull() && r.valid.toInt() == 1;
    }
    return enabled;
}

bool canOpenUsersWindow(const QList<Right>& rights)
{
    return commandEnabled(QString::fromUtf16(kUsersCommand), true, rights);
}

bool anyoneCanOpenUsersWindow(const QHash<QString, QList<Right>>& rightsByUser)
{
    return std::any_of(rightsByUser.cbegin(), rightsByUser.cend(), canOpenUsersWindow);
}

QString lockOutReason()
{
    return QStringLiteral("plus aucun utilisateur ne pourrait ouvrir la fenêtre « Utilisateur » "
                          "pour rendre les droits");
}

QString lockOutMessage()
{
    return QStringLiteral("Refusé : après ce changement, ") + lockOutReason() + u'.';
}

data::DataSet::WriteRule usersWindowStaysOpen(data::Connection& c)
{
    return {[&c] { return lockUsers(c); }, [&c] { return checkUsersWindowOpen(c); }};
}

bool isAdminUser(const QString& name)
{
    return name == QStringView(kAdminUser);
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

std::optional<QString> passToStore(const QString& entry, bool newUser)
{
    if (!newUser && entry.isEmpty())
        return std::nullopt;
    return PasswordHash::hash(entry);
}

QString maskedPassword(const QVariant& stored)
{
    // A fixed run of mask characters: the grid tells whether a value is stored, nothing more.
    if (stored.isNull())
        return {};
    return QString(8, QChar(u'\u25CF'));
}

QStringList missingRights(const QString& user, const QStringList& tasks,
                          const QList<RightKey>& existing)
{
    QSet<QString> have;
    for (const RightKey& r : existing) {
        if (r.first == user)
            have.insert(r.second);
    }
    QStringList missing;
    for (const QString& t : tasks) {
        if (have.contains(t))
            continue;
        have.insert(t);
        missing << t;
    }
    return missing;
}

bool taskMatches(const QString& task, const QString& search)
{
    return search.isEmpty() || task.contains(search, Qt::CaseInsensitive);
}

QString applicationName(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    // The Windows name ends in a three-letter extension; a Linux executable has none, and
    // then nothing is cut off.
    static const QRegularExpression ext(QStringLiteral("\\.[^.]{3}$"));
    if (ext.match(name).hasMatch())
        name.chop(4);
    name.replace(u'_', u' ');
    return name.toUpper();
}

QString versionLine(const QString& productVersion)
{
    return QStringLiteral("Version : ") + productVersion;
}

} // namespace orva::admin
