// Data layer figures against the private test server: opening the purchases list into a
// DataSet versus a bare fetch of the same query, its memory, event latency between two
// connections, and the refresh of a 10,000-row set.
#include "BenchUtil.h"
#include "Connection.h"
#include "DataSet.h"
#include "EventAlerter.h"
#include "TestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

using namespace orva;
using namespace orva::bench;

namespace {

// The partner's name comes from a scalar subquery rather than a join, so an operation whose CODE
// matches no partner still comes back, with a null NOM, and the row count stays that of the side.
const QString kOperations = QStringLiteral(
    "select A.*\n"
    ",(select NOM from FOURNISSEUR_CLIENT AS B WHERE B.F_C=A.F_C AND B.CODE=A.CODE) AS NOM\n"
    "from Operation AS A\nwhere F_C=:F_C1");

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    auto conns = benchDatabase(QStringLiteral("bench_data"), 2, out);
    if (conns.empty())
        return 1;
    // Borrowed pointers: conns keeps ownership and is declared before the data sets and the
    // alerter, so it is destroyed after them.
    data::Connection* c1 = conns[0].get();
    data::Connection* c2 = conns[1].get();
    QElapsedTimer fill;
    fill.start();
    // Later steps rely on side C holding partner 1 and operations 1 and 5000.
    if (!fillSide(*c1, QStringLiteral("F"), 2000, 100000) ||
        !fillSide(*c1, QStringLiteral("C"), 200, 10000)) {
        out << "Cannot fill the database" << Qt::endl;
        return 1;
    }
    out << "Filled 100,000 purchases / 2,000 suppliers and 10,000 sales in " << fill.elapsed()
        << " ms" << Qt::endl;

    // 1. Opening the purchases list: bare fetch versus DataSet.
    const double rssBefore = rssMiB();
    int bareRows = 0;
    // Prepares, binds and fetches on every run, so the timing covers the whole query. Forward-only
    // mode spares the driver from keeping rows already passed, and reading each value makes the
    // baseline pay for fetching the columns too.
    auto bare = [&] {
        QSqlQuery q(c1->db());
        q.setForwardOnly(true);
        q.prepare(kOperations);
        q.bindValue(QStringLiteral(":F_C1"), QStringLiteral("F"));
        q.exec();
        const int cols = q.record().count();
        // Reset per run, so the count printed is that of the last run and not the sum of all six.
        bareRows = 0;
        while (q.next()) {
            for (int i = 0; i < cols; ++i)
                (void)q.value(i);
            ++bareRows;
        }
    };
    data::DataSet ds(c1);
    ds.setSql(kOperations);
    ds.setParam(QStringLiteral("F_C1"), QStringLiteral("F"));
    ds.setUpdateTable(QStringLiteral("OPERATION"));
    ds.setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});
    auto open = [&] {
        if (!ds.open())
            qWarning("open failed");
    };
    bare(); // warm the server's cache once for both
    QList<double> bareT, dsT;
    for (int i = 0; i < 5; ++i) {
        // One run of each per round, so a change in machine load falls on both series.
        bareT << medianMs(1, bare);
        dsT << medianMs(1, open);
    }
    std::sort(bareT.begin(), bareT.end());
    std::sort(dsT.begin(), dsT.end());
    // Index 2 is the middle of five sorted times; it has to follow the round count above.
    const double bareMs = bareT.at(2), dsMs = dsT.at(2);
    out << "Open purchases list (" << ds.rowCount() << " rows, bare fetch " << bareRows
        << " rows): bare " << QString::number(bareMs, 'f', 1) << " ms, DataSet "
        << QString::number(dsMs, 'f', 1) << " ms, ratio " << QString::number(dsMs / bareMs, 'f', 2)
        << " (goal <= 1.3)" << Qt::endl;
    // Has to come before the close below, since the difference is meant to include the rows the
    // set holds. The peak covers the whole process so far, the fill and the bare fetches included.
    out << "Memory: peak RSS " << QString::number(peakRssMiB(), 'f', 1) << " MiB, of which "
        << QString::number(rssMiB() - rssBefore, 'f', 1)
        << " MiB held by the open DataSet (goal: peak <= 150 MB)" << Qt::endl;
    ds.close();

    // 2. Commit on one connection to signal on the other.
    data::EventAlerter ev(c1, {QStringLiteral("EV_FOURNISSEUR_CLIENT")});
    ev.start();
    QList<double> lat;
    for (int i = 0; i < 30; ++i) {
        bool got = false;
        QElapsedTimer t;
        // The lambda holds a reference to this round's flag, hence the disconnect before the round
        // ends.
        auto conn = QObject::connect(&ev, &data::EventAlerter::eventReceived, [&] { got = true; });
        // Started before the update, so the latency includes running that statement.
        t.start();
        must(c2->exec(
            QStringLiteral("update FOURNISSEUR_CLIENT set TEL = :T where F_C='C' and CODE=1"),
            {{QStringLiteral("T"), QString::number(i)}}));
        // The signal needs a turning event loop. A round without one gives up after 5 seconds and
        // is still recorded, showing as a maximum near 5000 ms.
        while (!got && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        lat << t.nsecsElapsed() / 1e6;
        QObject::disconnect(conn);
    }
    std::sort(lat.begin(), lat.end());
    out << "Commit-to-signal latency on a second connection: median "
        << QString::number(lat.at(lat.size() / 2), 'f', 2) << " ms, max "
        << QString::number(lat.last(), 'f', 2) << " ms (goal <= 20 ms)" << Qt::endl;

    // 3. Refresh of a 10,000-row set keeping its current row.
    data::DataSet sales(c1);
    sales.setSql(kOperations);
    sales.setParam(QStringLiteral("F_C1"), QStringLiteral("C"));
    sales.setUpdateTable(QStringLiteral("OPERATION"));
    sales.setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});
    if (!sales.open())
        return 1;
    sales.locate(QStringLiteral("NUM"), 5000);
    int round = 0;
    // The other connection's update is inside the timed part; the counter gives OBSERVATION a new
    // value each run, 1 to 7.
    const double refreshMs = medianMs(7, [&] {
        must(c2->exec(
            QStringLiteral("update OPERATION set OBSERVATION = :O where F_C='C' and NUM=1"),
            {{QStringLiteral("O"), QString::number(++round)}}));
        if (!sales.refresh())
            qWarning("refresh failed");
    });
    out << "Refresh of " << sales.rowCount()
        << " rows after another connection's change: " << QString::number(refreshMs, 'f', 1)
        << " ms; current row kept: "
        << (sales.value(QStringLiteral("NUM")).toInt() == 5000 ? "yes" : "NO") << Qt::endl;
    return 0;
}
