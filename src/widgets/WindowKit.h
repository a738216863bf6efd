#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class QDialog;
class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace orva {

/// Makes `w` a fixed-size dialog window with a title bar and a close box only, named
/// `objectName` and titled `title`; modal when asked.
void setUpDialogWindow(QWidget* w, const QString& objectName, const QString& title, bool modal);

/// The "OK" / "Annuler" pair at the foot of an editor.
struct EditorButtons {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    /// A row with both buttons pushed to the right (for the editor's layout).
    QHBoxLayout* rightAligned() const;
    /// Lays the editor out as a form: a label and its field a line, the buttons under the
    /// fields.
    QGridLayout* form(QDialog* editor, const QList<QPair<QString, QWidget*>>& fields) const;
};

/// Makes the editor's "OK" and "Annuler" buttons under the names the windows give them,
/// never auto-default (Enter moves between fields). With `closeEditor`, OK accepts and
/// Annuler rejects the editor (an override of accept() runs); else the caller wires them.
EditorButtons addEditorButtons(QDialog* editor, const QString& okName, const QString& cancelName,
                               bool closeEditor = true);

/// The plain "OK" / "Annuler" pair of a small dialog (no icons), named B_OK and B_Annuler,
/// never auto-default. Annuler rejects; OK accepts, or runs `onOk` instead when given.
EditorButtons addOkCancelButtons(QDialog* dialog, const std::function<void()>& onOk = {});

/// A flat icon button of a register's or window's heading, with its hint as tool tip and
/// accessible name.
QToolButton* flatButton(QWidget* parent, const QString& objectName, int orvaIcon,
                        const QString& hint);

/// The "Ajouter", "Modifier" and "Supprimé" buttons of a register, named after its table
/// (B_Ajoutter_<table>, B_Modifier_<table>, B_Suppriner_<table>), added to `row`.
struct RegisterButtons {
    QToolButton* add = nullptr;
    QToolButton* modify = nullptr;
    QToolButton* remove = nullptr;
    /// Hands the three buttons to the window's members.
    void assignTo(QToolButton*& a, QToolButton*& m, QToolButton*& r) const
    {
        a = add;
        m = modify;
        r = remove;
    }
};
RegisterButtons addRegisterButtons(QWidget* parent, QHBoxLayout* row, const QString& table);

/// The search box of a register: magnifier, hint "Recherche", placeholder " Recherche".
QLineEdit* searchBox(QWidget* parent, const QString& objectName);

/// Gives `w` a plain background of `color`.
void fillBackground(QWidget* w, const QColor& color);

} // namespace orva
