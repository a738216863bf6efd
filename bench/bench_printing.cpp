// Printing figures against the private test server, each against a bare baseline measured
// in the same run: a 10,000-operation statement to PDF versus a QPdfWriter loop drawing the
// same cells, and the xlsx export of a 100,000-row grid versus a libxlsxwriter loop writing
// the same cells.
#include "BenchUtil.h"
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "Format.h"
#include "PreparedReport.h"
#include "Report.h"
#include "ReportFormat.h"
#include "Templates.h"
#include "TestServer.h"
#include "U_T_EXEL.h"

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextStream>

#include <xlsxwriter.h>

using namespace orva;
using namespace orva::bench;

namespace {

// Serves both halves: the statement binds F_C1 to "F" and the grid export binds it to "C". The
// subselect matches F_C as well as CODE, so an operation of side F with CODE 7 takes the name of
// partner F/7 and not C/7. An operation with no matching partner still comes back, with a null
// NOM.
const QString kOperations = QStringLiteral(
    "select A.*\n"
    ",(select NOM from FOURNISSEUR_CLIENT AS B WHERE B.F_C=A.F_C AND B.CODE=A.CODE) AS NOM\n"
    "from Operation AS A\nwhere F_C=:F_C1");

/// The same cells as the statement's rows, drawn straight onto a PDF writer.
void barePdf(const data::DataSet& ds, const QString& path)
{
    QPdfWriter w(path);
    w.setResolution(1200);
    // With zero margins the painter's origin is the corner of the sheet, so the 5 mm border has to
    // be added to the coordinates by hand below.
    w.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(),
                                QPageLayout::Millimeter));
    QPainter p(&w);
    // Device dots per millimetre at the resolution set above, about 47.24. Positions and widths
    // below are in millimetres and are multiplied by this only when drawn; a change of resolution
    // must be made in both places.
    const double k = 1200 / 25.4;
    report::Style st;
    const QFont font = report::styleFont(st);
    p.setFont(font);
    // Column edges in millimetres, one more than the seven columns: column c runs from xs[c] to
    // xs[c + 1], so column 1 is 91 - 63 = 28 mm wide.
    const double xs[] = {0, 63, 91, 124, 179, 215, 251, 287};
    // The first page leaves 76 mm free above the rows; later pages start at 5 mm.
    double y = 5 + 76;
    const int nameCol = ds.fieldIndex("NOM"), kind = ds.fieldIndex("FACT_BL"),
              date = ds.fieldIndex("DATEP"), num = ds.fieldIndex("N_FACTURE_BL"),
              ttc = ds.fieldIndex("TOTAL_TTC"), reg = ds.fieldIndex("REGLER"),
              rest = ds.fieldIndex("REST");
    for (int r = 0; r < ds.rowCount(); ++r) {
        // Tested before a row is drawn, so the last row leaves no blank page behind it. Rows step
        // by 8 mm and the last may start at 192 mm: the first page takes 14 (81 to 185) and each
        // later one 24 (5 to 189), which makes 418 pages for 10,000 rows.
        if (y + 8 > 200) {
            w.newPage();
            y = 5;
        }
        const QString texts[] = {u' ' + ds.value(r, nameCol).toString(),
                                 ds.value(r, kind).toString(),
                                 Format::date(ds.value(r, date).toDate()),
                                 ds.value(r, num).toString(),
                                 report::patternAmount(ds.value(r, ttc).toDouble()),
                                 report::patternAmount(ds.value(r, reg).toDouble()),
                                 report::patternAmount(ds.value(r, rest).toDouble())};
        p.setPen(QPen(Qt::black, 0.26 * k));
        for (int c = 0; c < 7; ++c) {
            // The box is 6 mm high within the 8 mm step, which leaves 2 mm between rows. The text
            // is inset by 0.5 mm on each side, the border is not.
            const QRectF cell((5 + xs[c]) * k, y * k, (xs[c + 1] - xs[c]) * k, 6 * k);
            p.drawText(cell.adjusted(0.5 * k, 0, -0.5 * k, 0),
                       (c >= 4   ? Qt::AlignRight
                        : c == 0 ? Qt::AlignLeft
                                 : Qt::AlignHCenter) |
                           Qt::AlignVCenter | Qt::TextWordWrap,
                       texts[c]);
            p.drawRect(cell);
        }
        y += 8;
    }
    // Ending the painter finishes the PDF, so that cost falls inside the timed call.
    p.end();
}

