/*
 * Reads version resources back out of executables, using this test program itself as the sample
 * because it embeds 3.14.15.9265. Many cases take the program's own bytes whole, cut, edited or
 * extended by a hole, store them in a temporary folder and ask both readers: one gives the version
 * text, the other the packed numbers. Input that holds no readable resource must give an empty
 * string and an empty optional. For pipes, devices, links and oversized files that answer must
 * also come within two seconds, so the read runs on a second thread that the test can release.
 */
#include "TestMain.h"
#include "VersionResource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// This test program carries a version resource of its own, as the real executable does.
ORVA_VERSION_RESOURCE(3, 14, 15, 9265, "3.14.15.9265-test")

using namespace orva;

class TestVersionResource : public QObject {
    Q_OBJECT

    static QByteArray self()
    {
        // Empty bytes mean the program could not be read; callers that index into the result have
        // to check for that first.
        QFile f(QCoreApplication::applicationFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QString write(QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
    {
        const QString p = dir.filePath(name);
        // f closes when it goes out of scope, which flushes the bytes before a caller opens the
        // path again.
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return p;
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void readsTheResourceOfAnExecutable()
    {
        const QString me = QCoreApplication::applicationFilePath();
        QCOMPARE(ProductVersionOf(me), QStringLiteral("3.14.15.9265-test"));
        QCOMPARE(versionString(me, QStringLiteral("040904E4"), QStringLiteral("FileVersion")),
                 QStringLiteral("3.14.15.9265-test"));
        const auto fixed = readFixedVersion(me);
        QVERIFY(fixed);
        // Each 32-bit word packs two parts, the first in the high 16 bits: 3.14 gives 3 * 65536 +
        // 14 = 196622, and 15.9265 gives 15 * 65536 + 9265 = 992305.
        QCOMPARE(fixed->productVersionMS, (3u << 16) | 14u);
        QCOMPARE(fixed->productVersionLS, (15u << 16) | 9265u);
        // The overload that takes bytes has to agree with the one that opens a path.
        const auto fromBytes = readFixedVersion(self());
        QVERIFY(fromBytes);
        QCOMPARE(fromBytes->productVersionMS, fixed->productVersionMS);
        QCOMPARE(fromBytes->productVersionLS, fixed->productVersionLS);
        QCOMPARE(fromBytes->fileVersionLS, fixed->fileVersionLS);
    }

    void unknownValuesAreEmpty_data()
    {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("name");
        QTest::newRow("other block")
            << QStringLiteral("040C04E4") << QStringLiteral("ProductVersion");
        QTest::newRow("other name") << QStringLiteral("040904E4") << QStringLiteral("CompanyName");
        // Names are matched with their letter case, so this spelling finds nothing.
        QTest::newRow("name letter case")
            << QStringLiteral("040904E4") << QStringLiteral("productversion");
    }
    void unknownValuesAreEmpty()
    {
        QFETCH(QString, block);
        QFETCH(QString, name);
        QCOMPARE(versionString(QCoreApplication::applicationFilePath(), block, name), QString());
    }

    void filesWithoutAResourceAreEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray me = self();
        // Rows below slice and patch these bytes; an unreadable program stops here instead of
        // leading to writes into an empty array.
        QVERIFY(!me.isEmpty());
        QTest::newRow("empty file") << QByteArray();
        // Mentions a value name and a number as plain text: the reader has to follow the file's
        // structure, not search for words.
        QTest::newRow("text file") << QByteArray("ProductVersion 040904E4 9.9.9.9\n");
        // 64 bytes are one whole ELF64 header, so the file starts like an executable but its
        // section table lies past the end.
        QTest::newRow("elf header only") << me.left(64);
        QTest::newRow("truncated executable") << me.left(me.size() / 2);
        QByteArray renamed = me;
        // The section's name changed: the resource is gone.
        const qsizetype at = renamed.lastIndexOf(".note.orva.version");
        // lastIndexOf gives -1 when nothing matches. The last occurrence is the one wanted,
        // because the literal searched for here is itself part of the program, while section names
        // are normally stored near the end.
        QVERIFY(at > 0);
        // Overwrites the n after the leading dot. The length stays the same, so every offset in
        // the file remains valid and only the lookup by name can fail.
        renamed[at + 1] = 'x';
        QTest::newRow("section renamed") << renamed;
        // Eight bytes of 0x7f at 0x28 replace the ELF64 section table offset. The result is still
        // positive as a signed 64-bit number but far beyond the file, so only a comparison with
        // the file size can reject it.
        QByteArray garbledTable = me;
        // Section header offset pointing past the end of the file.
        for (int i = 0; i < 8; ++i)
            garbledTable[0x28 + i] = char(0x7f);
        QTest::newRow("section table out of file") << garbledTable;
    }
    void filesWithoutAResourceAreEmpty()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString p = write(dir, QStringLiteral("f"), bytes);
        QCOMPARE(ProductVersionOf(p), QString());
        QVERIFY(!readFixedVersion(p));
        QVERIFY(!readFixedVersion(bytes));
    }

    // Whatever lies in a shared Updates folder is read at start-up: a FIFO nobody writes
    // to, a device or a huge file must give nothing at once, and a link is not followed.
    void hostileFilesGiveNothingAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readable");
        QTest::newRow("FIFO without a writer") << "fifo" << false;
        // 3 GiB is 3221225472 bytes, more than a signed 32-bit integer holds; a size narrowed to
        // int would turn negative and pass as small.
        QTest::newRow("sparse 3 GiB executable") << "sparse3g" << false;
        QTest::newRow("executable just over 256 MiB") << "over" << false;
        // The limit is inclusive: kMaxExecutableSize itself is still read, one byte more is not.
        QTest::newRow("executable of exactly 256 MiB") << "limit" << true;
        QTest::newRow("link to an executable") << "link" << false;
        QTest::newRow("character device") << "device" << false;
    }
    void hostileFilesGiveNothingAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        const QString real = write(dir, QStringLiteral("real"), self());
        QString p = dir.filePath(QStringLiteral("ORVA_INVOICE"));
        const QByteArray native = QFile::encodeName(p);
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(real, p));
        } else if (kind == QLatin1String("device")) {
            p = QStringLiteral("/dev/zero");
        } else {
            // The executable's own bytes, then a hole up to the size: nothing is written.
            const qint64 size = kind == QLatin1String("sparse3g") ? qint64(3) << 30
                                : kind == QLatin1String("over")   ? kMaxExecutableSize + 1
                                                                  : kMaxExecutableSize;
            QVERIFY(QFile::copy(real, p));
            QCOMPARE(::truncate(native.constData(), off_t(size)), 0);
        }
        QElapsedTimer timer;
        timer.start();
        auto read = std::async(std::launch::async, [p] {
            return std::make_pair(readFixedVersion(p).has_value(), ProductVersionOf(p));
        });
        // The future of std::async waits in its destructor, so failing while the reader hangs
        // would hang the test too. Opening the FIFO for writing lets the reader's open return, and
        // O_NONBLOCK makes that open fail rather than wait when no reader is there. The loop
        // allows 100 rounds of 50 ms, about five seconds.
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Release the reader stuck on the FIFO (each open waits for a writer) so that
            // the test can end.
            for (int i = 0; i < 100 && read.wait_for(std::chrono::milliseconds(50)) !=
                                           std::future_status::ready;
                 ++i)
                if (const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close(fd);
            QFAIL("reading the version blocked");
        }
        const auto [found, text] = read.get();
        // The timer covers both calls on the other thread. Ten seconds above tells a blocked read
        // from a finished one; this tighter bound catches a read that ends but went through too
        // much data.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(found, readable);
        QCOMPARE(text, readable ? QStringLiteral("3.14.15.9265-test") : QString());
    }

    void otherExecutablesAndMissingFilesAreEmpty_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("system program") << QStringLiteral("/bin/sh");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/ORVA_INVOICE");
        QTest::newRow("folder") << QStringLiteral("/tmp");
    }
    void otherExecutablesAndMissingFilesAreEmpty()
    {
        QFETCH(QString, path);
        QCOMPARE(ProductVersionOf(path), QString());
        QVERIFY(!readFixedVersion(path));
    }

    // The version has to come from the file's contents, whatever its name and folder.
    void aCopyOfTheExecutableKeepsItsVersion()
    {
        QTemporaryDir dir;
        const QString p = write(dir, QStringLiteral("ORVA_INVOICE"), self());
        QCOMPARE(ProductVersionOf(p), QStringLiteral("3.14.15.9265-test"));
    }
};

ORVA_TEST_GUILESS_MAIN(TestVersionResource)
#include "tst_versionresource.moc"
