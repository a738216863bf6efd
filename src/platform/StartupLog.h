#pragma once

// Start-up milestones on the "orva.startup" logging category, off unless asked for
// (QT_LOGGING_RULES="orva.startup.info=true"): each line gives the milliseconds since the
// process began, so a slow start can be read from the field without a debugger.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

namespace orva {

/// Logs "<ms> ms <step>" once per step name.
void startupMark(const char* step);

} // namespace orva
