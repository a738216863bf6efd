// Renders the users and identity windows to PNG files for the documentation.
// Run against the test server: ORVA_TEST_FB_DIR=<build>/fbtest admin_screenshots <out dir>
#include "Connection.h"
#include "DataSet.h"
#include "DatabaseFixture.h"
#include "DbEditors.h"
#include "PasswordHash.h"
#include "Screenshot.h"
#include "SetUpStep.h"
#include "TestServer.h"
#include "U_A_propos.h"
#include "U_Data1.h"
#include "U_IDENTITE.h"
#include "U_Utilisateur.h"
#include "U_tache.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace orva;
using orva::test::saveShot;
using orva::test::TestServer;

namespace {

// Draws the company logo in memory, so the run needs no picture file. The disc is 140 pixels wide
// at offset 20, which leaves 20 pixels on each side of the 180-pixel square.
QByteArray sampleLogo()
{
    QImage img(180, 180, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is filled before painting.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(25, 90, 170));
    p.setPen(Qt::NoPen);
    p.drawEllipse(20, 20, 140, 140);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(64);
    f.setBold(true);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("A"));
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

} // namespace

// Fills a fresh database through one connection, then opens each window on a second one to the
// same path and saves its picture. The exit code tells where it stopped: 2 without a server, 3
// without a connection to the database, 4 when the data module cannot connect, 1 when a picture
// failed, 0 when all were saved.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = test::shotFolder(argc, argv);
    TestServer& server = TestServer::instance();
    if (!server.isAvailable())
        return 2;
    QString error;
    const QString path = test::createMigratedDatabase(QStringLiteral("screenshots"), &error);
    auto other = server.connect(path, &error);
    if (!other)
        return 3;
    for (const char* u : {"karim", "nadia", "samir"})
        test::must(other->exec(
            QStringLiteral("insert into UTILISATEUR values ('%1', :P)").arg(QLatin1String(u)),
            {{QStringLiteral("P"), PasswordHash::hash(QStringLiteral("x"))}}));
    // Gives karim one row for each task, with 0 as its last value. The update below only changes
    // existing rows, so it has to come second.
    test::must(other->exec(
        QStringLiteral("insert into UTILISATEUR_TACHE select 'karim', TACHE, 0 from TACHE")));
    test::must(other->exec(
        QStringLiteral("update UTILISATEUR_TACHE set VALIDE=1 where TACHE in "
                       "('B_Achat','B_Vente','B_CLIENT','B_FOURNISSEUR','B_a_propos')")));
    // The Arabic name and the logo bytes are bound as parameters; the other values are written
    // into the statement.
    test::must(other->exec(
        QStringLiteral(
            "insert into IDENTITE (ENTREPRISE, ENTREPRISE_AR, ACTIVITE, ADRESSE, TEL1, TEL2, "
            "MOBILE1, FAX, EMAIL, SITE_WEB, N_RC, NIF, NIS, ARTICLE_A_IMPOSITION, COMPTE, "
            "N_COMPTE, CAPITAL, LOGO) values ('SARL ATLAS NEGOCE', :AR, 'Import - Export', "
            "'12 Rue des Oliviers, Oran', '041 20 30 40', '041 20 30 41', '0550 12 34 56', "
            "'041 20 30 42', 'contact@atlas-negoce.dz', 'www.atlas-negoce.dz', '31/00-1234567 B "
            "19', "
            "'001931012345678', '193101234567890', '31010123456', 'CPA', '00400 123 0123456789 "
            "12', "
            "5000000, :LOGO)"),
        {{QStringLiteral("AR"), QStringLiteral("شركة أطلس للتجارة")},
         {QStringLiteral("LOGO"), sampleLogo()}}));

    server.useTestSettings();
    TData1 data1;
    if (!data1.connectTo(server.server(), path, &error))
        return 4;

    TF_Utilisateur users(data1, nullptr);
    users.show();
    // Karim is the one user given rights rows above.
    users.UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("karim"));
    bool ok = saveShot(&users, out + QStringLiteral("/F_Utilisateur.png"));
    users.close();

    TF_IDENTITE identite(data1, nullptr);
    // saveShot stands left of && so that it still runs after an earlier picture failed; ok then
    // keeps the failure for the exit code.
    ok = saveShot(&identite, out + QStringLiteral("/F_IDENTITE.png")) && ok;
    identite.close();

    TF_tache tasks(data1, nullptr);
    ok = saveShot(&tasks, out + QStringLiteral("/F_tache.png")) && ok;
    tasks.close();

    TF_A_propos about(data1, nullptr);
    // A fixed path and version keep the picture independent of the program that is running. The
    // reader ignores the path it is given.
    about.setExecutablePath(QStringLiteral("ORVA_INVOICE"));
    about.setVersionReader([](const QString&) { return QStringLiteral("21.0.0.1"); });
    ok = saveShot(&about, out + QStringLiteral("/F_A_propos.png")) && ok;
    about.close();
    return ok ? 0 : 1;
}
