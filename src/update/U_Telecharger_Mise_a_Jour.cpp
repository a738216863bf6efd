/*
 * Shows the versions found in each place, checks them again in the background and, when a newer
 * one applies, installs it and restarts the program. The check made at start-up goes straight on
 * to the job, while a background check only fills the fields and raises an alert, whose button
 * leads to the same job after a question. The job runs on the user-interface thread and processes
 * events from its progress callback, so one process-wide flag keeps out a second job and holds the
 * window open until it ends.
 */
#include "U_Telecharger_Mise_a_Jour.h"

#include "AlertWindow.h"
#include "Dialogs.h"
#include "LongJob.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWaitCondition>

#include <cstdlib>

namespace orva {

namespace update {

/// Checks the versions every period off the user-interface thread and hands each result
/// to the window.
class UpdateChecker : public QThread {
public:
    UpdateChecker(const UpdateConfig& config, int periodMs,
                  std::function<void(const VersionSet&)> deliver)
        : m_config(config), m_periodMs(periodMs), m_deliver(std::move(deliver))
    {
    }

    // Returns only once run() has left its loop, so a check in progress is waited for, not cut
    // short. The inner scope frees the mutex before wait(); joining while holding it would
    // deadlock with the relock in run().
    void stop()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_stop = true;
        }
        m_wake.wakeAll();
        wait();
    }

protected:
    void run() override
    {
        QMutexLocker lock(&m_mutex);
        while (!m_stop) {
            // The check and the delivery run unlocked, so that stop() can set its flag during a
            // slow check.
            lock.unlock();
            m_deliver(CheckUpdateVersions(m_config));
            lock.relock();
            // A stop() that came during the check woke nobody, so the flag is tested again under
            // the lock before sleeping. The period counts from the end of a check: with 60000 ms
            // and a check of 3000 ms, checks start 63 seconds apart.
            if (!m_stop)
                m_wake.wait(&m_mutex, QDeadlineTimer(m_periodMs));
        }
    }

private:
    const UpdateConfig m_config;
    const int m_periodMs;
    const std::function<void(const VersionSet&)> m_deliver;
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stop = false;
};

} // namespace update

using namespace update;

namespace {

// Shared by all instances of the window. Set by runJob and cleared by SoftwareUpdaterTerminate;
// after a successful restart it stays set until the process ends.
bool s_updating = false;

QLineEdit* versionField(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignCenter);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

} // namespace

TF_Telecharger_Mise_a_Jour::TF_Telecharger_Mise_a_Jour(const UpdateConfig& config, QWidget* parent)
    : ChildFence(parent), m_config(config)
{
    setObjectName(QStringLiteral("F_Telecharger_Mise_a_Jour"));
    setWindowTitle(QStringLiteral("Télécharger Mise a Jour"));
    TextEdit_Software = new QLineEdit(QStringLiteral("OrvaSoft.exe"), this);
    TextEdit_Software->setObjectName(QStringLiteral("TextEdit_Software"));
    TextEdit_Software->setReadOnly(true);
    TextEdit_Software->setEnabled(false);
    Version_Produit_Application = versionField("Version_Produit_Application", this);
    Version_Produit_Updates = versionField("Version_Produit_Updates", this);
    Version_Produit_Server = versionField("Version_Produit_Server", this);
    Version_Produit_Site = versionField("Version_Produit_Site", this);
    Version_Produit_Site_Date = versionField("Version_Produit_Site_Date", this);
    Version_Produit_Apply = versionField("Version_Produit_Apply", this);
    mProgressBar = new QProgressBar(this);
    mProgressBar->setObjectName(QStringLiteral("mProgressBar"));
    mProgressBar->setRange(0, 1000);
    mProgressBar->setValue(0);
    mProgressBar->setTextVisible(false);
    Etat_Verification = new QLabel(this);
    Etat_Verification->setObjectName(QStringLiteral("Etat_Verification"));
    Etat_Verification->setWordWrap(true);
    Etat_Verification->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Etat_Mise_a_Jour = new QLabel(this);
    Etat_Mise_a_Jour->setObjectName(QStringLiteral("Etat_Mise_a_Jour"));
    Etat_Mise_a_Jour->setWordWrap(true);
    Etat_Mise_a_Jour->setStyleSheet(QStringLiteral("color: #b00000;"));
    Etat_Mise_a_Jour->hide();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Logiciel :"), TextEdit_Software);
    form->addRow(QStringLiteral("Version Application :"), Version_Produit_Application);
    form->addRow(QStringLiteral("Version Updates :"), Version_Produit_Updates);
    form->addRow(QStringLiteral("Version Server :"), Version_Produit_Server);
    form->addRow(QStringLiteral("Version Site :"), Version_Produit_Site);
    form->addRow(QStringLiteral("Version Site Date :"), Version_Produit_Site_Date);
    form->addRow(QStringLiteral("Version Applicable :") + QString(15, u' '), Version_Produit_Apply);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Etat_Verification);
    layout->addWidget(Etat_Mise_a_Jour);
    layout->addStretch(1);
    layout->addWidget(mProgressBar);
    setFixedSize(520, 440);
    // Needs the fixed size set just above. On an available area of 1920 x 1040 at the origin, the
    // centre (959, 519) minus the window's own (259, 219) puts the corner at (700, 300).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The site date is left out because it is no version and cannot be compared with the
    // applicable one.
    for (QLineEdit* f : {Version_Produit_Application, Version_Produit_Updates,
                         Version_Produit_Server, Version_Produit_Site, Version_Produit_Apply})
        connect(f, &QLineEdit::textChanged, this,
                [this, f] { Version_Produit_PropertiesEditValueChanged(f); });
    connect(Version_Produit_Application, &QLineEdit::textChanged, this,
            &TF_Telecharger_Mise_a_Jour::Version_Produit_ApplicationPropertiesChange);

    Alert_Mise_A_Jours = new AlertWindow(this);
    Alert_Mise_A_Jours->setObjectName(QStringLiteral("Alert_Mise_A_Jours"));
    connect(Alert_Mise_A_Jours, &AlertWindow::buttonClicked, this,
            &TF_Telecharger_Mise_a_Jour::Alert_Mise_A_JoursButtonClick);
    restart = [this] { restartNow(); };
}

