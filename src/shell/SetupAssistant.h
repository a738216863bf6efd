#pragma once

#include "InstallLayout.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace orva {

struct ToolCommand;

/// What the first-start assistant of an installed workstation needs: this machine's role
/// and, for a client, how to reach the server.
struct AssistantEntry {
    bool server = true;      ///< "Ce poste est le serveur"
    QString address;         ///< the server's address, optionally "/port" (client)
    QString accountPassword; ///< password of the program's database account (client)
    QString shareUser;       ///< account of the server's share (client; empty: none)
    QString sharePassword;
    /// The server's proven backup every evening at 21:30 (the systemd timer); the
    /// administrator changes it later with orva-setup backups.
    bool nightlyBackups = false;
};

/// One check the assistant made, and what it found.
struct AssistantCheck {
    QString what;    ///< what was checked, in the clerk's words
    QString failure; ///< empty when it passed, else why, and what to do
    bool blocking = true;
    bool passed() const { return failure.isEmpty(); }
};

/// The checks that need no administrator and the set-up that does. Every reach to the
/// network is a replaceable function, so the assistant is tested without one.
class SetupAssistant {
public:
    static inline const QString kAccount = QStringLiteral("ORVA");
    static inline const int kDatabasePort = 3050;
    static inline const int kEventPort = 3051;

    explicit SetupAssistant(InstallLayout layout);

    /// Empty when the entry can be checked, else what to correct.
    static QString checkEntry(const AssistantEntry& entry);

    /// A TCP connection to host:port within the time-out; empty or the system's reason.
    std::function<QString(const QString& host, int port, int timeoutMs)> connectTcp;
    /// Opens the firm's database on the server with the account; empty or the reason.
    std::function<QString(const QString& server, const QString& database, const QString& user,
                          const QString& password)>
        openDatabase;
    /// Lists the share's ARCHIVE folder; empty or the reason.
    std::function<QString(const AssistantEntry& entry)> listShare;

    /// The checks a client makes before anything is written: the server answers, its event
    /// port is open, the account opens the database, the share answers (not blocking: the
    /// registers work without it, only backups and updates need it).
    QList<AssistantCheck> checkClient(const AssistantEntry& entry) const;

    /// The set-up, run through the desktop's own administrator authentication (pkexec and
    /// the action of /usr/share/polkit-1/actions): the secrets on standard input only.
    ToolCommand setupCommand(const AssistantEntry& entry) const;
    /// Whether a run through pkexec ended because no administrator confirmed it, and what
    /// the clerk is told then.
    static bool administratorRefused(int exitCode);
    static QString administratorRefusedText();
    /// What a failed set-up run says, from its exit code and last output lines.
    static QString setupFailure(int exitCode, const QString& lastLines);

    /// The database as every workstation's configuration names it.
    QString databasePath() const;

private:
    InstallLayout m_layout;
};

} // namespace orva
