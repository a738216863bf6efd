#include "RegisterKit.h"

#include "ConflictMarks.h"
#include "DataSet.h"
#include "Dialogs.h"

namespace orva {

namespace {
const QString kDeletionQuestion = QStringLiteral("Confirmez la Suppression ?");

bool askNoByDefault(QWidget* parent, const QString& question)
{
    return Dialogs::instance().question(parent, question, QString(),
                                        QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No) == QMessageBox::Yes;
}
} // namespace

void numberNewRows(QWidget* window, data::DataSet& ds, const QString& field,
                   const std::function<QVariant(QString* error)>& next)
{
    ds.setNumbering(field, next);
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
    QString error;
    if (ds.remove(&error))
        return true;
    if (!error.isEmpty())
        Dialogs::instance().error(parent, error);
    return false;
}

bool runEditorUntilStored(QDialog& editor, data::DataSet& ds,
                          const std::function<EditorVerdict()>& onAccepted,
                          const std::function<QHash<QString, QWidget*>()>& controlsByField)
{
    for (;;) {
        if (editor.exec() != QDialog::Accepted ||
            (onAccepted && onAccepted() == EditorVerdict::Discard)) {
            ds.cancel();
            return false;
        }
        QString error;
        if (ds.post(&error))
            return true;
        if (ds.lastFailure() == data::Failure::Conflict) {
            Dialogs::instance().message(editor.parentWidget(), error);
            QStringList clashes;
            if (!ds.rebaseEdit(&clashes, &error)) {
                if (!error.isEmpty())
                    Dialogs::instance().error(editor.parentWidget(), error);
                return false; // the row is gone: nothing left to store
            }
            if (controlsByField)
                markConflicts(controlsByField(), ds, clashes);
            continue;
        }
        // The entry stays in the editor so the user can correct it and try again.
        if (!error.isEmpty())
            Dialogs::instance().error(editor.parentWidget(), error);
    }
}

QString sideFromCaption(const QString& caption)
{
    if (caption == u"FOURNISSEUR" || caption == u"ACHAT" || caption == u"Paiement Fournisseur")
        return QStringLiteral("F");
    if (caption == u"CLIENT" || caption == u"VENTE" || caption == u"Paiement Client")
        return QStringLiteral("C");
    return {};
}

} // namespace orva
