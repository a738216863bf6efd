#include "AdminRules.h"

#include "Connection.h"
#include "DataSet.h"
#include "PasswordHash.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace orva::admin {

namespace {

data::Failure failureOf(const QSqlQuery& q, QString* message)
{
    if (message)
        *message = data::Connection::errorText(q.lastError());
    return data::Connection::failureOf(q.lastError()) == data::Failure::Conflict
               ? data::Failure::Conflict
               : data::Failure::Other;
}

bool failed(const QSqlQuery& q)
{
    return q.lastError().isValid() && q.lastError().type() != QSqlError::NoError;
}

// Each user row is locked as it is fetched; a station holding one makes this wait, then
// fail with an update conflict if it changed the row. The same order everywhere keeps two
// stations from waiting on each other.
data::Failure lockUsers(data::Connection& c, QString* message)
{
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select UTILISATEUR from UTILISATEUR order by UTILISATEUR "
                               "with lock")))
        return failureOf(q, message);
    while (q.next()) {
    }
    return failed(q) ? failureOf(q, message) : data::Failure::None;
}

// Reads users and rights as the caller's transaction sees them, its own writes included.
data::Failure checkUsersWindowOpen(data::Connection& c, QString* message)
{
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    // Rows are matched to users as the login's rights set matches them: by SQL equality.
    if (!q.exec(QStringLiteral("select U.UTILISATEUR, R.TACHE, R.VALIDE from UTILISATEUR U "
                               "left join UTILISATEUR_TACHE R on R.UTILISATEUR = U.UTILISATEUR "
                               "order by U.UTILISATEUR, R.TACHE")))
        return failureOf(q, message);
    QHash<QString, QList<Right>> rights;
    while (q.next()) {
        QList<Right>& own = rights[q.value(0).toString()];
        if (!q.value(1).isNull())
            own.append({q.value(1).toString(), q.value(2)});
    }
    if (failed(q))
        return failureOf(q, message);
    if (anyoneCanOpenUsersWindow(rights))
        return data::Failure::None;
    if (message)
        *message = lockOutMessage();
    return data::Failure::Refused;
}

} // namespace

bool deleteUserWithRights(data::DataSet& users, QString* error, data::Failure* failure)
{
    data::Failure kind = data::Failure::Other;
    const auto done = qScopeGuard([&] {
        if (failure)
            *failure = kind;
    });
    data::Connection& c = *users.connection();
    data::Transaction t(c);
    if (!t.begin(error))
        return false;
    const QString name = users.value(QStringLiteral("UTILISATEUR")).toString();
    const auto refused = [&](data::Failure f, const QString& message) {
        kind = f;
        if (error)
            *error = f == data::Failure::Conflict ? data::DataSet::conflictMessage() : message;
        return false;
    };
    QString message;
    data::Failure f = lockUsers(c, &message);
    if (f != data::Failure::None)
        return refused(f, message);
    if (!users.remove(error)) {
        kind = users.lastFailure();
        return false;
    }
    if (!c.exec(QStringLiteral("delete from UTILISATEUR_TACHE where UTILISATEUR=:U"),
                {{QStringLiteral("U"), name}}, error))
        return false;
    f = checkUsersWindowOpen(c, &message);
    if (f != data::Failure::None)
        return refused(f, message);
    if (!t.commit(error))
        return false;
    kind = data::Failure::None;
    return true;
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
    return {[&c](QString* message) { return lockUsers(c, message); },
            [&c](QString* message) { return checkUsersWindowOpen(c, message); }};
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
