#pragma once

#include "InstallLayout.h"

#include <QList>
#include <QString>
#include <utility>

namespace orva {

/// The machine's settings of an installed program, written by root only (orva_settings
/// --machine, run by the administrator or through pkexec from "Parametres"): machine.ini's
/// keys and the server address "IP" of SERVEUR_ORVA_FB.ini.
namespace MachineSettings {

/// The server address, as "Parametres" and orva_settings name it.
inline const QString kServerKey = QStringLiteral("IP");

/// A server address as the configuration and the set-up take it: a host name or address,
/// optionally "/port", and nothing a shell or an INI line could read as something else.
bool isServerAddress(const QString& address);

/// Empty when `value` may be stored under `key`, else why not (French). Unknown keys and
/// the user's own settings are refused: the helper writes the machine's and nothing else.
QString check(const QString& key, const QString& value);

/// Checks every change first, then writes machine.ini (0640, group orva-invoice when run by
/// root) and, for "IP", SERVEUR_ORVA_FB.ini (0644, BASE kept); nothing is written when one
/// change is refused. False with the reason.
bool write(const InstallLayout& layout, const QList<std::pair<QString, QString>>& changes,
           QString* error);

} // namespace MachineSettings
} // namespace orva
