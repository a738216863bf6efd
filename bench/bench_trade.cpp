// Operations register figures against the private test server: opening the "ACHAT"
// register (query, model, grid shown offscreen) versus a bare fetch of the same query, a
// find keystroke over 100,000 rows, and the refresh after another connection's change.
#include "BenchUtil.h"
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "GridFilterModel.h"
#include "TestServer.h"
#include "U_Operation.h"

#include "EventAlerter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <ctime>

using namespace orva;
using namespace orva::bench;

namespace {

/// CPU time this thread has used, in milliseconds (its work, whatever the machine's load).
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    auto conns = benchDatabase(QStringLiteral("bench_trade"), 2, out);
    if (conns.empty())
        return 1;
    data::Connection* c1 = conns[0].get();
    data::Connection* c2 = conns[1].get();
    if (!fillSide(*c1, QStringLiteral("F"), 2000, 100000)) {
        out << "Cannot fill the database" << Qt::endl;
        return 1;
    }
    out << "Filled 100,000 purchases and 2,000 suppliers" << Qt::endl;

    // 1. Opening the register versus a bare fetch of its query.
    TF_Operation probe(c1, QStringLiteral("ACHAT"));
    const QString sql = probe.Q;
    int bareRows = 0;
    auto bare = [&] {
        QSqlQuery q(c1->db());
        q.setForwardOnly(true);
        q.prepare(sql);
        q.bindValue(QStringLiteral(":F_C1"), QStringLiteral("F"));
        q.exec();
        const int cols = q.record().count();
        bareRows = 0;
        while (q.next()) {
            for (int i = 0; i < cols; ++i)
                (void)q.value(i);
            ++bareRows;
        }
    };
    int shownRows = 0;
    QList<double> closeT;
    // Until the grid's first paint; closing the register (freeing its rows) is timed apart.
    auto openRegister = [&] {
        QElapsedTimer t;
        t.start();
        auto* w = new TF_Operation(c1, QStringLiteral("ACHAT"));
        w->resize(1280, 720);
        w->show();
        QApplication::processEvents(); // first paint of the grid
        const double shown = t.nsecsElapsed() / 1e6;
        shownRows = w->G_OPERATION->shownRowCount();
        t.restart();
        delete w;
        closeT << t.nsecsElapsed() / 1e6;
        return shown;
    };
    bare(); // warm the server's cache once for both
    QList<double> bareT, regT;
    for (int i = 0; i < 7; ++i) {
        bareT << medianMs(1, bare);
        regT << openRegister();
    }
    const double bareMs = median(bareT), regMs = median(regT);
    out << "Open ACHAT register (" << shownRows << " rows shown, bare fetch " << bareRows
        << " rows): bare " << QString::number(bareMs, 'f', 1) << " ms, register shown "
        << QString::number(regMs, 'f', 1) << " ms, ratio "
        << QString::number(regMs / bareMs, 'f', 2) << " (goal <= 1.2); closing it "
        << QString::number(median(closeT), 'f', 1) << " ms" << Qt::endl;