/// The same cells as the grid export, written straight with libxlsxwriter.
void bareXlsx(const data::DataSet& ds, const QString& path)
{
    const QByteArray file = path.toLocal8Bit();
    lxw_workbook_options options{};
    // In this mode a row is flushed to disk once a later one is begun, so cells must be written in
    // row order: headings, data, then the footer.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(file.constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* amount = workbook_add_format(wb);
    format_set_num_format(amount, "#,##0.00");
    lxw_format* dateF = workbook_add_format(wb);
    format_set_num_format(dateF, "dd/mm/yyyy");
    const char* heads[] = {"N°", "NOM", "FACT/BL", "DATE", "TOTAL TTC", "RESTE"};
    for (int c = 0; c < 6; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), heads[c], nullptr);
    const int num = ds.fieldIndex("NUM"), nom = ds.fieldIndex("NOM"),
              kind = ds.fieldIndex("FACT_BL"), date = ds.fieldIndex("DATEP"),
              ttc = ds.fieldIndex("TOTAL_TTC"), rest = ds.fieldIndex("REST");
    // Totals are gathered along the way because libxlsxwriter does not calculate formulas; the
    // footer has to hand it their results.
    double s1 = 0, s2 = 0;
    for (int r = 0; r < ds.rowCount(); ++r) {
        // Row 0 holds the headings. Library rows count from 0 and sheet rows from 1, so r = 0
        // lands in sheet row 2 and r = 99,999 in sheet row 100,001, the bounds of the footer's
        // ranges.
        const lxw_row_t row = lxw_row_t(r + 1);
        worksheet_write_number(ws, row, 0, ds.value(r, num).toDouble(), nullptr);
        worksheet_write_string(ws, row, 1, ds.value(r, nom).toString().toUtf8().constData(),
                               nullptr);
        worksheet_write_string(ws, row, 2, ds.value(r, kind).toString().toUtf8().constData(),
                               nullptr);
        const QDate d = ds.value(r, date).toDate();
        lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
        worksheet_write_datetime(ws, row, 3, &dt, dateF);
        const double a = ds.value(r, ttc).toDouble(), b = ds.value(r, rest).toDouble();
        s1 += a;
        s2 += b;
        worksheet_write_number(ws, row, 4, a, amount);
        worksheet_write_number(ws, row, 5, b, amount);
    }
    const lxw_row_t foot = lxw_row_t(ds.rowCount() + 1);
    // The last argument is the stored result a reader shows before recalculating. The ranges are
    // fixed text for 100,000 rows, so they must change together with the number of operations
    // main() fills for side C.
    worksheet_write_formula_num(ws, foot, 0, "=ROWS(A2:A100001)", nullptr, ds.rowCount());
    worksheet_write_formula_num(ws, foot, 4, "=SUM(E2:E100001)", amount, s1);
    worksheet_write_formula_num(ws, foot, 5, "=SUM(F2:F100001)", amount, s2);
    // Writes the file out and frees the workbook with its sheet and formats; none of those
    // pointers may be used afterwards.
    workbook_close(wb);
}

} // namespace