TF_Telecharger_Mise_a_Jour::~TF_Telecharger_Mise_a_Jour()
{
    // Unset when FormCreate never ran or returned after a swap. The thread must be joined before
    // the delete, since Qt aborts the program when a running QThread is destroyed.
    if (m_checker) {
        m_checker->stop();
        delete m_checker;
    }
}

bool TF_Telecharger_Mise_a_Jour::updating()
{
    return s_updating;
}

// Meant to be called once per window, as a second call would overwrite m_checker. If an update
// applies, SoftwareUpdaterStart blocks here until its window closes, and the checker starts only
// afterwards, making its first check at once.
void TF_Telecharger_Mise_a_Jour::FormCreate()
{
    UpdateHttp::loadNetworkInformation();
    SoftwareUpdaterStart();
    // A new version is in place and only waits for a restart: checking again would tidy
    // away the previous one (T.bak) under a process that still runs it.
    if (m_swapped)
        return;
    QPointer<TF_Telecharger_Mise_a_Jour> self(this);
    // Called on the checker thread. The queued call carries a copy of the result to the window's
    // thread, the only one allowed to touch widgets.
    m_checker = new UpdateChecker(m_config, checkPeriodMs, [self](const VersionSet& v) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, v] {
                if (self)
                    self->checkerResult(v);
            },
            Qt::QueuedConnection);
    });
    m_checker->start();
}

void TF_Telecharger_Mise_a_Jour::checkerResult(const VersionSet& v)
{
    showVersions(v);
    repaint();
    // While a job runs the fields are still refreshed, but no alert is raised. Otherwise the alert
    // comes back at each check for as long as an update applies.
    if (v.shouldUpdate() && !s_updating) {
        Alert_Mise_A_Jours->showAlert(
            publisherName, QStringLiteral("Il existe Un Mise a Jour Version : ") + v.Apply_Version);
    }
    emit checked();
}

void TF_Telecharger_Mise_a_Jour::showVersions(const VersionSet& v)
{
    TextEdit_Software->setText(v.AppName);
    // The applicable version first, so that every field's colour compares with this check's.
    Version_Produit_Apply->setText(v.Apply_Version);
    Version_Produit_Application->setText(v.Application_Version);
    Version_Produit_Updates->setText(v.Updates_Version);
    Version_Produit_Server->setText(v.Server_Version);
    Version_Produit_Site->setText(v.Site_Version);
    Version_Produit_Site_Date->setText(v.Site_Date);
    Etat_Verification->setText(v.explanation());
    // setText emits textChanged only for a different text. If the applicable version goes from 5.1
    // to 5.2 while the Updates field stays at 5.1, only this pass turns that field from green to
    // red.
    for (QLineEdit* f : {Version_Produit_Application, Version_Produit_Updates,
                         Version_Produit_Server, Version_Produit_Site})
        Version_Produit_PropertiesEditValueChanged(f);
}

// Red means the applicable version is newer than the field's, green that it is not. Without an
// applicable version, the Application field turns black whichever field was passed, and the others
// keep their colour.
void TF_Telecharger_Mise_a_Jour::Version_Produit_PropertiesEditValueChanged(QLineEdit* field)
{
    const QString apply = Version_Produit_Apply->text();
    QLineEdit* target = apply.isEmpty() ? Version_Produit_Application : field;
    const QColor colour = apply.isEmpty()                 ? QColor(Qt::black)
                          : isNewer(apply, field->text()) ? QColor(Qt::red)
                                                          : QColor(0, 128, 0);
    QPalette p = target->palette();
    p.setColor(QPalette::Text, colour);
    target->setPalette(p);
}

