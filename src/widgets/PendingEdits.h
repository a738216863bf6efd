#pragma once

#include <QList>
#include <QString>

class QObject;
class QWidget;

namespace orva {
namespace data {
class DataSet;
}

/// Rows typed and not yet stored in the DataSets a window holds (its QObject children at
/// any depth), and the one question asked about them before the window goes away: when the
/// program closes, a tab closes or the user changes.
namespace PendingEdits {

/// The DataSets under `root` holding a row that would be lost: an inserted row, or an
/// edited row with at least one changed field.
QList<data::DataSet*> find(const QObject* root);

/// Asks once, through Dialogs, whether to store what is pending under `root` (`where` names
/// it in the question). "Oui" stores every row; a refused store shows the database's message
/// and answers false with that row still in edit. "Non" drops them; "Annuler" answers false.
/// Edited rows without a change are dropped without a question. True when nothing is left.
bool resolve(QWidget* parent, const QObject* root, const QString& where = {});

/// The question asked by resolve().
QString question(const QString& where);

} // namespace PendingEdits
} // namespace orva