// Each half opens its query before the timing starts, so both contenders read rows already fetched
// and the server's work is in neither figure. The exit code is 1 if the preparation, a query or a
// grid export fails; missing a goal only shows in the printed ratio.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    auto conns = benchDatabase(QStringLiteral("bench_printing"), 1, out);
    if (conns.empty())
        return 1;
    data::Connection* c1 = conns[0].get();
    QString error;
    if (!fillSide(*c1, QStringLiteral("F"), 300, 10000, 100) ||
        !fillSide(*c1, QStringLiteral("C"), 500, 100000, 100)) {
        out << "Cannot prepare the database" << Qt::endl;
        return 1;
    }
    QTemporaryDir tmp;

    // --- statement of 10,000 operations to PDF -----------------------------------------
    data::DataSet identity(c1);
    identity.setSql("select A.* from IDENTITE AS A");
    data::DataSet ops(c1);
    ops.setSql(kOperations);
    ops.setParam("F_C1", "F");
    // The second query is not tried if the first fails, so the text printed is that of the one
    // that failed.
    if (!identity.open().ok(&error) || !ops.open().ok(&error)) {
        out << error << Qt::endl;
        return 1;
    }
    // Built once, outside the timing; each round then prepares a new PreparedReport from it and
    // exports that.
    auto tmpl = printing::R_OPERATION(&identity, &ops);
    int pages = 0;
    const auto [bare, ours] = alternating(
        5, [&] { barePdf(ops, tmp.filePath("bare.pdf")); },
        [&] {
            report::PreparedReport r;
            tmpl->prepare(&r);
            pages = r.pageCount();
            r.exportPdf(tmp.filePath("statement.pdf"));
        });
    out << QString(
               "statement to PDF, %1 operations, %2 pages: report %3 ms, bare QPdfWriter %4 ms, "
               "ratio %5 (goal <= 1.3)")
               .arg(ops.rowCount())
               .arg(pages)
               .arg(ours, 0, 'f', 0)
               .arg(bare, 0, 'f', 0)
               .arg(ours / bare, 0, 'f', 2)
        << Qt::endl;

    // --- xlsx export of 100,000 rows -------------------------------------------------------
    data::DataSet big(c1);
    big.setSql(kOperations);
    big.setParam("F_C1", "C");
    if (!big.open().ok(&error)) {
        out << error << Qt::endl;
        return 1;
    }
    DataGrid grid;
    // The two lists run in parallel, field names first and headings second. They must keep the
    // columns and order of bareXlsx(), or the two files no longer hold the same cells.
    grid.setDataSet(&big, {"NUM", "NOM", "FACT_BL", "DATEP", "TOTAL_TTC", "REST"},
                    {"N°", "NOM", "FACT/BL", "DATE", "TOTAL TTC", "RESTE"});
    grid.setColumnKind("DATEP", DataGrid::ColumnKind::Date);
    grid.setColumnKind("TOTAL_TTC", DataGrid::ColumnKind::Amount);
    grid.setColumnKind("REST", DataGrid::ColumnKind::Amount);
    // These three footers are the counterpart of the ROWS and SUM formulas in the bare version.
    grid.setFooter("NUM", DataGrid::FooterKind::Count);
    grid.setFooter("TOTAL_TTC", DataGrid::FooterKind::Sum);
    grid.setFooter("REST", DataGrid::FooterKind::Sum);
    bool ok = true;
    // The export stands to the left of && so that it runs in every round, even after a failure,
    // while one failure keeps ok false to the end.
    const auto [bareX, oursX] = alternating(
        5, [&] { bareXlsx(big, tmp.filePath("bare.xlsx")); },
        [&] { ok = printing::writeGridXlsx(grid, tmp.filePath("grid.xlsx"), &error) && ok; });
    out << QString("grid to xlsx, %1 rows: export %2 ms, bare libxlsxwriter %3 ms, ratio %4 "
                   "(goal <= 1.5)%5")
               .arg(grid.shownRowCount())
               .arg(oursX, 0, 'f', 0)
               .arg(bareX, 0, 'f', 0)
               .arg(oursX / bareX, 0, 'f', 2)
               .arg(ok ? QString() : " FAILED: " + error)
        << Qt::endl;
    out << QString("peak memory %1 MiB").arg(peakRssMiB(), 0, 'f', 0) << Qt::endl;
    return ok ? 0 : 1;
}
