/*
 * Finds the data sets under a window that hold unsaved input and settles them before the window
 * goes. resolve() first cancels edits without changes, then uses find() to collect the rest and
 * asks a single question for all of them. Its answer tells the caller whether it may go on.
 */
#include "PendingEdits.h"

#include "DataSet.h"
#include "Dialogs.h"

#include <QWidget>

#include <algorithm>

namespace orva::PendingEdits {

namespace {

bool hasChanges(const data::DataSet& ds)
{
    // An inserted row counts even when no field was filled in; an edited one needs a modified
    // field.
    if (ds.state() == data::DataSet::State::Insert)
        return true;
    if (ds.state() != data::DataSet::State::Edit)
        return false;
    const QStringList names = ds.fieldNames();
    return std::any_of(names.begin(), names.end(),
                       [&ds](const QString& f) { return ds.isModified(f); });
}

} // namespace

QList<data::DataSet*> find(const QObject* root)
{
    QList<data::DataSet*> pending;
    if (!root)
        return pending;
    for (data::DataSet* ds : root->findChildren<data::DataSet*>()) {
        if (hasChanges(*ds))
            pending << ds;
    }
    return pending;
}

QString question(const QString& where)
{
    const QString text = QStringLiteral("Des données saisies ne sont pas enregistrées.\n"
                                        "Voulez-vous les enregistrer ?");
    // A name of " VENTE " gives "VENTE : Des données saisies..."; a blank one leaves the bare
    // question.
    return where.trimmed().isEmpty() ? text : where.trimmed() + QStringLiteral(" : ") + text;
}

bool resolve(QWidget* parent, const QObject* root, const QString& where)
{
    if (!root)
        return true;
    // An edit that changed nothing holds nothing to lose.
    for (data::DataSet* ds : root->findChildren<data::DataSet*>()) {
        if (ds->isEditing() && !hasChanges(*ds))
            ds->cancel();
    }
    const QList<data::DataSet*> pending = find(root);
    if (pending.isEmpty())
        return true;
    const auto answer = Dialogs::instance().question(
        parent, question(where), {}, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
        QMessageBox::Yes);
    if (answer == QMessageBox::No) {
        for (data::DataSet* ds : pending)
            ds->cancel();
        return true;
    }
    if (answer != QMessageBox::Yes)
        return false;
    // Rows are stored one by one, with no undo. If the second of three is refused, the first stays
    // stored, the third is not tried, and a later call asks only about what is still pending.
    for (data::DataSet* ds : pending) {
        if (const auto stored = ds->post(); !stored) {
            // An empty message: a rule of the window abandoned the store and has said why.
            if (!stored.message().isEmpty())
                Dialogs::instance().error(parent, stored.message());
            return false;
        }
    }
    return true;
}

} // namespace orva::PendingEdits
