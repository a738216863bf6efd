#pragma once

#include "ChildFence.h"
#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace orva {
class TData1;

/// The login window. The user list works on Data1's users result set directly: choosing a
/// name makes that user's row current. Enter in the list or the password field, or a
/// click on Login, checks the password; a match answers accepted, otherwise the password
/// field is emptied. "Fermer" answers cancelled.
class TF_User : public ChildFence<QDialog> {
    Q_OBJECT
public:
    TF_User(TData1& data1, const QString& executablePath, QWidget* parent = nullptr);

    QLabel* Nom_Application = nullptr;
    QLabel* Version_Application = nullptr;
    QComboBox* CH = nullptr;
    QLineEdit* PASS = nullptr;
    QToolButton* B_PASS = nullptr;
    QToolButton* Login = nullptr;
    QPushButton* Anuller = nullptr;
    QLabel* OLD_user = nullptr;
    QGroupBox* cxGroupBox1 = nullptr;

    /// The login command.
    void LoginClick();

    /// "ORVA INVOICE" from ".../ORVA_INVOICE": the file name without its last four
    /// characters, underscores as blanks, in capitals.
    static QString applicationName(const QString& executablePath);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeLeftPanel();
    void makeLoginPart();
    void connectSignals();
    void fillUsers();
    void CHChange(const QString& name);

    TData1& m_data1;
    QString m_exePath;
    bool m_filling = false;
};

} // namespace orva
