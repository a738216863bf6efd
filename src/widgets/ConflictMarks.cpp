/*
 * Tints the controls whose fields clash with a stored value and clears that tint on a later call.
 * A dynamic property on the control is the only memory kept between calls.
 */
#include "ConflictMarks.h"

#include "DataSet.h"
#include "Format.h"

#include <QComboBox>
#include <QWidget>

namespace orva {

QString storedValueHint(const QString& storedText)
{
    return QStringLiteral("Valeur enregistrée sur l'autre poste : %1").arg(storedText);
}

namespace {
QString storedText(QWidget* control, const QVariant& stored)
{
    // A drop-down stores a code: show the name the user knows it by.
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        const int i = combo->findData(stored);
        if (i >= 0)
            return combo->itemText(i);
    }
    return stored.isNull() ? QString() : Format::display(stored);
}
} // namespace

void markConflicts(const QHash<QString, QWidget*>& controlsByField, const data::DataSet& ds,
                   const QStringList& clashes)
{
    for (auto it = controlsByField.cbegin(); it != controlsByField.cend(); ++it) {
        QWidget* w = it.value();
        // Keys are upper-cased for this test, so the names in `clashes` have to be in upper case
        // to match.
        if (clashes.contains(it.key().toUpper())) {
            w->setToolTip(storedValueHint(storedText(w, ds.storedValue(it.key()))));
            w->setStyleSheet(QStringLiteral("background-color: rgb(255, 236, 179);"));
            // Records that the tint was set here, so a control that was never marked keeps its own
            // tooltip and style sheet.
            w->setProperty("orvaConflict", true);
        } else if (w->property("orvaConflict").toBool()) {
            w->setToolTip({});
            w->setStyleSheet({});
            w->setProperty("orvaConflict", false);
        }
    }
}

} // namespace orva
