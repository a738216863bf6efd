/*
 * Reads, compares and explains versions. parts is the single judge of what a version is: isVersion
 * and compareVersions both rest on it, and chooseApplicable ranks the places through them. Version
 * texts come either from an executable's version resource or from a record of the site's version
 * file. In a VersionSet the version fields must be filled before chooseApplicable runs, and
 * explanation comes after it, since it reads Apply_Version.
 */
#include "UpdateVersion.h"

#include "SharedFiles.h"
#include "VersionResource.h"

#include <QDate>
#include <QFile>
#include <QScopeGuard>
#include <QSysInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::update {

namespace {

// The parts of a version, empty when `v` is not one.
QList<uint> parts(const QString& v)
{
    const QStringList texts = v.split(u'.');
    // Splitting an empty text still gives one empty part, so the text itself is tested as well.
    if (v.isEmpty() || texts.size() > 4)
        return {};
    QList<uint> out;
    for (const QString& t : texts) {
        // Five characters at most keep toUInt far from overflow: "99999" gets past this test and
        // is refused by the 65535 bound, while "000001" is refused here.
        if (t.isEmpty() || t.size() > 5)
            return {};
        // Only ASCII digits pass, so signs, blanks and the digits of other scripts make the whole
        // text a non-version.
        for (QChar c : t)
            if (c < u'0' || c > u'9')
                return {};
        const uint n = t.toUInt();
        if (n > 65535)
            return {};
        out << n;
    }
    return out;
}

// The record's date as publishers write it; the text itself is shown unchanged.
bool isDate(const QString& t)
{
    for (const char* format : {"d/M/yyyy", "dd/MM/yyyy", "yyyy-MM-dd"})
        if (QDate::fromString(t, QLatin1String(format)).isValid())
            return true;
    return false;
}

} // namespace

QString recordName()
{
    // The architecture is the one the program was built for, not the one of the machine it runs
    // on.
    return QStringLiteral("ORVA_INVOICE.linux-") + QSysInfo::buildCpuArchitecture();
}

bool isVersion(const QString& v)
{
    return !parts(v).isEmpty();
}

