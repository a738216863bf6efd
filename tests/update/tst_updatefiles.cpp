#include "HostileEntries.h"
#include "SharedFiles.h"
#include "TestMain.h"
#include "UpdateFiles.h"
#include "UpdateFixture.h"
#include "UpdateHttp.h"
#include "UpdateVersion.h"

#include <QCoreApplication>
#include <QTest>

using namespace orva;
using namespace orva::update;
using namespace orva::test;

// The copies the update makes to and from the shared Updates folder, laid out as installed:
// the program folder's Updates is a link to PARTAGE/Updates, where anyone of the firm may
// plant a name.
class TestUpdateFiles : public QObject {
    Q_OBJECT

    QTemporaryDir m_site;
    HttpsServer m_server;
    std::unique_ptr<QTemporaryDir> m_case;

    QString prog() const { return m_case->filePath(QStringLiteral("prog")); }
    QString updates() const { return prog() + QStringLiteral("/Updates/"); }

    static QByteArray executable() { return QByteArray(200000, 'E') + "end of executable"; }

private slots:
    void initTestCase()
    {
        QVERIFY(writeAll(m_site.filePath(QStringLiteral("LOGICIEL/ORVA_INVOICE")), executable()));
        QVERIFY(writeAll(m_site.filePath(QStringLiteral("LOGICIEL/ORVA_INVOICE.minisig")),
                         QByteArray(5000, 's')));
        QVERIFY(m_server.start(m_site.path(), m_site.filePath(QStringLiteral("server"))));
    }

