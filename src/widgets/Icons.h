#pragma once

#include <QIcon>
#include <QString>

class QLineEdit;

namespace orva::Icons {

/// Fixed indices of the shared button image list (33 x 33).
enum Orva {
    Add = 0,     ///< "Ajouter"
    Modify = 1,  ///< "Modifier"
    Delete = 2,  ///< "Supprimé"
    Confirm = 3, ///< "OK"
    Export = 4,  ///< "Transfert vers Excel"
    Cancel = 5,  ///< "Annuler"
    Print = 26,  ///< "Imprimer"
};

/// Image list sizes, in pixels.
constexpr int kOrvaSize = 33;
constexpr int kOrva43Size = 43;
constexpr int kSmallSize = 25;

/// Picture of the shared image list at an index (an empty icon for an unknown index).
QIcon orva(int index);

/// A named picture of the program (ribbon commands, search magnifier, ...): the
/// program's own resource ":/icons/<name>.svg" when present, else the desktop theme's
/// icon of that name, else a standard picture.
QIcon named(const QString& name);

/// Puts the search magnifier inside a search box, in front of the text.
void addMagnifier(QLineEdit* searchBox);

} // namespace orva::Icons
