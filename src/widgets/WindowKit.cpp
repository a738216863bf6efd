/*
 * Makes the parts that dialogs and register windows have in common: window flags, button pairs,
 * icon buttons, search boxes and plain backgrounds. Widgets are created as children of the window
 * or parent passed in, so Qt deletes them along with it. For a dialog, addEditorButtons or
 * addOkCancelButtons fills an EditorButtons with plain pointers, and rightAligned or form then
 * places the pair in a layout.
 */
#include "WindowKit.h"

#include "Icons.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace orva {

// Call this before the window is shown: setWindowFlags replaces the flags and hides a visible
// window, and a change of modality has no effect until the next show.
void setUpDialogWindow(QWidget* w, const QString& objectName, const QString& title, bool modal)
{
    w->setObjectName(objectName);
    w->setWindowTitle(title);
    w->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint);
    if (modal)
        w->setWindowModality(Qt::ApplicationModal);
}

// The row has no parent yet; the caller adds it to a layout, which takes it over.
QHBoxLayout* EditorButtons::rightAligned() const
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QGridLayout* EditorButtons::form(QDialog* editor,
                                 const QList<QPair<QString, QWidget*>>& fields) const
{
    // Constructed on the editor, the grid becomes its layout, so the editor must not have one yet.
    auto* g = new QGridLayout(editor);
    int row = 0;
    for (const auto& f : fields) {
        g->addWidget(new QLabel(f.first, editor), row, 0);
        // The field spans columns 1 and 2, which the buttons then share. Three fields fill rows 0
        // to 2 and the buttons go in row 3.
        g->addWidget(f.second, row++, 1, 1, 2);
    }
    g->addWidget(ok, row, 1);
    g->addWidget(cancel, row, 2);
    return g;
}

EditorButtons addEditorButtons(QDialog* editor, const QString& okName, const QString& cancelName,
                               bool closeEditor)
{
    EditorButtons b;
    b.ok = new QPushButton(Icons::orva(Icons::Confirm), QStringLiteral("OK"), editor);
    b.ok->setObjectName(okName);
    b.cancel = new QPushButton(Icons::orva(Icons::Cancel), QStringLiteral("Annuler"), editor);
    b.cancel->setObjectName(cancelName);
    // A push button in a QDialog is auto-default unless told otherwise, and Enter would click it.
    for (QPushButton* p : {b.ok, b.cancel})
        p->setAutoDefault(false);
    if (closeEditor) {
        QObject::connect(b.ok, &QPushButton::clicked, editor, &QDialog::accept);
        QObject::connect(b.cancel, &QPushButton::clicked, editor, &QDialog::reject);
    }
    return b;
}

EditorButtons addOkCancelButtons(QDialog* dialog, const std::function<void()>& onOk)
{
    EditorButtons b;
    b.ok = new QPushButton(QStringLiteral("OK"), dialog);
    b.ok->setObjectName(QStringLiteral("B_OK"));
    b.cancel = new QPushButton(QStringLiteral("Annuler"), dialog);
    b.cancel->setObjectName(QStringLiteral("B_Annuler"));
    for (QPushButton* p : {b.ok, b.cancel})
        p->setAutoDefault(false);
    // An empty std::function tests false. A given onOk replaces accept(), so the dialog stays open
    // unless onOk closes it, and what it captures must live as long as the dialog.
    if (onOk)
        QObject::connect(b.ok, &QPushButton::clicked, dialog, onOk);
    else
        QObject::connect(b.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(b.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return b;
}

QToolButton* flatButton(QWidget* parent, const QString& objectName, int orvaIcon,
                        const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setIcon(Icons::orva(orvaIcon));
    b->setIconSize(QSize(Icons::kOrvaSize, Icons::kOrvaSize));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    return b;
}

// The table completes each object name: UTILISATEUR gives B_Ajoutter_UTILISATEUR. The row receives
// them in the order add, modify, remove.
RegisterButtons addRegisterButtons(QWidget* parent, QHBoxLayout* row, const QString& table)
{
    const RegisterButtons b{flatButton(parent, QStringLiteral("B_Ajoutter_") + table, Icons::Add,
                                       QStringLiteral("Ajouter")),
                            flatButton(parent, QStringLiteral("B_Modifier_") + table, Icons::Modify,
                                       QStringLiteral("Modifier")),
                            flatButton(parent, QStringLiteral("B_Suppriner_") + table,
                                       Icons::Delete, QStringLiteral("Supprimé"))};
    for (QToolButton* t : {b.add, b.modify, b.remove})
        row->addWidget(t);
    return b;
}

QLineEdit* searchBox(QWidget* parent, const QString& objectName)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(objectName);
    Icons::addMagnifier(e);
    e->setToolTip(QStringLiteral("Recherche"));
    e->setPlaceholderText(QStringLiteral(" Recherche"));
    return e;
}

void fillBackground(QWidget* w, const QColor& color)
{
    // Without auto-fill a plain child widget does not paint its Window colour. The palette is
    // copied and changed in that one role, so the others stay.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
}

} // namespace orva
