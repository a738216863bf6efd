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

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

using namespace orva;
using namespace orva::bench;

namespace {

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
    auto openRegister = [&] {
        auto* w = new TF_Operation(c1, QStringLiteral("ACHAT"));
        w->resize(1280, 720);
        w->show();
        QApplication::processEvents(); // first paint of the grid
        shownRows = w->G_OPERATION->shownRowCount();
        delete w;
    };
    bare(); // warm the server's cache once for both
    QList<double> bareT, regT;
    for (int i = 0; i < 5; ++i) {
        bareT << medianMs(1, bare);
        regT << medianMs(1, openRegister);
    }
    const double bareMs = median(bareT), regMs = median(regT);
    out << "Open ACHAT register (" << shownRows << " rows shown, bare fetch " << bareRows
        << " rows): bare " << QString::number(bareMs, 'f', 1) << " ms, register "
        << QString::number(regMs, 'f', 1) << " ms, ratio "
        << QString::number(regMs / bareMs, 'f', 2) << " (goal <= 1.5)" << Qt::endl;

    // 2. Find keystrokes in the search box, painted.
    TF_Operation w(c1, QStringLiteral("ACHAT"));
    w.resize(1280, 720);
    w.show();
    QApplication::processEvents();
    QList<double> keys;
    double firstKey = 0;
    const QStringList typed = {"F",    "F-",  "F-1", "F-12", "F-123",         "F-1234", "F-123",
                               "F-12", "F-1", "f-9", "f-99", "partenaire 19", ""};
    for (int i = 0; i < typed.size(); ++i) {
        QElapsedTimer t;
        t.start();
        w.RECH_OPERATION->setText(typed.at(i));
        w.G_OPERATION->repaint();
        QApplication::processEvents();
        const double ms = t.nsecsElapsed() / 1e6;
        if (i == 0)
            firstKey = ms;
        else
            keys << ms;
    }
    std::sort(keys.begin(), keys.end());
    out << "Find keystroke over " << w.OPERATION->rowCount() << " rows: first "
        << QString::number(firstKey, 'f', 1) << " ms (builds the text index), then median "
        << QString::number(median(keys), 'f', 1) << " ms, max "
        << QString::number(keys.last(), 'f', 1) << " ms (goal <= 100 ms)" << Qt::endl;

    // 2b. The same with the text index prepared while the search box has the focus.
    {
        TF_Operation w2(c1, QStringLiteral("ACHAT"));
        w2.resize(1280, 720);
        w2.show();
        w2.activateWindow();
        QApplication::setActiveWindow(&w2);
        w2.RECH_OPERATION->setFocus();
        QElapsedTimer idle;
        idle.start();
        while (!w2.G_OPERATION->viewModel()->isFindPrepared() && idle.elapsed() < 10000)
            QApplication::processEvents();
        const double prepMs = idle.nsecsElapsed() / 1e6;
        QElapsedTimer t;
        t.start();
        w2.RECH_OPERATION->setText(QStringLiteral("F"));
        w2.G_OPERATION->repaint();
        QApplication::processEvents();
        out << "Find, first keystroke after the search box took the focus (index built in "
            << QString::number(prepMs, 'f', 0)
            << " ms of idle slices): " << QString::number(t.nsecsElapsed() / 1e6, 'f', 1) << " ms"
            << Qt::endl;
    }

    // 3. Another connection's change reaching the register through the event.
    w.OPERATION->locate(QStringLiteral("NUM"), 50000);
    QList<double> refresh;
    for (int i = 0; i < 5; ++i) {
        bool done = false;
        auto conn = QObject::connect(w.OPERATION, &data::DataSet::resetDone, [&] { done = true; });
        QElapsedTimer t;
        t.start();
        c2->exec(QStringLiteral("update OPERATION set OBSERVATION = :O where F_C='F' and NUM=1"),
                 {{QStringLiteral("O"), QString::number(i)}});
        while (!done && t.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QApplication::processEvents();
        refresh << t.nsecsElapsed() / 1e6;
        QObject::disconnect(conn);
    }
    out << "Refresh of the register after another connection's change (commit to list re-read, "
        << w.OPERATION->rowCount() << " rows): median " << QString::number(median(refresh), 'f', 1)
        << " ms; current row kept: "
        << (w.OPERATION->value(QStringLiteral("NUM")).toInt() == 50000 ? "yes" : "NO") << Qt::endl;
    return 0;
}
