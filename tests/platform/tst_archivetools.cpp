/*
 * Checks the archive wrapper at three levels: the sum of sizes read from a 7-Zip listing, the
 * refusal to extract what exceeds a limit or the free space, and the order in which passwords are
 * tried. The first works on plain text, while the other two build real zips in temporary folders
 * and run the real 7-Zip on them. For passwords, a runner placed between the wrapper and the tool
 * notes what each run received and passes the call on unchanged, so results and error texts are
 * the tool's own.
 */
#include "ArchiveTools.h"
#include "HostileEntries.h"
#include "SharedFiles.h"
#include "TestMain.h"
#include "ToolLookup.h"
#include "ZeroZip.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <sys/statvfs.h>

using namespace orva;
using namespace orva::test;

namespace {

// The real tools, with the password each 7-Zip run of a given command got on its input.
class PasswordWatch : public ToolRunner {
public:
    // The command is 7-Zip's first argument, "x" to extract or "t" to test. Runs with another one
    // pass through without being noted.
    explicit PasswordWatch(QString command) : m_command(std::move(command)) {}
    // Kept in order and with repeats, so a comparison also reveals a password that was tried
    // twice.
    QStringList tried;
    ToolResult run(const ToolCommand& c, const LineHandler& onLine) override
    {
        // value(0) gives an empty string when there are no arguments, where at(0) would be out of
        // range. The input holds the password and one closing character, which chopped(1) removes;
        // a watched run must therefore have a non-empty input.
        if (c.arguments.value(0) == m_command)
            tried << QString::fromUtf8(c.input).chopped(1);
        return m_real.run(c, onLine);
    }

private:
    QString m_command;
    ProcessToolRunner m_real;
};

} // namespace

// An archive is extracted only once its listing says that what it holds fits the limit and
// the free space of the target folder: a zip of a few megabytes may expand to gigabytes.
class TestArchiveTools : public QObject {
    Q_OBJECT

    static qint64 freeSpace(const QString& folder)
    {
        struct statvfs fs {};
        if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
            return -1;
        // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are
        // widened before the product, which easily passes 32 bits.
        return qint64(fs.f_bavail) * qint64(fs.f_frsize);
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void listedSizes_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<qint64>("size");
        // "Packed Size" ends like the key that counts. Adding it as well would give 1244 instead
        // of 1234.
        QTest::newRow("one entry")
            << QByteArray("Path = a.nbk\nSize = 1234\nPacked Size = 10\n") << qint64(1234);
        // The first size is exactly 3 GiB, which no signed 32-bit integer holds; with the 5 bytes
        // of the second entry the sum is 3221225477.
        QTest::newRow("two entries add up")
            << QByteArray("Path = a\nSize = 3221225472\nPacked Size = 3\n\nPath = b\nSize = 5\n")
            << qint64(3221225477);
        // An entry without a size makes the whole total unknown. Counting it as zero would give 1
        // and let an archive of unknown size through.
        QTest::newRow("a size missing")
            << QByteArray("Path = a\nSize = 1\n\nPath = b\n") << qint64(-1);
        QTest::newRow("a size unreadable") << QByteArray("Path = a\nSize = lots\n") << qint64(-1);
        // Each size fits in qint64 but their sum, 18000000000000000000, is above its maximum of
        // 9223372036854775807. The answer must be -1 and not a wrapped number.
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
        // 3072 MiB is 3 GiB, against a limit of 1 << 30 bytes, or 1 GiB.
        QTest::newRow("3 MB zip of 3 GiB of zeros, over the limit")
            << 3072 << false << (qint64(1) << 30) << false;
        // With the limit at its maximum, only the check of free space can refuse this one. The zip
        // really holds 1 MiB; just its declared size is huge.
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
        // The extra GiB keeps the claim above the free space even if some is released before the
        // extraction. A value of -1 leaves the zip without a false claim.
        const qint64 declared =
            claimsMoreThanFree ? freeSpace(target.path()) + (qint64(1) << 30) : -1;
        const QString zip = zipDir.filePath(QStringLiteral("A__2099-01-01__00-00.zip"));
        QVERIFY(writeZeroZip(zip, QStringLiteral("A__2099-01-01__00-00.nbk"), mebibytes, declared));
        // The shift binds tighter than the comparison, so the bound is 4 MiB. It shows that the
        // size of the zip itself says nothing about what it expands to.
        QVERIFY(QFileInfo(zip).size() < 4 << 20);
        // This is the size the listing should announce: the false claim if there is one, otherwise
        // the real content, for example 2 << 20 = 2097152 bytes.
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
        // Hidden entries are listed too, so a partial file under a dotted name would not go
        // unnoticed.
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
        // Each refusal must give its own reason. The folder appears with a closing slash because
        // that is how it was handed to extract.
        QVERIFY2(
            error.contains(claimsMoreThanFree
                               ? QStringLiteral("libres dans « %1/ »").arg(target.path())
                               : QStringLiteral("limite de %1").arg(sharedfiles::sizeText(limit))),
            qPrintable(error));
    }

