#pragma once

#include <QString>

namespace orva {

/// Settings kept outside the configuration file: the program folder is shared on the
/// network, so these live in the user's own configuration folder, in a file only its owner
/// may read. The file is created with the shipped defaults when missing.
///
/// Location: $ORVA_SETTINGS when set (tests), else $XDG_CONFIG_HOME/orva-invoice/settings.ini
/// (~/.config/orva-invoice/settings.ini).
class AppSettings {
public:
    /// Loads the settings file, creating it with the defaults when it does not exist.
    static AppSettings load(QString* error = nullptr);

    /// Path of the settings file that load() uses.
    static QString filePath();

    /// Writes the settings back, readable by the owner only.
    bool save(QString* error = nullptr) const;

    QString adminUser = QStringLiteral("SYSDBA");
    QString adminPassword = QStringLiteral("masterkey");
    QString archivePassword = QStringLiteral("tov58261937");
    QString updateSite = QStringLiteral("https://www.orva-invoice.com");
    /// Publisher's minisign public key ("RW…" line); empty refuses every update.
    QString updatePublisherKey;
    /// Extra trusted certificate authorities (PEM file) for the update site; empty: none.
    QString updateCaFile;
    int updateCheckPeriodMs = 600000; ///< period of the background version check
    int updateAlertShowMs = 10000;    ///< how long the update notification stays
    int updateAlertSlideMs = 600;     ///< how long it takes to slide in
};

} // namespace orva
