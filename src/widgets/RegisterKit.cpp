/*
 * Shared steps of the register windows: confirming and deleting a row, running an editor until its
 * row is stored, numbering new rows and reading the side from a caption. The questions and
 * messages go through Dialogs, and the row work through the DataSet the caller passes in. A
 * failure with an empty message is passed over silently, because the rule that stopped it has
 * already spoken.
 */
#include "RegisterKit.h"

#include "ConflictMarks.h"
#include "DataSet.h"
#include "Dialogs.h"

namespace orva {

namespace {
const QString kDeletionQuestion = QStringLiteral("Confirmez la Suppression ?");

bool askNoByDefault(QWidget* parent, const QString& question)
{
    // Any answer other than Yes counts as a refusal.
    return Dialogs::instance().question(parent, question, QString(),
                                        QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No) == QMessageBox::Yes;
}
} // namespace

void numberNewRows(QWidget* window, data::DataSet& ds, const QString& field,
                   const std::function<Result<int>()>& next)
{
    ds.setNumbering(field, next);
    // Each call adds another connection, so calling this twice for one data set would show the
    // message twice.
    QObject::connect(&ds, &data::DataSet::renumbered, window,
                     [window](const QString&, const QVariant& from, const QVariant& to) {
                         Dialogs::instance().message(window,
                                                     data::DataSet::renumberedMessage(from, to));
                     });
}

QString deletionQuestion(const QString& what)
{
    return kDeletionQuestion + QStringLiteral("  ") + what;
}

bool confirmDeletionTwice(QWidget* parent, const QString& what)
{
    const QString question = deletionQuestion(what);
    // A refusal at the first question skips the second.
    return askNoByDefault(parent, question) && askNoByDefault(parent, question);
}

bool confirmDeletionOnce(QWidget* parent)
{
    return askNoByDefault(parent, kDeletionQuestion);
}

bool deleteAfterConfirmation(QWidget* parent, data::DataSet& ds, const QString& what)
{
    if (!confirmDeletionTwice(parent, what))
        return false;
    const auto removed = ds.remove();
    if (!removed && !removed.message().isEmpty())
        Dialogs::instance().error(parent, removed.message());
    return removed.ok();
}

bool runEditorUntilStored(QDialog& editor, data::DataSet& ds,
                          const std::function<EditorVerdict()>& onAccepted,
                          const std::function<QHash<QString, QWidget*>()>& controlsByField)
{
    // Each turn shows the same dialog object again, which is how the typed values survive a
    // refused save. The editor must therefore not be set to delete itself on close.
    for (;;) {
        // `onAccepted` runs only after OK. Closing the dialog otherwise and a Discard verdict both
        // end in the same cancel().
        if (editor.exec() != QDialog::Accepted ||
            (onAccepted && onAccepted() == EditorVerdict::Discard)) {
            ds.cancel();
            return false;
        }
        const auto stored = ds.post();
        if (stored)
            return true;
        if (stored.kind() == Failure::Conflict) {
            // The editor is hidden once exec() returns, so messages are attached to its parent.
            Dialogs::instance().message(editor.parentWidget(), stored.message());
            // The typed values are laid over the row as now stored; without this the next post()
            // would meet the same conflict. The fields both sides changed come back in `clashes`
            // for marking.
            const auto clashes = ds.rebaseEdit();
            if (!clashes) {
                if (!clashes.message().isEmpty())
                    Dialogs::instance().error(editor.parentWidget(), clashes.message());
                return false; // the row is gone: nothing left to store
            }
            if (controlsByField)
                markConflicts(controlsByField(), ds, *clashes);
            continue;
        }
        // The entry stays in the editor so the user can correct it and try again.
        if (!stored.message().isEmpty())
            Dialogs::instance().error(editor.parentWidget(), stored.message());
    }
}

QString sideFromCaption(const QString& caption)
{
    // The comparison is exact, case included: "Achat" gives an empty side, and openRegister() then
    // keeps the parameter already set.
    if (caption == u"FOURNISSEUR" || caption == u"ACHAT" || caption == u"Paiement Fournisseur")
        return QStringLiteral("F");
    if (caption == u"CLIENT" || caption == u"VENTE" || caption == u"Paiement Client")
        return QStringLiteral("C");
    return {};
}

} // namespace orva