    // An archive keeps the password it was made with. Opening or testing one tries the
    // current password, then the earlier ones newest first, then asks; only a wrong password
    // moves on, and a damaged archive is told as such without asking.
    void passwordsAreTriedInTurn_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("madeWith");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QStringList>("tried");
        QTest::addColumn<int>("asked");
        // The same order as the wrapper is given below: the current password, then the earlier
        // ones from newest to oldest.
        const QStringList known{"Mot 3", "Mot 2", "Mot 1"};
        for (const char* op : {"x", "t"}) {
            const QString o = QString::fromLatin1(op);
            QTest::addRow("%s: the current one", op)
                << o << "Mot 3" << false << QStringList{} << true << QStringList{"Mot 3"} << 0;
            QTest::addRow("%s: the oldest one", op)
                << o << "Mot 1" << false << QStringList{} << true << known << 0;
            // With no answer prepared the first question is declined, so there is one question and
            // no run beyond the three known passwords.
            QTest::addRow("%s: unknown, the user gives up", op)
                << o << "Autre poste" << false << QStringList{} << false << known << 1;
            // Three known passwords fail, then "Faux", then the right one: five runs and two
            // questions.
            QTest::addRow("%s: unknown, the user knows it at the second try", op)
                << o << "Autre poste" << false << QStringList{"Faux", "Autre poste"} << true
                << known + QStringList{"Faux", "Autre poste"} << 2;
            // "Mot 3" and "Mot 2" are refused as wrong, then "Mot 1" fits and meets the damage. An
            // answer is prepared all the same, so a question asked by mistake would be counted.
            QTest::addRow("%s: damaged, nobody is asked", op)
                << o << "Mot 1" << true << QStringList{"Mot 1"} << false << known << 0;
        }
    }
    void passwordsAreTriedInTurn()
    {
        QFETCH(QString, operation);
        QFETCH(QString, madeWith);
        QFETCH(bool, damaged);
        QFETCH(QStringList, answers);
        QFETCH(bool, opens);
        QFETCH(QStringList, tried);
        QFETCH(int, asked);
        QTemporaryDir made;
        QTemporaryDir target;
        const QString entry = QStringLiteral("A__2025-04-09__08-05.nbk");
        {
            QFile f(made.filePath(entry));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Varied numbers keep the compressed data long, so that the middle of the zip, where a
            // byte is changed below, falls in the entry's data and not in a header.
            for (int i = 0; i < 4096; ++i)
                f.write(QByteArray::number(i * 7919) + ' ');
        }
        const QString zip = made.filePath(QStringLiteral("A__2025-04-09__08-05.zip"));
        {
            ArchiveTools maker(ToolRunner::instance(), {}, findSevenZip());
            maker.archivePassword = madeWith;
            QString error;
            QVERIFY2(maker.compress(made.filePath(entry), zip, &error), qPrintable(error));
        }
        if (damaged) {
            QFile f(zip);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(f.size() / 2);
            char c;
            f.getChar(&c);
            // Reading the byte moved the position on by one, so the file is wound back to
            // overwrite that same byte. XOR with a non-zero value is sure to change it.
            f.seek(f.size() / 2);
            f.putChar(char(c ^ 0x5a));
        }
        PasswordWatch watch(operation);
        ArchiveTools tools(watch, {}, findSevenZip());
        tools.archivePassword = QStringLiteral("Mot 3");
        // The current password is repeated among the older ones on purpose. The expected runs name
        // "Mot 3" once, so the wrapper has to skip the repeat.
        tools.olderArchivePasswords = {QStringLiteral("Mot 2"), QStringLiteral("Mot 1"),
                                       QStringLiteral("Mot 3")};
        QList<std::pair<QString, bool>> questions;
        // No value means that the user gives up, which differs from an empty password. Each answer
        // is used once, in order.
        tools.askPassword = [&](const QString& name, bool retry) -> std::optional<QString> {
            questions.append({name, retry});
            if (answers.isEmpty())
                return std::nullopt;
            return answers.takeFirst();
        };
        QString error;
        const bool ok = operation == QLatin1String("x")
                            ? tools.extract(zip, entry, target.path() + u'/', &error)
                            : tools.test(zip, entry, &error);
        QCOMPARE(ok, opens);
        QCOMPARE(watch.tried, tried);
        QCOMPARE(questions.size(), asked);
        for (int i = 0; i < questions.size(); ++i) {
            QCOMPARE(questions.at(i).first, QStringLiteral("A__2025-04-09__08-05.zip"));
            // The retry flag is false for the first question and true from the second on, when an
            // answer has already failed.
            QCOMPARE(questions.at(i).second, i > 0);
        }
        // After success this is the password that opened the archive, wherever it came from; after
        // a failure it is empty.
        QCOMPARE(tools.fittingPassword(), opens ? madeWith : QString());
        const QStringList left =
            QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // Testing writes nothing to the target, and a failed extraction must leave nothing behind,
        // even when the damage shows up only while unpacking.
        QCOMPARE(left,
                 opens && operation == QLatin1String("x") ? QStringList{entry} : QStringList());
        if (opens)
            return;
        const QString step = operation == QLatin1String("x") ? ArchiveTools::kExtractStep
                                                             : ArchiveTools::kVerifyStep;
        QVERIFY2(error.startsWith(QStringLiteral("Échec de l'étape « %1 »").arg(step)),
                 qPrintable(error));
        QVERIFY2(error.contains(damaged ? QStringLiteral("est endommagée")
                                        : QStringLiteral("aucun des mots de passe")),
                 qPrintable(error));
        // The tool's own line must reach the user. For damaged data 7-Zip also writes "Wrong
        // password?", as a question, so the mere presence of those words does not prove that the
        // password is wrong.
        QVERIFY2(error.contains(damaged ? QStringLiteral(" in encrypted file. Wrong password? : ") +
                                              entry
                                        : QStringLiteral("ERROR: Wrong password : ") + entry),
                 qPrintable(error));
        // No password in what the user reads.
        for (const QString& pw : tried)
            QVERIFY2(!error.contains(pw), qPrintable(error));
    }
};

ORVA_TEST_GUILESS_MAIN(TestArchiveTools)
#include "tst_archivetools.moc"
