#pragma once

#include "ChildFence.h"
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace orva {

/// The closing confirmation: "Oui" (Valider), "Non" (Fermer) and, when a backup routine is
/// given, "Archiver et Quiter " (SAVE1), which hides the window, runs the backup and
/// answers yes.
class TF_Confirmer : public ChildFence<QDialog> {
    Q_OBJECT
public:
    explicit TF_Confirmer(QWidget* parent = nullptr);

    /// The backup run by SAVE1; SAVE1 shows only when one is set. A backup that fails
    /// (returns false) answers no, so the program does not end without it.
    void setBackup(std::function<bool()> backup);

    QLabel* Message1 = nullptr;
    QPushButton* Valider = nullptr;
    QPushButton* Fermer = nullptr;
    QPushButton* SAVE1 = nullptr;

private:
    void SAVE1Click();
    std::function<bool()> m_backup;
};

} // namespace orva
