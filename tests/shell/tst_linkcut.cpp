// A cut cable: the station's link to the server goes down for 10 s, with the station idle
// and with a register open. The window thread never stalls (a heartbeat timer measures its
// event loop), the loss is told within a few seconds, commands that need the server say so
// at once, and the return is noticed and the register catches up.
//
// The server is a private Firebird in a network namespace of its own, joined to a second
// namespace by a veth pair; this test's window thread moves into that second namespace, so
// everything it connects goes over the pair. Needs root (network namespaces): skipped with
// a message otherwise.
#include "AppSettings.h"
#include "AppWiring.h"
#include "Connection.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "ModalScript.h"
#include "PageControl.h"
#include "Ribbon.h"
#include "RibbonClicks.h"
#include "TestMain.h"
#include "U_Data1.h"
#include "U_FOURNISSEUR_CLIENT.h"
#include "U_PRINCIPAL.h"
#include "U_User.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace orva;
using orva::test::ModalScript;

namespace {

const QString kServerIp = QStringLiteral("10.216.0.1");
const QString kStationIp = QStringLiteral("10.216.0.2");

} // namespace

class TestLinkCut : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_serverNs;
    QString m_stationNs;
    bool m_namespaces = false;
    bool m_firebird = false;
    int m_homeNs = -1;
    QString m_password;
    QString m_db;
    std::unique_ptr<TData1> m_data1;
    std::unique_ptr<TF_PRINCIPAL> m_main;
    ScriptedDialogs* m_dialogs = nullptr;

    QString server() const { return kServerIp + QStringLiteral("/3050"); }

    // Runs a command without holding the window thread (its event loop keeps running).
    bool run(const QString& program, const QStringList& args, QString* output = nullptr,
             const QByteArray& input = {}, const QProcessEnvironment& env = {})
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (!env.isEmpty())
            p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForStarted())
            return false;
        if (!input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
        QElapsedTimer clock;
        clock.start();
        while (p.state() != QProcess::NotRunning && clock.elapsed() < 120000)
            QTest::qWait(5);
        const QString out = QString::fromUtf8(p.readAll());
        if (output)
            *output = out;
        const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            qWarning().noquote() << program << args.join(u' ') << "->" << out;
        return ok;
    }

    bool ip(const QStringList& args) { return run(QStringLiteral("ip"), args); }

    // SQL run by the server's own isql, inside the server's namespace (another workstation).
    bool serverSql(const QString& sql, QString* output = nullptr)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        env.insert(QStringLiteral("ISC_PASSWORD"), m_password);
        env.remove(QStringLiteral("FIREBIRD"));
        QString out;
        const bool ok = run(QStringLiteral("ip"),
                            {QStringLiteral("netns"), QStringLiteral("exec"), m_serverNs,
                             QStringLiteral("isql-fb"), QStringLiteral("-q"),
                             QStringLiteral("-bail"), server() + u':' + m_db},
                            &out, sql.toUtf8(), env);
        if (output)
            *output = out;
        return ok && !out.contains(QLatin1String("Statement failed"));
    }

    // Clicks a collapsed ribbon tab's header, then the entry of `command` in its drop-down.
    void clickDropDown(const QString& tabCaption, const QString& command)
    {
        test::clickRibbonDropDown(m_main->dxRibbon1, tabCaption, command);
    }

    int shownContaining(const QString& text) const
    {
        int n = 0;
        for (const QString& t : m_dialogs->texts())
            n += t.contains(text) ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("Cutting a link needs network namespaces, which need root: this test was "
                  "not run.");
        QVERIFY(m_dir.isValid());
        // The server runs as its own user: it must reach its folder.
        QVERIFY(QFile::setPermissions(
            m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadOther | QFileDevice::ExeOther |
                              QFileDevice::ReadGroup | QFileDevice::ExeGroup));
        const QString id = QString::number(QCoreApplication::applicationPid());
        m_serverNs = QStringLiteral("orva-cut-srv-") + id;
        m_stationNs = QStringLiteral("orva-cut-sta-") + id;
        QVERIFY(ip({QStringLiteral("netns"), QStringLiteral("add"), m_serverNs}));
        m_namespaces = true;
        QVERIFY(ip({QStringLiteral("netns"), QStringLiteral("add"), m_stationNs}));
        QVERIFY(ip({QStringLiteral("-n"), m_serverNs, QStringLiteral("link"), QStringLiteral("add"),
                    QStringLiteral("eth0"), QStringLiteral("type"), QStringLiteral("veth"),
                    QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("eth0"),
                    QStringLiteral("netns"), m_stationNs}));
        for (const auto& [ns, address] :
             {std::pair{m_serverNs, kServerIp}, std::pair{m_stationNs, kStationIp}}) {
            QVERIFY(ip({QStringLiteral("-n"), ns, QStringLiteral("addr"), QStringLiteral("add"),
                        address + QStringLiteral("/24"), QStringLiteral("dev"),
                        QStringLiteral("eth0")}));
            QVERIFY(ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"),
                        QStringLiteral("eth0"), QStringLiteral("up")}));
            QVERIFY(ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"),
                        QStringLiteral("lo"), QStringLiteral("up")}));
        }

        // The private Firebird, listening on the server's address only.
        const QString fb = m_dir.filePath(QStringLiteral("fb"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FB_ADDRESS"), kServerIp);
        env.insert(QStringLiteral("FB_PORT"), QStringLiteral("3050"));
        QVERIFY(run(QStringLiteral("ip"),
                    {QStringLiteral("netns"), QStringLiteral("exec"), m_serverNs,
                     QStringLiteral(ORVA_SCRIPTS_DIR "/fbtest.sh"), QStringLiteral("start"), fb},
                    nullptr, {}, env));
        m_firebird = true;
        QFile instance(fb + QStringLiteral("/instance.env"));
        QVERIFY(instance.open(QIODevice::ReadOnly));
        QString dbDir;
        for (const QByteArray& line : instance.readAll().split('\n')) {
            if (line.startsWith("FB_PASSWORD="))
                m_password = QString::fromUtf8(line.mid(12));
            if (line.startsWith("FB_DBDIR="))
                dbDir = QString::fromUtf8(line.mid(9));
        }
        QVERIFY(!m_password.isEmpty() && !dbDir.isEmpty());
        m_db = dbDir + QStringLiteral("/linkcut.fdb");
        QFile schema(QStringLiteral(ORVA_SCHEMA_SQL));
        QVERIFY(schema.open(QIODevice::ReadOnly));
        QProcessEnvironment isqlEnv = QProcessEnvironment::systemEnvironment();
        isqlEnv.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        isqlEnv.insert(QStringLiteral("ISC_PASSWORD"), m_password);
        isqlEnv.remove(QStringLiteral("FIREBIRD"));
        QString out;
        QVERIFY2(run(QStringLiteral("ip"),
                     {QStringLiteral("netns"), QStringLiteral("exec"), m_serverNs,
                      QStringLiteral("isql-fb"), QStringLiteral("-q"), QStringLiteral("-bail")},
                     &out,
                     QStringLiteral("CREATE DATABASE '%1:%2' PAGE_SIZE 8192 DEFAULT CHARACTER SET "
                                    "UTF8;\n")
                             .arg(server(), m_db)
                             .toUtf8() +
                         schema.readAll(),
                     isqlEnv),
                 qPrintable(out));
        QVERIFY(serverSql(QStringLiteral(
            "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 1, 'ALPHA');")));

        // From here on the window thread (and every thread it starts) lives in the station's
        // namespace: the server is reached over the pair only.
        m_homeNs = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        QVERIFY(m_homeNs >= 0);
        const int station =
            ::open(qPrintable(QStringLiteral("/run/netns/") + m_stationNs), O_RDONLY | O_CLOEXEC);
        QVERIFY(station >= 0);
        QCOMPARE(::setns(station, CLONE_NEWNET), 0);
        ::close(station);

        const QString settings = m_dir.filePath(QStringLiteral("settings.ini"));
        qputenv("ORVA_SETTINGS", settings.toUtf8());
        AppSettings s;
        s.adminUser = QStringLiteral("SYSDBA");
        s.adminPassword = m_password;
        QVERIFY(s.save());
        m_data1 = std::make_unique<TData1>();
        QString error;
        QVERIFY2(m_data1->connectTo(server(), m_db, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        m_main.reset();
        m_data1.reset();
        Dialogs::install(nullptr);
        if (m_homeNs >= 0) {
            ::setns(m_homeNs, CLONE_NEWNET);
            ::close(m_homeNs);
        }
        if (m_firebird)
            run(QStringLiteral(ORVA_SCRIPTS_DIR "/fbtest.sh"),
                {QStringLiteral("stop"), m_dir.filePath(QStringLiteral("fb"))});
        if (m_namespaces) {
            ip({QStringLiteral("netns"), QStringLiteral("del"), m_serverNs});
            ip({QStringLiteral("netns"), QStringLiteral("del"), m_stationNs});
        }
    }

    // A started station: the main window wired to the real registers, logged in, its
    // messages going to the scripted boxes, its connection watched as start-up does.
    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        m_main = std::make_unique<TF_PRINCIPAL>(QCoreApplication::applicationFilePath());
        m_main->setData1(m_data1.get());
        m_data1->setStatusView(m_main.get());
        TF_PRINCIPAL* main = m_main.get();
        m_data1->setFeedback(
            {{}, [main](const QString& text) { Dialogs::instance().message(main, text); }, {}});
        wireWindows(*m_main, *m_data1);
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("admin"));
        ModalScript<TF_User> login([](TF_User* w) {
            QTest::mouseClick(w->PASS, Qt::LeftButton);
            QTest::keyClicks(w->PASS, QStringLiteral("admin"));
            QTest::keyClick(w->PASS, Qt::Key_Return);
        });
        m_main->resize(1200, 800);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        QTRY_VERIFY(login.seen);
        m_data1->watchConnection(3000);
    }

    void cleanup()
    {
        m_data1->watchConnection(0);
        m_data1->setStatusView(nullptr);
        m_data1->setFeedback({});
        if (m_main)
            m_main->closeRegisterTabs();
        m_main.reset();
        Dialogs::install(nullptr);
        // Whatever happened, the link is up for the next case.
        ip({QStringLiteral("-n"), m_serverNs, QStringLiteral("link"), QStringLiteral("set"),
            QStringLiteral("eth0"), QStringLiteral("up")});
    }

    void cutLinkKeepsTheWindowLive_data()
    {
        QTest::addColumn<bool>("registerOpen");
        QTest::addColumn<int>("partner"); // added on the server during the cut
        QTest::newRow("station idle") << false << 101;
        QTest::newRow("register open") << true << 102;
    }
    void cutLinkKeepsTheWindowLive()
    {
        QFETCH(bool, registerOpen);
        QFETCH(int, partner);
        TF_FOURNISSEUR_CLIENT* reg = nullptr;
        if (registerOpen) {
            clickDropDown(QStringLiteral("OPERATIONS"), QStringLiteral("B_FOURNISSEUR"));
            PageControl* tabs = m_main->cxPageControl2;
            QTRY_COMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("FOURNISSEUR"));
            reg = tabs->currentWidget()->findChild<TF_FOURNISSEUR_CLIENT*>();
            QTRY_VERIFY(reg && reg->isVisible());
            QTRY_VERIFY(reg->FOURNISSEUR_CLIENT->isOpen());
        }
        QTest::qWait(3500); // the watch has asked at least once over the link

        // The window thread's heartbeat: the longest time between two ticks.
        QElapsedTimer beat;
        qint64 longest = 0;
        QTimer heart;
        connect(&heart, &QTimer::timeout, this, [&] { longest = qMax(longest, beat.restart()); });
        beat.start();
        heart.start(20);

        // The cable is pulled and put back by a process of its own: its 10 s never depend on
        // this thread, and each end prints when it happened.
        QProcess cable;
        cable.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("ip -n %1 link set eth0 down && date +%s%3N && sleep 10 && "
                                    "ip -n %1 link set eth0 up && date +%s%3N")
                         .arg(m_serverNs)});
        QVERIFY(cable.waitForStarted());
        QTRY_VERIFY(cable.canReadLine());
        const qint64 cut = cable.readLine().trimmed().toLongLong();
        QVERIFY(cut > 0);
        auto now = [] { return QDateTime::currentMSecsSinceEpoch(); };
        // Another workstation goes on working on the server meanwhile.
        QVERIFY(serverSql(
            QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', %1, "
                           "'PENDANT LA COUPURE');")
                .arg(partner)));

        QTRY_VERIFY_WITH_TIMEOUT(shownContaining(QStringLiteral("est perdue")) == 1, 15000);
        const qint64 told = now() - cut;
        QVERIFY2(told < 7000,
                 qPrintable(QStringLiteral("the loss was told %1 ms after the cut").arg(told)));
        QString lostText;
        for (const QString& t : m_dialogs->texts())
            if (t.contains(QLatin1String("est perdue")))
                lostText = t;
        QVERIFY2(lostText.startsWith(
                     QStringLiteral("La connexion au serveur %1 est perdue.\n").arg(server())),
                 qPrintable(lostText));
        QVERIFY(m_data1->connectionLost());

        if (registerOpen) {
            // A command that needs the server says so at once.
            m_dialogs->shown.clear();
            QElapsedTimer command;
            command.start();
            clickDropDown(QStringLiteral("OPERATIONS"), QStringLiteral("B_CLIENT"));
            QTRY_VERIFY(!m_dialogs->shown.isEmpty());
            QVERIFY2(command.elapsed() < 2000, qPrintable(QString::number(command.elapsed())));
            QCOMPARE(m_dialogs->shown.first().kind, QStringLiteral("error"));
            QVERIFY2(m_dialogs->shown.first().text.startsWith(
                         QStringLiteral("La connexion au serveur %1 est perdue.").arg(server())),
                     qPrintable(m_dialogs->shown.first().text));
        }

        // The cable stays out for 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(cable.state() == QProcess::NotRunning, 20000);
        QCOMPARE(cable.exitCode(), 0);
        const qint64 up = cable.readLine().trimmed().toLongLong();
        QVERIFY(up - cut >= 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shownContaining(QStringLiteral("est rétablie")) == 1, 30000);
        const qint64 back = now() - up;
        heart.stop();
        QVERIFY2(longest < 500,
                 qPrintable(QStringLiteral("the window thread stalled %1 ms").arg(longest)));
        QVERIFY2(back < 10000,
                 qPrintable(QStringLiteral("the return was noticed after %1 ms").arg(back)));
        QVERIFY(!m_data1->connectionLost());
        QCOMPARE(m_data1->currentUser(), QStringLiteral("admin"));
        if (registerOpen) {
            // The register catches up with what was added during the cut.
            QTRY_VERIFY_WITH_TIMEOUT(
                reg->FOURNISSEUR_CLIENT->locate(QStringLiteral("CODE"), partner), 10000);
        }
        // And works again: a statement goes through.
        const auto works =
            m_data1->C1->scalar(QStringLiteral("select count(*) from FOURNISSEUR_CLIENT"));
        QVERIFY2(works, qPrintable(works.message()));
        qInfo().noquote() << QStringLiteral("lost told after %1 ms, back noticed %2 ms after the "
                                            "link returned, longest stall %3 ms")
                                 .arg(told)
                                 .arg(back)
                                 .arg(longest);
    }
};

ORVA_TEST_MAIN(TestLinkCut)
#include "tst_linkcut.moc"
