#include "AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace orva {

namespace {

const char* const kGroup = "ORVA";

struct Key {
    const char* name;
    QString AppSettings::*field;
};

const Key kKeys[] = {
    {"AdminUser", &AppSettings::adminUser},
    {"AdminPassword", &AppSettings::adminPassword},
    {"ArchivePassword", &AppSettings::archivePassword},
    {"UpdateSite", &AppSettings::updateSite},
    {"UpdatePublisherKey", &AppSettings::updatePublisherKey},
    {"UpdateCaFile", &AppSettings::updateCaFile},
};

struct NumberKey {
    const char* name;
    int AppSettings::*field;
};

const NumberKey kNumberKeys[] = {
    {"UpdateCheckPeriodMs", &AppSettings::updateCheckPeriodMs},
    {"UpdateAlertShowMs", &AppSettings::updateAlertShowMs},
    {"UpdateAlertSlideMs", &AppSettings::updateAlertSlideMs},
};

} // namespace

QString AppSettings::filePath()
{
    const QString env = qEnvironmentVariable("ORVA_SETTINGS");
    if (!env.isEmpty())
        return env;
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/orva-invoice/settings.ini");
}

AppSettings AppSettings::load(QString* error)
{
    AppSettings s;
    const QString path = filePath();
    if (!QFileInfo::exists(path)) {
        s.save(error);
        return s;
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QLatin1String(kGroup));
    for (const Key& k : kKeys) {
        const QString name = QLatin1String(k.name);
        if (ini.contains(name))
            s.*k.field = ini.value(name).toString();
    }
    for (const NumberKey& k : kNumberKeys) {
        bool ok = false;
        const int v = ini.value(QLatin1String(k.name)).toInt(&ok);
        if (ok && v >= 0)
            s.*k.field = v;
    }
    if (ini.status() != QSettings::NoError && error)
        *error = QStringLiteral("Cannot read %1").arg(path);
    return s;
}

bool AppSettings::save(QString* error) const
{
    const QString path = filePath();
    const QFileInfo fi(path);
    if (!QDir().mkpath(fi.absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create %1").arg(fi.absolutePath());
        return false;
    }
    QFile::setPermissions(fi.absolutePath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Written by hand so that the file never exists with wider permissions, even briefly.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QByteArray text = QByteArray("[") + kGroup + "]\n";
    for (const Key& k : kKeys) {
        QString v = this->*k.field;
        v.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        text += QByteArray(k.name) + "=\"" + v.toUtf8() + "\"\n";
    }
    for (const NumberKey& k : kNumberKeys)
        text += QByteArray(k.name) + '=' + QByteArray::number(this->*k.field) + '\n';
    out.write(text);
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

} // namespace orva
