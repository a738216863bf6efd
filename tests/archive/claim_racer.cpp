// One workstation of the claim race of tst_archiveclaim: waits for the start signal, claims
// an archive name on the test Samba server's share (as the server itself or through SMB),
// writes its own zip there and prints "OK <name>" or "FAIL <reason>".
//
//   claim_racer local|smb PREFIX TAG GOFILE
#include "ArchiveClaim.h"
#include "SmbTestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

using namespace orva;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        out << "FAIL usage\n";
        return 2;
    }
    const QString kind = args.at(1), prefix = args.at(2), tag = args.at(3), go = args.at(4);
    const test::SmbTestServer& smb = test::SmbTestServer::instance();
    const auto share = ServerShare::forServer(
        kind == QLatin1String("local") ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost"),
        smb.programDir(), smb.credentials());
    QTemporaryDir here;
    QFile zip(here.filePath(QStringLiteral("mine.zip")));
    if (!zip.open(QIODevice::WriteOnly) || zip.write(tag.toUtf8().repeated(20000)) <= 0) {
        out << "FAIL local file\n";
        return 1;
    }
    zip.close();
    for (int i = 0; i < 30000 && !QFile::exists(go); ++i)
        QThread::usleep(1000);
    QString error;
    const auto claim =
        ArchiveNameClaim::make(*share, QStringLiteral("ARCHIVE"), prefix,
                               QDateTime(QDate(2025, 4, 9), QTime(8, 5, 30)), &error);
    if (!claim) {
        out << "FAIL " << error << "\n";
        return 1;
    }
    // The gbak and 7-Zip steps take their time between the claim and the copy.
    QThread::usleep(QRandomGenerator::global()->bounded(30000));
    if (!claim->publish(zip.fileName(), {}, &error)) {
        out << "FAIL " << error << "\n";
        return 1;
    }
    out << "OK " << claim->baseName() << "\n";
    return 0;
}