int compareVersions(const QString& a, const QString& b)
{
    const QList<uint> pa = parts(a), pb = parts(b);
    // A version against a non-version gives 1 - 0 = 1, the reverse gives -1, and two non-versions
    // give 0.
    if (pa.isEmpty() || pb.isEmpty())
        return int(!pa.isEmpty()) - int(!pb.isEmpty());
    for (int i = 0; i < 4; ++i) {
        const uint x = i < pa.size() ? pa.at(i) : 0, y = i < pb.size() ? pb.at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

QString versionText(const FixedVersion& v)
{
    // Each 32-bit half holds two 16-bit parts, the high one first: 0x0001000A in the MS half gives
    // "1.10".
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v.productVersionMS >> 16)
        .arg(v.productVersionMS & 0xFFFF)
        .arg(v.productVersionLS >> 16)
        .arg(v.productVersionLS & 0xFFFF);
}

QString GetProductVersionText(const QString& path)
{
    // The copy in Updates is anyone's to replace: a FIFO there must not hang the start,
    // nor a huge file be read. What is opened here is then read through its descriptor,
    // so the name cannot be swapped in between.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // The descriptor must stay open until the function returns, because the path read below goes
    // through it.
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    // fstat examines the opened file itself, so type and size belong to what is read next.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > sharedfiles::kExecutableLimit)
        return {};
    const auto v = readFixedVersion(QStringLiteral("/proc/self/fd/%1").arg(fd));
    return v ? versionText(*v) : QString();
}

QStringList versionRecord(const QString& text, const QString& name, bool* undated)
{
    if (undated)
        *undated = false;
    if (name.isEmpty())
        return {};
    const QStringList records = text.split(u';');
    // The text after the last ';' is no record: a record ends with ';'.
    for (qsizetype i = 0; i + 1 < records.size(); ++i) {
        QString r = records.at(i);
        qsizetype start = 0;
        while (start < r.size() && r.at(start).isSpace())
            ++start;
        r = r.mid(start);
        QStringList fields = r.split(u' ');
        // split gives at least one field, so first() is valid even for an empty record. The whole
        // field must match: a longer name that begins with this one is passed over.
        if (fields.first() != name)
            continue;
        // The first record of that name decides, and a later one is not tried. Two spaces after
        // the name produce an empty second field, so such a record counts as undated.
        if (fields.size() < 2 || !isDate(fields.at(1))) {
            if (undated)
                *undated = true;
            return {};
        }
        return fields;
    }
    return {};
}

void VersionSet::chooseApplicable()
{
    Apply_Version = Application_Version;
    for (const QString* v : {&Updates_Version, &Server_Version, &Site_Version})
        if (isNewer(*v, Apply_Version))
            Apply_Version = *v;
}

QString VersionSet::explanation() const
{
    QStringList lines;
    auto place = [](const QString& version, const QString& none) {
        return version.isEmpty() ? none : QStringLiteral("version %1").arg(version);
    };
    if (shouldUpdate()) {
        // The origin is not stored, so it is found again by comparison, in the order
        // chooseApplicable uses; on a tie both name the earlier place.
        const QString from = compareVersions(Apply_Version, Updates_Version) == 0
                                 ? QStringLiteral("dossier Updates")
                             : compareVersions(Apply_Version, Server_Version) == 0
                                 ? QStringLiteral("partage du serveur")
                                 : QStringLiteral("site de mise à jour");
        lines << QStringLiteral("La version %1 est proposée (%2).").arg(Apply_Version, from);
    } else if (!Key_Problem.isEmpty()) {
        QString line = QStringLiteral("Aucune mise à jour n'est proposée : %1 (réglage "
                                      "UpdatePublisherKey), aucune copie ne peut donc être "
                                      "vérifiée.")
                           .arg(Key_Problem);
        // shouldUpdate is false whenever there is a key problem, so a newer version that was found
        // is mentioned here.
        if (isNewer(Apply_Version, Application_Version))
            line += QStringLiteral(" La version %1 trouvée n'est ni téléchargée ni proposée.")
                        .arg(Apply_Version);
        lines << line;
    } else if (Application_Version.isEmpty()) {
        // Reached only when no newer version exists; since any version beats an empty one, the
        // other places gave none either.
        lines << QStringLiteral("Aucune mise à jour n'est proposée : aucune version n'a été "
                                "trouvée.");
    } else {
        lines << QStringLiteral("Aucune mise à jour n'est proposée : la version %1 en service "
                                "est la plus récente trouvée.")
                     .arg(Application_Version);
    }
    lines << QStringLiteral("Dossier Updates : %1.")
                 .arg(place(Updates_Version, QStringLiteral("aucune copie")));
    // An unreachable share is told apart from one without a copy, as both leave Server_Version
    // empty.
    lines << QStringLiteral("Partage du serveur : %1.")
                 .arg(Share_Unreachable ? QStringLiteral("inaccessible")
                                        : place(Server_Version, QStringLiteral("aucune copie")));
    switch (Site_State) {
    case SiteState::NotChecked:
        break;
    case SiteState::NotSet:
        lines << QStringLiteral("Site de mise à jour : aucun n'est configuré (réglage "
                                "UpdateSite).");
        break;
    case SiteState::NoNetwork:
        lines << QStringLiteral("Site de mise à jour : non interrogé, le système n'a pas de "
                                "connexion réseau.");
        break;
    case SiteState::Unreachable:
        lines << QStringLiteral("Site de mise à jour : %1 n'a pas pu être lu (%2).")
                     .arg(Site_Address, Site_Error);
        break;
    case SiteState::NoRecord:
        lines << QStringLiteral("Site de mise à jour : %1 ne contient pas de fiche %2.")
                     .arg(Site_Address, recordName());
        break;
    case SiteState::Undated:
        lines << QStringLiteral("Site de mise à jour : la fiche %1 de %2 n'a pas de date ; elle "
                                "est ignorée.")
                     .arg(recordName(), Site_Address);
        break;
    case SiteState::Found:
        lines << QStringLiteral("Site de mise à jour : %1 du %2.")
                     .arg(place(Site_Version, QStringLiteral("aucune version")), Site_Date);
        break;
    }
    return lines.join(u'\n');
}

} // namespace orva::update
