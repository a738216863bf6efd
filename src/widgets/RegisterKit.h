#pragma once

#include "ChildFence.h"
#include "Result.h"

#include <QDialog>
#include <QHash>
#include <QShowEvent>
#include <QString>
#include <functional>

class QWidget;

namespace orva::data {
class DataSet;
}

namespace orva {

/// The deletion question of the registers: "Confirmez la Suppression ?  " followed by the
/// row's name or number.
QString deletionQuestion(const QString& what);

/// Asks the deletion question about `what` twice, "No" being the default button; true only
/// after a "Yes" to both.
bool confirmDeletionTwice(QWidget* parent, const QString& what);

/// Asks the bare "Confirmez la Suppression ?" once, "No" being the default button; true on
/// "Yes".
bool confirmDeletionOnce(QWidget* parent);

/// Deletes the current row of `ds` after two "Yes" to the deletion question about `what`.
/// A refusal of the database is shown; a before-delete rule refuses silently. True when
/// the row was deleted.
bool deleteAfterConfirmation(QWidget* parent, data::DataSet& ds, const QString& what);

/// What happens to the edited row once its editor closed with OK.
enum class EditorVerdict {
    Store,   ///< write it
    Discard, ///< drop it without a word (for example a blank name)
};

/// Shows `editor` on the current row of `ds` (appended or put in edit by the caller) until
/// the row is stored or the editor is closed otherwise; then the row is discarded. After
/// each OK, `onAccepted` (when given) may complete the row or discard it. A save the
/// database refuses shows its message and opens the editor again with what was typed; a
/// before-post rule that abandoned has said why itself. A save that another workstation
/// beat says so and opens the editor again on the row as stored now, with what was typed
/// kept over it; `controlsByField` (when given) lets the fields both changed be marked.
/// True when the row was stored.
bool runEditorUntilStored(QDialog& editor, data::DataSet& ds,
                          const std::function<EditorVerdict()>& onAccepted = {},
                          const std::function<QHash<QString, QWidget*>()>& controlsByField = {});

/// Numbers the new rows of `ds` in `field` with `next` (see DataSet::setNumbering); when a
/// row had to take the next free number, `window` tells the user which.
void numberNewRows(QWidget* window, data::DataSet& ds, const QString& field,
                   const std::function<Result<int>()>& next);

/// Side letter of a register from its tab caption: "F" for "FOURNISSEUR", "ACHAT" and
/// "Paiement Fournisseur", "C" for "CLIENT", "VENTE" and "Paiement Client"; empty for any
/// other caption.
QString sideFromCaption(const QString& caption);

/// A window that does its first-show work (opening its lists, reading its host tab's
/// caption) once, when it is first shown: by then a window hosted in a tab is in the
/// active tab, which carries its caption.
template <class Base> class FirstShow : public ChildFence<Base> {
public:
    using ChildFence<Base>::ChildFence;

protected:
    /// Runs once, at the first show.
    virtual void FormShow() = 0;

    void showEvent(QShowEvent* e) override
    {
        Base::showEvent(e);
        if (!m_shown) {
            m_shown = true;
            FormShow();
        }
    }

private:
    bool m_shown = false;
};

} // namespace orva
