#include "StartUp.h"

#include "AppSettings.h"
#include "AppWiring.h"
#include "ArchiveEngine.h"
#include "Connection.h"
#include "Dialogs.h"
#include "LoadingSplash.h"
#include "ServerConfig.h"
#include "ServerShare.h"
#include "SingleInstance.h"
#include "StartupLog.h"
#include "TerminationSignals.h"
#include "ToolRunner.h"
#include "U_Assistant.h"
#include "U_Data1.h"
#include "U_PRINCIPAL.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <grp.h>
#include <unistd.h>
#include <vector>

namespace orva {

namespace {

bool isMemberOf(const QString& name)
{
    if (geteuid() == 0)
        return true;
    const group* g = getgrnam(name.toLocal8Bit().constData());
    if (!g)
        return false;
    if (getegid() == g->gr_gid)
        return true;
    const int n = getgroups(0, nullptr);
    std::vector<gid_t> groups(std::size_t(std::max(n, 0)));
    if (n > 0 && getgroups(n, groups.data()) == n)
        return std::find(groups.begin(), groups.end(), g->gr_gid) != groups.end();
    return false;
}

} // namespace

StartUp::StartUp(const QString& executablePath, Dialogs& dialogs)
    : wire(wireWindows), assistant([](const InstallLayout& layout) {
          SetupAssistant rules(layout);
          TF_Assistant w(rules);
          return w.exec() == QDialog::Accepted;
      }),
      isMember([] { return isMemberOf(kGroup); }), joinGroup([this] {
          if (m_dialogs.question(nullptr,
                                 QStringLiteral("Votre compte n'a pas encore accès aux données de "
                                                "la société (groupe %1). L'ajouter maintenant ? "
                                                "Le mot de passe d'un administrateur sera demandé.")
                                     .arg(kGroup),
                                 {}, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) != QMessageBox::Yes)
              return false;
          const ToolResult r = ToolRunner::instance().run(
              {QStringLiteral("pkexec"),
               {m_layout.programDir + QStringLiteral("orva-setup"), QStringLiteral("join")},
               {}});
          if (r.succeeded())
              return true;
          m_dialogs.error(nullptr, r.started
                                       ? SetupAssistant::setupFailure(r.exitCode, r.lastLines(4))
                                       : r.startError);
          return false;
      }),
      restartInGroup([this] {
          // sg runs its command through a shell: the path goes quoted, and only a plain one.
          if (m_exePath.contains(u'\'') || m_exePath.contains(u'\n'))
              return false;
          return QProcess::startDetached(QStringLiteral("sg"),
                                         {kGroup, QStringLiteral("-c"), u'\'' + m_exePath + u'\''});
      }),
      m_exePath(executablePath),
      m_layout(InstallLayout::forExecutable(executablePath, &m_layoutError)),
      m_programDir(m_layout.dataDir), m_dialogs(dialogs)
{
}

StartUp::~StartUp()
{
    // Registers go first (they work on Data1's sets), then the window and whatever it still
    // owns (its destructor calls Data1), then Data1.
    if (m_main)
        m_main->closeRegisterTabs();
    if (m_data1)
        m_data1->setStatusView(nullptr);
    m_main.reset();
    m_data1.reset();
}

bool StartUp::checkExecutableName()
{
    if (QFileInfo(m_exePath).fileName() == kExecutableName)
        return true;
    m_dialogs.message(nullptr, QStringLiteral("Renomé l'Application Par : ") + kExecutableName);
    return false;
}

bool StartUp::takeInstanceLock()
{
    m_lock = std::make_unique<SingleInstance>(kExecutableName);
    if (m_lock->tryLock())
        return true;
    // No folder can be trusted with the lock: say which, and stop rather than guess.
    if (!m_lock->problem().isEmpty()) {
        m_dialogs.message(nullptr, m_lock->problem());
        m_lock.reset();
        return false;
    }
    // A lock that cannot be made for another reason does not stop start-up.
    if (QFileInfo::exists(m_lock->path())) {
        m_dialogs.message(nullptr, QStringLiteral("Application déja lancer."));
        m_lock.reset();
        return false;
    }
    return true;
}

bool StartUp::fail(const QString& error)
{
    m_dialogs.error(nullptr, error);
    return false;
}

bool StartUp::readConfiguration(TData1& data1, const QString& programDir, QString* error)
{
    InstallLayout layout;
    layout.programDir = layout.dataDir = layout.machineDir = programDir;
    return readConfiguration(data1, layout, error);
}

bool StartUp::readConfiguration(TData1& data1, const InstallLayout& layout, QString* error)
{
    const QString ini = layout.machineDir + ServerConfig::kFileName;
    if (layout.installed) {
        if (!QFileInfo::exists(ini)) {
            if (error)
                *error = QStringLiteral(
                             "Ce poste n'est pas encore configuré (%1 est absent). "
                             "L'administrateur lance sur le serveur : sudo %2orva-setup server ; "
                             "sur un poste client : sudo %2orva-setup client <adresse du serveur>.")
                             .arg(ini, layout.programDir);
            return false;
        }
    } else if (!ServerConfig::ensure(layout.machineDir, error)) {
        return false;
    }
    data1.SERVEUR_ORVA_FB =
        ServerConfig::read(ini, QStringLiteral("SERVEUR_ORVA_FB"), QStringLiteral("IP"));
    data1.BASE_ORVA_FB =
        ServerConfig::read(ini, QStringLiteral("SERVEUR_ORVA_FB"), QStringLiteral("BASE"));
    if (data1.SERVEUR_ORVA_FB.trimmed().isEmpty())
        data1.SERVEUR_ORVA_FB = QStringLiteral("127.0.0.1");
    return true;
}

bool StartUp::joinTheFirm()
{
    const bool configured = QFileInfo::exists(m_layout.machineDir + ServerConfig::kFileName);
    if (!configured && assistant && !assistant(m_layout))
        return false;
    if (isMember())
        return true;
    // The firm's folders and the machine's settings are the group's.
    if (configured && !(joinGroup && joinGroup()))
        return false;
    // The set-up made this user a member; the group counts for a process started from now.
    if (!restartInGroup || !restartInGroup()) {
        m_dialogs.message(nullptr, QStringLiteral("Le poste est configuré. Fermez puis rouvrez "
                                                  "votre session pour utiliser le programme."));
    }
    return false;
}

bool StartUp::start()
{
    if (!checkExecutableName() || !takeInstanceLock())
        return false;
    if (!m_layoutError.isEmpty())
        return fail(m_layoutError);
    if (m_layout.installed && !joinTheFirm())
        return false;
    // Installed, what the machine says (server, database account, update key) is root's.
    AppSettings::setMachineFile(m_layout.machineSettingsFile());
    QString error;
    if (m_layout.installed && QFileInfo::exists(m_layout.machineSettingsFile())) {
        // A clerk's file from before may still hold the server's passwords: they go. A file
        // that cannot be read is told by the first step that needs it.
        const AppSettings own = AppSettings::load(&error);
        if (error.isEmpty())
            (void)own.save();
        error.clear();
    }
    // The configuration file holds the folder on one line: a line break in it would be
    // written raw and the program could not read its own file back.
    if (m_programDir.contains(u'\n') || m_programDir.contains(u'\r'))
        return fail(QStringLiteral("Le dossier du programme « %1 » contient un saut de ligne. "
                                   "Placez le programme dans un dossier sans saut de ligne.")
                        .arg(m_programDir));
    // 3, 4: provisioning, the archive folder and what the program carries.
    if (!provisioning.firstRun(&error))
        return fail(error);
    if (!Provisioning::prepareArchiveFolder(m_programDir, &error))
        return fail(error);
    // 5: the main window.
    m_main = std::make_unique<TF_PRINCIPAL>(m_exePath);
    startupMark("main window built");
    if (shareFolder)
        m_main->shareFolder = shareFolder;
    // 7: the data module, after the main window.
    m_data1 = std::make_unique<TData1>();
    m_data1->DIR_ORVA_FB = m_programDir;
    m_data1->databaseDir = m_layout.databaseDir();
    m_data1->localServer = localServer;
    m_data1->setStatusView(m_main.get());
    TF_PRINCIPAL* main = m_main.get();
    m_data1->setFeedback({[](const QString& text) { ShowLoading(!text.isEmpty(), text); },
                          [main](const QString& text) { Dialogs::instance().message(main, text); },
                          &ShowLoadingStep});
    m_main->setData1(m_data1.get());
    if (wire)
        wire(*m_main, *m_data1);
    // 8: the configuration file.
    if (!readConfiguration(*m_data1, m_layout, &error))
        return fail(error);
    // 6: the folder share, on the server alone: a client workstation shares nothing.
    if (ServerShare::isServerItself(m_data1->SERVEUR_ORVA_FB))
        m_main->Partager_Dossier->click();
    // 9: the empty database.
    if (!m_data1->Restore_base_VIDE(&error))
        return fail(error);
    // 10: the connection.
    if (!m_data1->connectTo(m_data1->SERVEUR_ORVA_FB, m_data1->BASE_ORVA_FB, &error))
        return fail(error);
    startupMark("connected");
    // A program that ended in archive view left the plain copy it was on.
    ArchiveEngine::removeLeftoverSideFiles(*m_data1);
    m_data1->watchConnection(connectionWatchMs);
    // 11: the update window.
    if (createUpdateWindow)
        m_main->setUpdateWindow(createUpdateWindow(*m_main, *m_data1));
    return true;
}

int StartUp::exec()
{
    if (!start())
        return 1;
    TF_PRINCIPAL* w = m_main.get();
    QTimer::singleShot(0, w, [w] { w->showMaximized(); });
    // Closing the main window ends the loop, whatever other window is open.
    QObject::connect(w, &TF_PRINCIPAL::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    // After the connection: the client library has set its own handlers by now.
    QObject::connect(TerminationSignals::install(w), &TerminationSignals::requested, w,
                     &TF_PRINCIPAL::closeOnRequest);
    return QApplication::exec();
}

} // namespace orva
