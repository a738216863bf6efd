#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QWidget;

namespace orva::data {
class DataSet;
}

namespace orva {

/// After a save that another workstation beat (DataSet::rebaseEdit): every control whose
/// field both the user and the other workstation changed keeps the user's entry, tinted,
/// with the value now stored as its tooltip; the other controls lose any earlier mark.
void markConflicts(const QHash<QString, QWidget*>& controlsByField, const data::DataSet& ds,
                   const QStringList& clashes);

/// Tooltip of a marked control.
QString storedValueHint(const QString& storedText);

} // namespace orva
