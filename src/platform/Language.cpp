/*
 * Switches the application to French: the default locale first, then Qt's own translations, so a
 * failed load leaves the locale changed.
 */
#include "Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orva {

bool useFrench(QCoreApplication& app, QString* error, const QString& folder)
{
    const QLocale french(QLocale::French, QLocale::France);
    QLocale::setDefault(french);
    const QString dir =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // The translator lives as long as the application that uses it.
    auto* qt = new QTranslator(&app);
    // Looks for qtbase_fr_FR.qm, then shorter names such as qtbase_fr.qm.
    if (!qt->load(french, QStringLiteral("qtbase"), QStringLiteral("_"), dir) ||
        !QCoreApplication::installTranslator(qt)) {
        // Deleting the translator also takes it off the application's list of children.
        delete qt;
        if (error)
            *error = QStringLiteral("Traductions françaises de Qt introuvables dans %1").arg(dir);
        return false;
    }
    return true;
}

} // namespace orva
