#pragma once

#include "ChildFence.h"
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orva {

struct ParametresEntry;

/// The settings window of "Parametres": the server address, the share's account, the
/// archive password (typed twice), the update site and the publisher's key. Passwords are
/// never shown back: their fields start empty and an empty field keeps the stored one.
class TF_Parametres : public ChildFence<QDialog> {
    Q_OBJECT
public:
    /// `programDir` holds the configuration file whose server address is edited.
    explicit TF_Parametres(const QString& programDir, QWidget* parent = nullptr);

    QLineEdit* IP = nullptr;
    QLineEdit* ShareUser = nullptr;
    QLineEdit* SharePassword = nullptr;
    QLineEdit* ArchivePassword = nullptr;
    QLineEdit* ArchivePassword2 = nullptr;
    QLineEdit* UpdateSite = nullptr;
    QLineEdit* UpdatePublisherKey = nullptr;
    QLabel* Avertissement = nullptr;
    QPushButton* B_OK = nullptr;
    QPushButton* B_Annuler = nullptr;

private:
    void B_OKClick();
    void storeThroughAdministrator(const ParametresEntry& e);

    QString m_programDir;
};

} // namespace orva
