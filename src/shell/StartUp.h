#pragma once

#include "InstallLayout.h"
#include "Provisioning.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace orva {
class Dialogs;
class SingleInstance;
class TData1;
class TF_PRINCIPAL;

/// The program's start-up, step by step, on a program folder and an executable path, so
/// it runs as well against a temporary folder and a test server.
class StartUp {
public:
    /// The executable name the program must carry, compared exactly.
    static inline const QString kExecutableName = QStringLiteral("ORVA_INVOICE");

    StartUp(const QString& executablePath, Dialogs& dialogs);
    ~StartUp();

    /// The folder of ARCHIVE, Updates and PARTAGE, ending with a separator: the executable's
    /// own, or the data folder its paths file names once installed.
    QString programDir() const { return m_programDir; }
    const InstallLayout& layout() const { return m_layout; }

    /// First-run provisioning (replaceable in tests).
    Provisioning provisioning;
    /// The server through which the empty database is created (this workstation's own).
    QString localServer = QStringLiteral("127.0.0.1");
    /// Hooks the subsystems' windows into the main window (wireWindows by default).
    std::function<void(TF_PRINCIPAL&, TData1&)> wire;
    /// The folder share run once the configuration is read, on the server only (the main
    /// window's own by default).
    std::function<void()> shareFolder;
    /// How often the connection is checked once open, so that a lost server is told and
    /// reconnected to (TData1::watchConnection); 0 never.
    int connectionWatchMs = 3000;
    /// Installed and not configured yet: the first-start assistant, which sets this
    /// workstation up (true) or is abandoned (false: the program ends without a word).
    /// Null: the absence is told and the program ends.
    std::function<bool(const InstallLayout&)> assistant;
    /// The group of the firm's folders and the machine's settings.
    static inline const QString kGroup = QStringLiteral("orva-invoice");
    /// Whether this process has the group (root has everything).
    std::function<bool()> isMember;
    /// Asks, then adds this user to the group through the administrator's authentication.
    std::function<bool()> joinGroup;
    /// Starts the program again with the group just joined (true when started).
    std::function<bool()> restartInGroup;
    /// Step 11: creates the update window (none until that window exists).
    std::function<QWidget*(TF_PRINCIPAL&, TData1&)> createUpdateWindow;

    /// Step 1: "Renomé l'Application Par : ORVA_INVOICE" on any difference.
    bool checkExecutableName();
    /// Step 2: "Application déja lancer." when another instance of this user runs.
    bool takeInstanceLock();
    /// Step 8: creates the configuration file when missing and reads it into the data
    /// module; a blank server becomes "127.0.0.1", other values stay as written.
    static bool readConfiguration(TData1& data1, const QString& programDir,
                                  QString* error = nullptr);
    /// The same for a layout: installed, the file is the machine's (made by the set-up, as
    /// root) and its absence is told, never mended by the program.
    static bool readConfiguration(TData1& data1, const InstallLayout& layout, QString* error);
    /// Steps 1 to 11; false when the program must end (the message has been shown).
    bool start();
    /// start(), then the message loop with the main window maximised.
    int exec();

    TF_PRINCIPAL* mainWindow() const { return m_main.get(); }
    TData1* data1() const { return m_data1.get(); }
    SingleInstance* instanceLock() const { return m_lock.get(); }

private:
    bool fail(const QString& error);
    /// Installed: set up (the assistant) and a member of the firm's group, else the process
    /// ends here (restarted in the group where it can be).
    bool joinTheFirm();

    QString m_exePath;
    QString m_layoutError;
    InstallLayout m_layout;
    QString m_programDir;
    Dialogs& m_dialogs;
    std::unique_ptr<SingleInstance> m_lock;
    std::unique_ptr<TF_PRINCIPAL> m_main;
    std::unique_ptr<TData1> m_data1;
};

} // namespace orva
