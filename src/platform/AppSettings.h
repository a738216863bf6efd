#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace orva {

/// Settings kept outside the configuration file: the program folder is shared on the
/// network, so these live in the user's own configuration folder, in a file only its owner
/// may read. The file is created with the shipped defaults when missing.
///
/// Location: $ORVA_SETTINGS when set (tests), else $XDG_CONFIG_HOME/orva-invoice/settings.ini
/// (~/.config/orva-invoice/settings.ini).
class AppSettings {
public:
    /// Loads the settings file, creating it with the defaults when it does not exist. A
    /// file that cannot be read or is damaged gives the defaults and an error naming it.
    static AppSettings load(QString* error = nullptr);

    /// Path of the settings file that load() uses.
    static QString filePath();

    /// The settings of the machine (server, database account, archive password, share
    /// account, update site and key), when the installed program keeps them in a file only
    /// root writes: load() takes those from it, whatever the user's own file says, and
    /// save() leaves them out of the user's file. Empty (the default, unless
    /// $ORVA_MACHINE_SETTINGS is set): everything is the user's.
    static void setMachineFile(const QString& path);
    static QString machineFile();
    /// Whether a setting is the machine's rather than the user's.
    static bool isMachineKey(const QString& key);
    /// Reads one settings file as it stands (nothing is created); a missing, unreadable or
    /// damaged file gives the defaults and an error naming it.
    static AppSettings readFile(const QString& path, QString* error = nullptr);

    enum class Keys { All, User, Machine };
    /// Writes the chosen settings to `path` atomically, with `permissions` from the start.
    bool saveTo(const QString& path, Keys which, QFile::Permissions permissions,
                QString* error = nullptr) const;

    /// Writes the settings back, readable by the owner only. Values are kept exactly
    /// (any text, "@" and quotes included). Only a folder created here is narrowed to
    /// its owner; an existing folder keeps its mode. A new archive password is recorded
    /// with the earlier ones (rememberArchivePassword, owner only).
    bool save(QString* error = nullptr) const;

    /// The names of the settings as the file and orva_settings spell them.
    static QStringList keyNames();
    /// Sets a setting by its name; false for an unknown name.
    bool setValue(const QString& key, const QString& value);

    QString adminUser = QStringLiteral("SYSDBA");
    QString adminPassword = QStringLiteral("masterkey");
    /// The archive password every installation ships with: the empty database's archive
    /// and the backups taken before a firm chose its own are made with it.
    static inline const QString kShippedArchivePassword = QStringLiteral("tov58261937");
    QString archivePassword = kShippedArchivePassword;
    /// Whether the archive password is still the one every installation knows.
    bool archivePasswordIsShipped() const { return archivePassword == kShippedArchivePassword; }
    /// Every archive password this machine has used, newest first (the file
    /// kArchivePasswordsFile beside the settings that hold the archive password).
    QStringList archivePasswordHistory;
    /// The passwords an archive may have been made with, to try in order: the current one,
    /// the earlier ones newest first, then the shipped one (archives keep the password they
    /// were made with).
    QStringList archivePasswords() const;

    /// The file of the archive passwords used over time, beside the file of the settings.
    static inline const QString kArchivePasswordsFile = QStringLiteral("ArchivePasswords");
    /// Where that file is: beside the machine's settings when there are some, else beside
    /// the user's.
    static QString archivePasswordsPath();
    /// The passwords of such a file, newest first; a missing file gives none, a damaged
    /// or unreadable one none and an error naming it.
    static QStringList readArchivePasswords(const QString& path, QString* error = nullptr);
    /// Records a change of the archive password from `previous` to `current` in the file
    /// `path`: `current` first, then `previous`, then every earlier one, each once. Written
    /// atomically with `permissions` from the start.
    static bool rememberArchivePassword(const QString& path, const QString& current,
                                        const QString& previous, QFile::Permissions permissions,
                                        QString* error = nullptr);
    QString updateSite = QStringLiteral("https://www.orva-invoice.com");
    /// Publisher's minisign public key ("RW…" line); empty refuses every update.
    QString updatePublisherKey;
    /// Extra trusted certificate authorities (PEM file) for the update site; empty: none.
    QString updateCaFile;
    QString updateCheckPeriodMs = QStringLiteral("600000"); ///< period of the version check
    QString updateAlertShowMs = QStringLiteral("10000");    ///< how long the notification stays
    QString updateAlertSlideMs = QStringLiteral("600");     ///< how long it takes to slide in
    bool ribbonExpanded = false; ///< the user pinned the ribbon open (collapsed by default)
    QString shareUser;           ///< user of the server's share; empty: the login name
    QString sharePassword;       ///< password of the server's share
    QString sharePort;           ///< SMB port of the server's share; empty: the standard one
    /// How many automatic backups of the server the retention rule keeps: the newest of
    /// each of this many days, ISO weeks and months.
    QString backupKeepDaily = QStringLiteral("7");
    QString backupKeepWeekly = QStringLiteral("4");
    QString backupKeepMonthly = QStringLiteral("12");
    /// A folder off the server (a mounted disk or share) that receives a copy of each good
    /// backup; empty: none.
    QString backupCopyFolder;
};

} // namespace orva
