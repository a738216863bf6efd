#pragma once

#include "ChildFence.h"
#include "SoftwareUpdate.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;

namespace orva {
class AlertWindow;

namespace update {
class UpdateChecker;
}

/// The update window: the versions of the four places, the notification of a newer
/// version, and the update job (stage, verify, swap, restart). Created once after the
/// connection opens and kept (hidden when closed) until the program ends.
class TF_Telecharger_Mise_a_Jour : public ChildFence<QDialog> {
    Q_OBJECT
public:
    explicit TF_Telecharger_Mise_a_Jour(const update::UpdateConfig& config,
                                        QWidget* parent = nullptr);
    ~TF_Telecharger_Mise_a_Jour() override;

    /// Period of the background check, in milliseconds.
    int checkPeriodMs = 600000;
    /// Caption of the notification.
    QString publisherName = QStringLiteral("ORVA INVOICE");
    /// The main window's version label, kept in step with the running version.
    QLabel* mainVersionLabel = nullptr;
    /// Asked right before the swap of an update that the user chose (not at start-up), once
    /// the copy is downloaded and verified: rows being edited in open windows are stored or
    /// dropped there; false holds the swap and puts the update off.
    std::function<bool()> resolvePendingEdits;
    /// Releases the single-instance lock before the new executable starts.
    std::function<void()> releaseInstanceLock;
    /// Starts the new executable and ends this process at once with 0 (replaced in tests).
    std::function<void()> restart;

    /// The start-up update, then the background check.
    void FormCreate();
    /// Checks the versions and, when an update applies, runs the job with this window
    /// shown (modally unless it is already on screen).
    void SoftwareUpdaterStart(bool askedByUser = false);
    /// Ends a job that replaced nothing; the window stays up when it has a reason to show.
    void SoftwareUpdaterTerminate(const QString& reason = {});
    /// The process-wide updating flag.
    static bool updating();

    QLineEdit* TextEdit_Software = nullptr;
    QLineEdit* Version_Produit_Application = nullptr;
    QLineEdit* Version_Produit_Updates = nullptr;
    QLineEdit* Version_Produit_Server = nullptr;
    QLineEdit* Version_Produit_Site = nullptr;
    QLineEdit* Version_Produit_Site_Date = nullptr;
    QLineEdit* Version_Produit_Apply = nullptr;
    QProgressBar* mProgressBar = nullptr;
    /// What the last check looked at, and why it offers nothing (or what it offers).
    QLabel* Etat_Verification = nullptr;
    /// Why the last job replaced nothing.
    QLabel* Etat_Mise_a_Jour = nullptr;
    AlertWindow* Alert_Mise_A_Jours = nullptr;

signals:
    /// The results of a background check are on screen.
    void checked();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void showVersions(const update::VersionSet& v);
    void checkerResult(const update::VersionSet& v);
    void runJob(const update::VersionSet& v, bool askedByUser);
    void Version_Produit_PropertiesEditValueChanged(QLineEdit* field);
    void Version_Produit_ApplicationPropertiesChange();
    void Alert_Mise_A_JoursButtonClick(int button);
    void restartNow();

    update::UpdateConfig m_config;
    update::UpdateChecker* m_checker = nullptr;
    bool m_swapped = false; ///< this process runs the version that was replaced
};

} // namespace orva
