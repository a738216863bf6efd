#pragma once

#include "ChildFence.h"
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orva {

/// The archive-name dialog: asks for the prefix of a named backup. Starts with "ARCHIVE"
/// selected, so typing replaces it; the text comes back unchanged. While the archive
/// password is the shipped one, a line says so.
class TF_Sauvgarder_Archive : public ChildFence<QDialog> {
    Q_OBJECT
public:
    explicit TF_Sauvgarder_Archive(QWidget* parent = nullptr);

    /// The typed prefix, as typed.
    QString prefix() const;

    QLineEdit* A1 = nullptr;
    /// One line, shown while the archive password is the one every installation ships.
    QLabel* Avertissement = nullptr;
    QPushButton* B_OK = nullptr;
    QPushButton* B_Annuler = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace orva
