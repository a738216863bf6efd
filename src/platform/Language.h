#pragma once

#include <QString>

class QCoreApplication;

namespace orva {

/// Makes Qt speak French: loads Qt's own translations of its dialogs and buttons (from
/// Qt's translations folder, or `folder` when given) into the application, and makes
/// French the default locale, so calendars and file dialogs name months, days and
/// actions in French. Our own formats of amounts and dates do not depend on the locale.
/// False, with the reason, when the translations cannot be loaded (the locale is set anyway).
bool useFrench(QCoreApplication& app, QString* error = nullptr, const QString& folder = {});

} // namespace orva