    // 2. Find keystrokes in the search box, painted, once the register is open and its text
    //    index built in the background (the event loop's longest stall meanwhile).
    TF_Operation w(c1, QStringLiteral("ACHAT"));
    w.resize(1280, 720);
    StallMeter stall;
    QElapsedTimer opened;
    opened.start();
    w.show();
    QApplication::processEvents();
    const double shownMs = opened.nsecsElapsed() / 1e6;
    stall.start();
    while (!w.G_OPERATION->viewModel()->isFindPrepared() && opened.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double indexMs = opened.nsecsElapsed() / 1e6 - shownMs;
    out << "Find text index of " << w.OPERATION->rowCount() << " rows built in the background in "
        << QString::number(indexMs, 'f', 0) << " ms after the register was shown; longest "
        << "event-loop stall meanwhile " << QString::number(stall.longestMs(), 'f', 1) << " ms"
        << Qt::endl;
    stall.stop();
    QStringList each;
    const QStringList typed = {"F",    "F-",  "F-1", "F-12", "F-123",         "F-1234", "F-123",
                               "F-12", "F-1", "f-9", "f-99", "partenaire 19", ""};
    // Each keystroke as the search box gets it, with the grid painted after it.
    auto typeAll = [&](const QString& label) {
        QList<double> keys;
        each.clear();
        double firstKey = 0;
        for (int i = 0; i < typed.size(); ++i) {
            QElapsedTimer t;
            t.start();
            w.RECH_OPERATION->setText(typed.at(i));
            w.G_OPERATION->repaint();
            QApplication::processEvents();
            const double ms = t.nsecsElapsed() / 1e6;
            if (i == 0)
                firstKey = ms;
            keys << ms;
            each << QStringLiteral("\"%1\" %2").arg(typed.at(i), QString::number(ms, 'f', 1));
        }
        std::sort(keys.begin(), keys.end());
        out << "Find keystroke over " << w.OPERATION->rowCount() << " rows" << label << ": first "
            << QString::number(firstKey, 'f', 1) << " ms, median "
            << QString::number(median(keys), 'f', 1) << " ms, max "
            << QString::number(keys.last(), 'f', 1)
            << " ms (goal <= 50 ms each): " << each.join(QStringLiteral(", ")) << Qt::endl;
    };
    typeAll(QString());
    // Sorted by a column, the rows a keystroke brings back are put in their sorted places.
    {
        QElapsedTimer t;
        t.start();
        w.G_OPERATION->sortBy(QStringLiteral("DATEP"), Qt::DescendingOrder);
        w.G_OPERATION->repaint();
        QApplication::processEvents();
        out << "Sorting the " << w.OPERATION->rowCount()
            << " rows by date (a header click): " << QString::number(t.nsecsElapsed() / 1e6, 'f', 1)
            << " ms" << Qt::endl;
    }
    typeAll(QStringLiteral(", sorted by date"));
    w.G_OPERATION->sortBy(QString());
    QApplication::processEvents();

    // 3. Another connection's change reaching the register through the event: the longest
    //    stall of the event loop from the commit until the change is painted, the time to
    //    screen, and the rows the server sent for it.
    w.OPERATION->locate(QStringLiteral("NUM"), 50000);
    const QStringList changes = {
        QStringLiteral("update OPERATION set OBSERVATION = 'x1' where F_C='F' and NUM=1"),
        QStringLiteral("insert into OPERATION (F_C, NUM, N_FACTURE_BL, CODE, TOTAL_TTC, REST) "
                       "values ('F', 200001, 'F-NEW', 1, 10, 10)"),
        QStringLiteral("delete from OPERATION where F_C='F' and NUM=200001"),
        QStringLiteral("update OPERATION set OBSERVATION = 'x2' where F_C='F' and NUM=99999"),
        QStringLiteral("update FOURNISSEUR_CLIENT set NOM = 'RENAMED' where F_C='F' and CODE=7"),
    };
    // What the loop does without any change, on this machine under its present load.
    stall.start();
    {
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    out << "Longest event-loop stall in one idle second (the machine's own noise): "
        << QString::number(stall.longestMs(), 'f', 1) << " ms" << Qt::endl;
    stall.stop();
    // The same changes with the register unsorted, then sorted by date (the rows a change
    // moves go to their sorted places).
    auto applyChanges = [&](const QString& label) {
        QList<double> stalls, screen, cpu, events;
        QStringList fetched;
        each.clear();
        for (const QString& change : changes) {
            int rowsFetched = -1;
            auto conn = QObject::connect(w.OPERATION, &data::DataSet::refreshed,
                                         [&](int rows, bool) { rowsFetched = rows; });
            double eventMs = -1;
            QElapsedTimer t;
            auto onEvent = [&] {
                if (eventMs < 0)
                    eventMs = t.nsecsElapsed() / 1e6;
            };
            auto heard =
                QObject::connect(w.EV_OPERATION, &data::EventAlerter::eventReceived, onEvent);
            auto heard2 = QObject::connect(w.EV_FOURNISSEUR_CLIENT,
                                           &data::EventAlerter::eventReceived, onEvent);
            t.start();
            // The other workstation's commit runs here on this thread: the loop's stalls and
            // this thread's work count from its end, the time to screen from its start.
            must(c2->exec(change));
            stall.start();
            const double cpu0 = threadCpuMs();
            while (rowsFetched < 0 && t.elapsed() < 20000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            w.G_OPERATION->repaint();
            screen << t.nsecsElapsed() / 1e6;
            cpu << threadCpuMs() - cpu0;
            events << eventMs;
            QObject::disconnect(heard);
            QObject::disconnect(heard2);
            // The loop keeps turning a little after the change is shown.
            while (t.elapsed() < screen.last() + 100)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            stalls << stall.longestMs();
            stall.stop();
            fetched << QString::number(rowsFetched);
            each << QStringLiteral("%1/%2/%3/%4 ms")
                        .arg(QString::number(events.last(), 'f', 0),
                             QString::number(screen.last(), 'f', 0),
                             QString::number(stalls.last(), 'f', 0),
                             QString::number(cpu.last(), 'f', 0));
            QObject::disconnect(conn);
        }
        out << "Another connection's change on the register of " << w.OPERATION->rowCount()
            << " rows" << label
            << " (update, insert, delete, update, partner renamed): commit to screen median "
            << QString::number(median(screen), 'f', 1) << " ms, max "
            << QString::number(*std::max_element(screen.begin(), screen.end()), 'f', 1)
            << " ms (goal <= 250); longest event-loop stall "
            << QString::number(*std::max_element(stalls.begin(), stalls.end()), 'f', 1)
            << " ms (goal <= 50); rows fetched " << fetched.join(u',')
            << "; event/screen/stall/UI-thread CPU each " << each.join(QStringLiteral(", "))
            << "; current row kept: "
            << (w.OPERATION->value(QStringLiteral("NUM")).toInt() == 50000 ? "yes" : "NO")
            << Qt::endl;
    };
    applyChanges(QString());
    w.G_OPERATION->sortBy(QStringLiteral("DATEP"), Qt::DescendingOrder);
    QApplication::processEvents();
    w.OPERATION->locate(QStringLiteral("NUM"), 50000);
    applyChanges(QStringLiteral(", sorted by date"));

    // 4. Ten connections with the register open, one change: rows the server sent in all.
    {
        auto more = benchConnections(c1->database(), 10, out);
        std::vector<std::unique_ptr<TF_Operation>> registers;
        for (auto& c : more) {
            registers.push_back(std::make_unique<TF_Operation>(c.get(), QStringLiteral("ACHAT")));
            registers.back()->resize(400, 300);
            registers.back()->show();
            QApplication::processEvents();
        }
        int total = 0, done = 0;
        for (auto& r : registers)
            QObject::connect(r->OPERATION, &data::DataSet::refreshed, [&](int rows, bool) {
                total += rows;
                ++done;
            });
        QElapsedTimer t;
        t.start();
        must(c2->exec(
            QStringLiteral("update OPERATION set REST = REST + 1 where F_C='F' and NUM=2")));
        while (done < int(registers.size()) && t.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        out << registers.size() << " connections with the register open, one row changed: " << total
            << " rows fetched in all, all shown after "
            << QString::number(t.nsecsElapsed() / 1e6, 'f', 0) << " ms" << Qt::endl;
    }
    return 0;
}
