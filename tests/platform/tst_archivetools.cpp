#include "ArchiveTools.h"
#include "HostileEntries.h"
#include "SharedFiles.h"
#include "ToolLookup.h"
#include "ZeroZip.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <sys/statvfs.h>

using namespace orva;
using namespace orva::test;

// An archive is extracted only once its listing says that what it holds fits the limit and
// the free space of the target folder: a zip of a few megabytes may expand to gigabytes.
class TestArchiveTools : public QObject {
    Q_OBJECT

    static qint64 freeSpace(const QString& folder)
    {
        struct statvfs fs {};
        if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
            return -1;
        return qint64(fs.f_bavail) * qint64(fs.f_frsize);
    }

private slots:
    void listedSizes_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<qint64>("size");
        QTest::newRow("one entry")
            << QByteArray("Path = a.nbk\nSize = 1234\nPacked Size = 10\n") << qint64(1234);
        QTest::newRow("two entries add up")
            << QByteArray("Path = a\nSize = 3221225472\nPacked Size = 3\n\nPath = b\nSize = 5\n")
            << qint64(3221225477);
        QTest::newRow("a size missing")
            << QByteArray("Path = a\nSize = 1\n\nPath = b\n") << qint64(-1);
        QTest::newRow("a size unreadable") << QByteArray("Path = a\nSize = lots\n") << qint64(-1);
        QTest::newRow("a sum that does not fit")
            << QByteArray("Path = a\nSize = 9000000000000000000\n\n"
                          "Path = b\nSize = 9000000000000000000\n")
            << qint64(-1);
    }
    void listedSizes()
    {
        QFETCH(QByteArray, listing);
        QFETCH(qint64, size);
        QCOMPARE(expandedSizeOfListing(listing), size);
    }

    void anArchiveExpandsOnlyWhenItFits_data()
    {
        QTest::addColumn<int>("mebibytes");
        QTest::addColumn<bool>("claimsMoreThanFree");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("extracted");
        QTest::newRow("3 MB zip of 3 GiB of zeros, over the limit")
            << 3072 << false << (qint64(1) << 30) << false;
        QTest::newRow("listing claims more than the free space")
            << 1 << true << std::numeric_limits<qint64>::max() << false;
        QTest::newRow("within the limit and the free space")
            << 2 << false << sharedfiles::kArchiveLimit << true;
    }
    void anArchiveExpandsOnlyWhenItFits()
    {
        QFETCH(int, mebibytes);
        QFETCH(bool, claimsMoreThanFree);
        QFETCH(qint64, limit);
        QFETCH(bool, extracted);
        QTemporaryDir zipDir;
        QTemporaryDir target;
        const qint64 declared =
            claimsMoreThanFree ? freeSpace(target.path()) + (qint64(1) << 30) : -1;
        const QString zip = zipDir.filePath(QStringLiteral("A__2099-01-01__00-00.zip"));
        QVERIFY(writeZeroZip(zip, QStringLiteral("A__2099-01-01__00-00.nbk"), mebibytes, declared));
        QVERIFY(QFileInfo(zip).size() < 4 << 20);
        const qint64 expands = declared >= 0 ? declared : qint64(mebibytes) << 20;

        ArchiveTools tools(ToolRunner::instance(), {}, findSevenZip());
        tools.archivePassword = QStringLiteral("pw");
        tools.extractLimit = limit;
        QString error;
        bool ok = false;
        QElapsedTimer timer;
        timer.start();
        {
            const Watchdog watchdog("extracting a zip of zeros");
            ok = tools.extract(zip, QStringLiteral("A__2099-01-01__00-00.nbk"),
                               target.path() + u'/', &error);
        }
        const QStringList left =
            QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (extracted) {
            QVERIFY2(ok, qPrintable(error));
            QCOMPARE(left, QStringList{QStringLiteral("A__2099-01-01__00-00.nbk")});
            QCOMPARE(QFileInfo(target.filePath(left.first())).size(), expands);
            return;
        }
        QVERIFY(!ok);
        // Refused from the listing: nothing was written, so it took no time.
        QCOMPARE(left, QStringList());
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(error.startsWith(QStringLiteral("Échec de l'étape « Extraction »")),
                 qPrintable(error));
        // The sentence names what the archive would take and what it may take.
        QVERIFY2(error.contains(sharedfiles::sizeText(expands)), qPrintable(error));
        QVERIFY2(
            error.contains(claimsMoreThanFree
                               ? QStringLiteral("libres dans « %1/ »").arg(target.path())
                               : QStringLiteral("limite de %1").arg(sharedfiles::sizeText(limit))),
            qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestArchiveTools)
#include "tst_archivetools.moc"