    void init()
    {
        orva::test::failOnWarnings();
        m_case = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(prog() + QStringLiteral("/PARTAGE/Updates")));
        QVERIFY(
            QFile::link(QStringLiteral("PARTAGE/Updates"), prog() + QStringLiteral("/Updates")));
    }

    // What is read from Updates: only a regular file, reached without a link, within the
    // limit; the staged copy beside the program is then the group's 0640 file.
    void copyFromUpdates_data() { addHostileRows(); }
    void copyFromUpdates()
    {
        QFETCH(int, kind);
        QFETCH(QString, refusal);
        Outside outside;
        const QString source = updates() + QStringLiteral("ORVA_INVOICE");
        QString why;
        if (!plant(Hostile(kind), source, outside, sharedfiles::kExecutableLimit, &why))
            QSKIP(qPrintable(why));
        const QString staged = prog() + QStringLiteral("/ORVA_INVOICE.new");
        qint64 progressed = 0;
        QString error;
        bool copied = false;
        {
            const Watchdog watchdog("copying from Updates");
            copied = copyInBlocks(
                source, staged, [&](qint64 n) { progressed += n; }, &error);
        }
        QVERIFY(outside.untouched());
        if (refusal.isEmpty()) {
            QVERIFY2(copied, qPrintable(error));
            QCOMPARE(readAll(staged), plainContent());
            QCOMPARE(progressed, plainContent().size());
            QCOMPARE(modeOf(staged), int(S_IFREG | 0640));
        } else {
            QVERIFY(!copied);
            QVERIFY2(error.contains(refusal) && error.contains(source), qPrintable(error));
            QVERIFY(!QFileInfo::exists(staged));
            QCOMPARE(progressed, 0);
        }
        QCOMPARE(QDir(prog()).entryList({QStringLiteral("*ORVA_INVOICE*")},
                                        QDir::Files | QDir::Hidden | QDir::System),
                 refusal.isEmpty() ? QStringList{QStringLiteral("ORVA_INVOICE.new")}
                                   : QStringList{});
    }

    // What is written into Updates replaces whatever name was there with a new 0640 file:
    // never written through a link (a root-owned file stays as it was), never opened when
    // it is a FIFO.
    void copyIntoUpdates_data() { addHostileRows(); }
    void copyIntoUpdates()
    {
        QFETCH(int, kind);
        Outside outside;
        const QString target = updates() + QStringLiteral("ORVA_INVOICE");
        QString why;
        if (!plant(Hostile(kind), target, outside, sharedfiles::kExecutableLimit, &why))
            QSKIP(qPrintable(why));
        const QString staged = prog() + QStringLiteral("/ORVA_INVOICE.new");
        QVERIFY(writeAll(staged, executable()));
        QString error;
        {
            const Watchdog watchdog("copying into Updates");
            QVERIFY2(copyInBlocks(staged, target, {}, &error), qPrintable(error));
        }
        QVERIFY(outside.untouched());
        QCOMPARE(modeOf(target), int(S_IFREG | 0640));
        QCOMPARE(readAll(target), executable());
        // No temporary name stays behind.
        QCOMPARE(QDir(updates()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                           QDir::System),
                 QStringList{QStringLiteral("ORVA_INVOICE")});
    }

    // Sizes are checked before a copy: a signature is small, and an explicit limit holds.
    void sizeLimits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("copied");
        QTest::newRow("signature at its limit")
            << "ORVA_INVOICE.minisig" << qint64(4096) << qint64(-1) << true;
        QTest::newRow("signature one byte over")
            << "ORVA_INVOICE.minisig" << qint64(4097) << qint64(-1) << false;
        QTest::newRow("executable within an explicit limit")
            << "ORVA_INVOICE" << qint64(100) << qint64(100) << true;
        QTest::newRow("executable over an explicit limit")
            << "ORVA_INVOICE" << qint64(101) << qint64(100) << false;
    }
    void sizeLimits()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(bool, copied);
        const QString source = updates() + name;
        QVERIFY(writeAll(source, QByteArray(size, 'x')));
        const QString target = prog() + u'/' + name + QStringLiteral(".new");
        QString error;
        QCOMPARE(copyInBlocks(source, target, {}, &error, limit), copied);
        QCOMPARE(QFileInfo::exists(target), copied);
        if (!copied)
            QVERIFY2(error.contains(u"plus que la limite"), qPrintable(error));
    }

    // A download from the site into Updates takes the place of whatever was planted under
    // its name, and only once the whole body is stored.
    void downloadIntoUpdates_data() { addHostileRows(); }
    void downloadIntoUpdates()
    {
        QFETCH(int, kind);
        Outside outside;
        const QString target = updates() + QStringLiteral("ORVA_INVOICE.download");
        QString why;
        if (!plant(Hostile(kind), target, outside, sharedfiles::kExecutableLimit, &why))
            QSKIP(qPrintable(why));
        UpdateHttp http;
        http.caFile = m_server.caFile;
        QString error;
        {
            const Watchdog watchdog("downloading into Updates");
            QCOMPARE(http.download(QUrl(m_server.site() + QStringLiteral("/LOGICIEL/ORVA_INVOICE")),
                                   target, {}, {}, &error),
                     qint64(executable().size()));
        }
        QVERIFY(outside.untouched());
        QCOMPARE(modeOf(target), int(S_IFREG | 0640));
        QCOMPARE(readAll(target), executable());
    }

    // The version of the copy in Updates is read at every start: a FIFO there must not
    // hang it, nor a huge file be read.
    void versionOfThePlantedCopy_data() { addHostileRows(); }
    void versionOfThePlantedCopy()
    {
        QFETCH(int, kind);
        const Hostile hostile = Hostile(kind);
        Outside outside;
        const QString copy = updates() + QStringLiteral("ORVA_INVOICE");
        QString why;
        if (!plant(hostile, copy, outside, sharedfiles::kExecutableLimit, &why))
            QSKIP(qPrintable(why));
        if (hostile == Hostile::Regular || hostile == Hostile::Oversized) {
            // A real executable of that version, grown past the limit for the oversized one.
            const qint64 size = QFileInfo(copy).size();
            QVERIFY(stampedCopy(copy, QStringLiteral("1.0.0.7")));
            if (hostile == Hostile::Oversized)
                QVERIFY(QFile::resize(copy, size));
        }
        QString version;
        {
            const Watchdog watchdog("reading the version of the copy in Updates");
            version = GetProductVersionText(copy);
        }
        QCOMPARE(version, hostile == Hostile::Regular ? QStringLiteral("1.0.0.7") : QString());
        QVERIFY(outside.untouched());
    }

    void downloadOverTheLimitLeavesNothing()
    {
        UpdateHttp http;
        http.caFile = m_server.caFile;
        const QString target = updates() + QStringLiteral("ORVA_INVOICE.download.minisig");
        QString error;
        QCOMPARE(
            http.download(QUrl(m_server.site() + QStringLiteral("/LOGICIEL/ORVA_INVOICE.minisig")),
                          target, {}, {}, &error),
            qint64(0));
        QVERIFY2(error.contains(u"plus que la limite"), qPrintable(error));
        QCOMPARE(QDir(updates()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                           QDir::System),
                 QStringList{});
    }
};

ORVA_TEST_GUILESS_MAIN(TestUpdateFiles)
#include "tst_updatefiles.moc"
