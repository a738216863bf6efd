#pragma once

#include <QString>

namespace orva {
class AppSettings;
struct ToolCommand;

/// What the settings window edits. Secrets are never read back: they come empty, and an
/// empty entry keeps the stored value.
struct ParametresEntry {
    QString server; ///< "IP" of the configuration file, read at the next start
    QString shareUser;
    QString sharePassword;
    QString archivePassword;
    QString archivePasswordAgain;
    QString updateSite;
    QString publisherKey;
};

/// The entry the window starts from: the server of the program folder's configuration file
/// and the settings, secrets left empty.
ParametresEntry currentParametres(const AppSettings& settings, const QString& programDir);

/// Empty when the entry can be stored, else the message that says what to correct.
QString checkParametres(const ParametresEntry& entry);

/// What the machine's settings tool reads on its standard input for an entry: one
/// "KEY=value" line per setting; secrets only when typed.
QByteArray machineSettingsInput(const ParametresEntry& entry);

/// The machine's settings tool run through pkexec with an entry's settings on its
/// standard input; `toolFolder` holds orva_settings (the executable's folder).
ToolCommand machineSettingsCommand(const ParametresEntry& entry, const QString& toolFolder);

/// Stores a checked entry: the server into the configuration file of `programDir`, the
/// rest into the settings; secrets only when typed. False with the message.
bool storeParametres(const ParametresEntry& entry, const QString& programDir, QString* error);

} // namespace orva
