#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <utility>

namespace orva::bench {

/// Median wall time of fn over n runs, in milliseconds.
inline double medianMs(int n, const std::function<void()>& fn)
{
    QList<double> t;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        t << timer.nsecsElapsed() / 1e6;
    }
    std::sort(t.begin(), t.end());
    return t.at(t.size() / 2);
}

/// Medians of two timed actions run alternately, so both meet the same machine state;
/// `reset`, when given, runs untimed after each of them (to undo what it wrote). With
/// `pairedRatio`, also the median of each round's own b / a: on a busy machine load comes
/// and goes over seconds, and the two runs of one round meet nearly the same load.
inline std::pair<double, double> alternating(int n, const std::function<void()>& a,
                                             const std::function<void()>& b,
                                             const std::function<void()>& reset = {},
                                             double* pairedRatio = nullptr)
{
    QList<double> ta, tb, ratios;
    for (int i = 0; i < n; ++i) {
        ta << medianMs(1, a);
        if (reset)
            reset();
        tb << medianMs(1, b);
        if (reset)
            reset();
        ratios << tb.last() / ta.last();
    }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    std::sort(ratios.begin(), ratios.end());
    if (pairedRatio)
        *pairedRatio = ratios.at(n / 2);
    return {ta.at(n / 2), tb.at(n / 2)};
}

/// Longest time the event loop of this thread went without turning while started: a timer
/// that should fire every millisecond notes the widest gap between two of its turns.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_clock.nsecsElapsed() / 1e6);
            m_clock.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    /// Milliseconds of the longest gap so far (the gap still open included).
    double longestMs() const { return qMax(m_longest, m_clock.nsecsElapsed() / 1e6); }
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_longest = 0;
};

/// Peak resident set size of this process so far, in MiB (VmHWM).
inline double peakRssMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

/// Current resident set size, in MiB (VmRSS).
inline double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace orva::bench

#include "Connection.h"
#include "HeapSettings.h"
#include "TestServer.h"

#include <QDebug>
#include <QTextStream>
#include <memory>
#include <vector>

namespace orva::bench {

/// A statement a measurement depends on: when it fails the figures would mean nothing, so
/// the run stops with the reason.
inline void must(const Result<>& step)
{
    if (!step)
        qFatal("%s", qPrintable(step.message()));
}

/// Fills one side with `partners` partners and `operations` operations spread over them
/// (a third of them delivery notes), `settled` of each operation's total already paid.
/// Runs as one EXECUTE BLOCK on the server, which is fast.
inline bool fillSide(data::Connection& c, const QString& side, int partners, int operations,
                     int settled = 0)
{
    QString error;
    const bool ok =
        c.exec(QStringLiteral(
                   "execute block as\n"
                   "declare i integer = 1;\n"
                   "declare p integer = %2;\n"
                   "declare n integer = %3;\n"
                   "begin\n"
                   "  while (i <= p) do begin\n"
                   "    insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM, ADRESSE, VILLE, TEL)\n"
                   "    values ('%1', :i, 'PARTENAIRE ' || :i, 'Rue ' || :i, 'ALGER',\n"
                   "      '021 00 00');\n"
                   "    i = i + 1;\n"
                   "  end\n"
                   "  i = 1;\n"
                   "  while (i <= n) do begin\n"
                   "    insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, CODE, "
                   "TOTAL_HT, TOTAL_TVA, TIMBRE, TOTAL_TTC, MOD_REG, SELECT1, REGLER, REST)\n"
                   "    values ('%1', :i, iif(mod(:i, 3) = 0, 'BL', 'Facture'), 'F-' || :i,\n"
                   "      dateadd(mod(:i, 700) day to date '2025-01-01'), mod(:i, :p) + 1,\n"
                   "      1000 + mod(:i, 97), 190, 10, 1200 + mod(:i, 97), 'ESPECE', 0, %4,\n"
                   "      1200 + mod(:i, 97) - %4);\n"
                   "    i = i + 1;\n"
                   "  end\n"
                   "end")
                   .arg(side)
                   .arg(partners)
                   .arg(operations)
                   .arg(settled))
            .ok(&error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

/// `connections` open connections to a database of the test server; none (said why on
/// `out`) when one of them fails.
inline std::vector<std::unique_ptr<data::Connection>>
benchConnections(const QString& path, int connections, QTextStream& out)
{
    std::vector<std::unique_ptr<data::Connection>> conns;
    QString error;
    for (int i = 0; i < connections && !path.isEmpty(); ++i) {
        auto c = test::TestServer::instance().connect(path, &error);
        if (!c)
            break;
        conns.push_back(std::move(c));
    }
    if (int(conns.size()) != connections) {
        out << "Cannot connect: " << error << Qt::endl;
        conns.clear();
    }
    return conns;
}

/// A fresh database of the benchmark's own on the test server, with REMISE added as the
/// program does after connecting, and `connections` open connections to it. Says why on
/// `out` and returns none when the server is missing or refuses.
inline std::vector<std::unique_ptr<data::Connection>>
benchDatabase(const QString& name, int connections, QTextStream& out)
{
    // Measured under the program's own heap setting, which its main() makes first.
    keepFreedMemory();
    test::TestServer& server = test::TestServer::instance();
    if (!server.isAvailable()) {
        out << "No test server: run through ctest -L bench (fixture FB)." << Qt::endl;
        return {};
    }
    QString error;
    const QString path = server.createDatabase(name, true, &error);
    if (path.isEmpty()) {
        out << "Cannot create the database: " << error << Qt::endl;
        return {};
    }
    auto conns = benchConnections(path, connections, out);
    if (!conns.empty())
        must(conns.front()->exec(
            QStringLiteral("Alter TABLE OPERATION  ADD REMISE DOUBLE PRECISION")));
    return conns;
}

} // namespace orva::bench
