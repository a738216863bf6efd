#include "UpdateVersion.h"

#include "VersionResource.h"

#include <QSysInfo>

namespace orva::update {

namespace {

// The parts of a version, empty when `v` is not one.
QList<uint> parts(const QString& v)
{
    const QStringList texts = v.split(u'.');
    if (v.isEmpty() || texts.size() > 4)
        return {};
    QList<uint> out;
    for (const QString& t : texts) {
        if (t.isEmpty() || t.size() > 5)
            return {};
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

} // namespace

QString recordName()
{
    return QStringLiteral("ORVA_INVOICE.linux-") + QSysInfo::buildCpuArchitecture();
}

bool isVersion(const QString& v)
{
    return !parts(v).isEmpty();
}

int compareVersions(const QString& a, const QString& b)
{
    const QList<uint> pa = parts(a), pb = parts(b);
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
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v.productVersionMS >> 16)
        .arg(v.productVersionMS & 0xFFFF)
        .arg(v.productVersionLS >> 16)
        .arg(v.productVersionLS & 0xFFFF);
}

QString GetProductVersionText(const QString& path)
{
    const auto v = readFixedVersion(path);
    return v ? versionText(*v) : QString();
}

QStringList versionRecord(const QString& text, const QString& name)
{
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
        if (fields.first() == name)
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

} // namespace orva::update
