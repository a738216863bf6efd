#include "AdminRules.h"

#include "Connection.h"
#include "DataSet.h"
#include "PasswordHash.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace orva::admin {

bool deleteUserWithRights(data::DataSet& users, QString* error)
{
    data::Connection& c = *users.connection();
    data::Transaction t(c);
    if (!t.begin(error))
        return false;
    const QString name = users.value(QStringLiteral("UTILISATEUR")).toString();
    if (!users.remove(error))
        return false;
    return c.exec(QStringLiteral("delete from UTILISATEUR_TACHE where UTILISATEUR=:U"),
                  {{QStringLiteral("U"), name}}, error) &&
           t.commit(error);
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
