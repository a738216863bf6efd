#pragma once

#include "Connection.h"

#include <QMap>
#include <QString>

namespace orva::proof {

/// What a table holds, as far as a backup's proof compares it: its rows and, for each
/// amount column (floating or scaled numbers, computed columns left out), the sum of its
/// values each taken as NUMERIC(18,2), as the server writes that sum.
struct TableFigures {
    qint64 rows = 0;
    QMap<QString, QString> sums;
    bool operator==(const TableFigures&) const = default;
};

/// The figures of every table of a database, by table name.
using Figures = QMap<QString, TableFigures>;

/// Reads the figures of every table of the database of `c` but those named in `leftOut`
/// (system, temporary and external tables and views are never read). Run inside an open
/// transaction, they are that transaction's view of the database. False with the
/// database's message.
bool readFigures(data::Connection& c, const QStringList& leftOut, Figures* figures,
                 QString* error = nullptr);

/// Where `restored` differs from `working`, a table per line ("OPERATION : 1000 lignes dans
/// la base, 999 dans la copie restaurée"); empty when they are the same.
QString difference(const Figures& working, const Figures& restored);

/// One line saying what was compared: tables, rows and amount columns.
QString summary(const Figures& figures);

} // namespace orva::proof