void TF_Telecharger_Mise_a_Jour::Version_Produit_ApplicationPropertiesChange()
{
    // Runs only when the version text changes, so a label attached later keeps its own text until
    // the next change.
    if (mainVersionLabel)
        mainVersionLabel->setText(QStringLiteral("  ") + Version_Produit_Application->text() +
                                  QStringLiteral("  "));
}

void TF_Telecharger_Mise_a_Jour::Alert_Mise_A_JoursButtonClick(int button)
{
    // Not under a backup or an archive switch: the restart would end it halfway.
    if (button != 0 || s_updating || LongJob::refuse(this))
        return;
    if (Dialogs::instance().question(
            this, QStringLiteral("Voulez-vous mettre à jour et redémarrer le logiciel ?"), {},
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
        SoftwareUpdaterStart(true);
}

void TF_Telecharger_Mise_a_Jour::SoftwareUpdaterStart(bool askedByUser)
{
    if (s_updating)
        return;
    // Read afresh on the calling thread, which waits for it: the alert that led here may be old,
    // and nothing happens if no update applies any more.
    const VersionSet v = CheckUpdateVersions(m_config);
    if (!v.shouldUpdate())
        return;
    if (isVisible()) {
        runJob(v, askedByUser);
        return;
    }
    // exec() blocks, so the job is queued first and starts once the dialog's event loop runs.
    // exec() returns when the window closes: by itself if the job ends without a reason to show,
    // by the user after a failure.
    QTimer::singleShot(0, this, [this, v, askedByUser] { runJob(v, askedByUser); });
    exec();
}

void TF_Telecharger_Mise_a_Jour::runJob(const VersionSet& v, bool askedByUser)
{
    const LongJob job(QStringLiteral("Mise à jour"));
    s_updating = true;
    Etat_Mise_a_Jour->hide();
    showVersions(v);
    repaint();
    UpdateProgress progress;
    // The callback refers to `progress` itself, so both must live until ApplyUpdate returns.
    progress.changed = [this, &progress] {
        const double ratio =
            progress.maximum > 0 ? double(progress.value) / double(progress.maximum) : 0.0;
        // Scaled to the bar's range of 0 to 1000, as byte counts may not fit its int: 3 MB of 12
        // MB gives 250. An unknown maximum gives 0, and an overshoot stops at 1000.
        mProgressBar->setValue(int(qBound(0.0, ratio, 1.0) * 1000));
        // Clicks, timers and queued check results can run inside the job from here; s_updating
        // must already be set by then.
        QApplication::processEvents();
    };
    mProgressBar->setValue(0);
    UpdateApplier applier(m_config, progress);
    // Rows being typed would be lost by the restart, those typed during the download too
    // (the window is not modal when the ribbon opened it): their windows settle them now.
    if (askedByUser && resolvePendingEdits)
        applier.beforeSwap = [this] { return resolvePendingEdits(); };
    switch (applier.ApplyUpdate(v)) {
    case UpdateApplier::Result::Swapped:
        // Set before the restart, so that FormCreate sees it when restartNow comes back without
        // ending the process.
        m_swapped = true;
        restart();
        // Only reached when the restart did not end this process.
        SoftwareUpdaterTerminate(Etat_Mise_a_Jour->text());
        return;
    case UpdateApplier::Result::Failed:
        SoftwareUpdaterTerminate(applier.message());
        return;
    case UpdateApplier::Result::NothingToApply:
        SoftwareUpdaterTerminate();
        return;
    }
}

void TF_Telecharger_Mise_a_Jour::SoftwareUpdaterTerminate(const QString& reason)
{
    // Cleared before close(), which closeEvent and reject would otherwise refuse. With a reason,
    // the window stays open to show it.
    s_updating = false;
    if (reason.isEmpty()) {
        close();
        return;
    }
    Etat_Mise_a_Jour->setText(reason);
    Etat_Mise_a_Jour->show();
}

void TF_Telecharger_Mise_a_Jour::restartNow()
{
    // Let go before the new process starts, because the two overlap for a moment and the new one
    // would find the lock still held.
    if (releaseInstanceLock)
        releaseInstanceLock();
    if (!startDetached(m_config.exePath)) {
        // The label also carries the reason back: runJob reads this text and passes it to
        // SoftwareUpdaterTerminate, which shows it.
        Etat_Mise_a_Jour->setText(QStringLiteral("La nouvelle version est installée ; "
                                                 "redémarrez le logiciel."));
        return;
    }
    // At once, like a process that is replaced: no exit question, no shutdown step.
    std::_Exit(0);
}

void TF_Telecharger_Mise_a_Jour::closeEvent(QCloseEvent* e)
{
    if (s_updating) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Escape reaches a dialog through reject() without a close event, so closeEvent alone would not
// hold the window open during a job.
void TF_Telecharger_Mise_a_Jour::reject()
{
    if (!s_updating)
        QDialog::reject();
}

} // namespace orva
