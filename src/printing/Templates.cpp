/*
 * Builds the three report templates: an operations register, a payments list with detail lines,
 * and a generic list. Each function creates a Report, registers its data sets under fixed source
 * names, and fills bands with cells. Most cell texts are lambdas that fetch their value from a
 * Context when the report is prepared, so no row is read here. One column list feeds both the
 * header and the rows, which keeps them aligned. Data sets are handed over as plain pointers and
 * must stay alive as long as the report is prepared from them.
 */
#include "Templates.h"

#include "Format.h"
#include "ReportFormat.h"

#include <QDate>

namespace orva::printing {

using report::Band;
using report::Cell;
using report::Context;
using report::Style;

namespace {

const QColor kHeaderBlue(185, 206, 255);
// In millimetres: 2 / 96 * 25.4 is about 0.53.
constexpr double kRule = 0.53; // two pixels at 96 dpi

// Callers give the horizontal alignment only; vertical centring is added here. Wrapping is off
// unless asked for.
Style plain(Qt::Alignment align, bool wrap = false)
{
    Style s;
    s.align = align | Qt::AlignVCenter;
    s.frame = true;
    s.wrap = wrap;
    return s;
}

Style headerStyle()
{
    Style s = plain(Qt::AlignHCenter);
    s.bold = true;
    s.fill = kHeaderBlue;
    return s;
}

QString amountOf(const Context& c, const QString& source, const QString& field)
{
    // An invalid or null value converts to 0, so an empty amount is formatted as zero.
    return report::patternAmount(c.value(source, field).toDouble());
}

QString dateOf(const Context& c, const QString& source, const QString& field)
{
    // A value that is no date becomes an invalid QDate, and Format::date decides how that is
    // shown.
    return Format::date(c.value(source, field).toDate());
}

/// Report title band shared by the templates; its right-hand elements keep their distance
/// to the right edge of the printable width (287 mm in landscape).
Band identityHeader(const QString& title, double dateX, double width = 287,
                    const QString& subtitle = {})
{
    // Positions are in millimetres, and those on the right are derived from the width. At 287 the
    // firm line ends at 3 + 225 = 228 and the logo starts at 238; at 200 they are 141 and 151.
    Band b;
    b.height = 67;
    Style firm;
    firm.bold = true;
    firm.align = Qt::AlignLeft | Qt::AlignVCenter;
    b.cells << report::textCell(
        QRectF(3, 1, width - 62, 5),
        [](const Context& c) {
            return QStringLiteral("ENTREPRISE : ") +
                   c.text(QStringLiteral("B_IDENTITE"), QStringLiteral("ENTREPRISE"));
        },
        firm);
    // The logo is decoded from the bytes in the identity row. Bytes that are no known image format
    // give a null QImage.
    b.cells << report::pictureCell(QRectF(width - 49, 0.74, 26, 27), [](const Context& c) {
        return QImage::fromData(
            c.value(QStringLiteral("B_IDENTITE"), QStringLiteral("LOGO")).toByteArray());
    });
    Style name = firm;
    name.align = Qt::AlignCenter;
    name.wrap = true;
    // Shares its centre with the logo: at width 287 it runs from 231 to 271 and the logo from 238
    // to 264, both centred on 251. It ends at 41.6, just above the title at 41.65.
    b.cells << report::textCell(
        QRectF(width - 56, 28.6, 40, 13),
        [](const Context& c) {
            return c.text(QStringLiteral("B_IDENTITE"), QStringLiteral("ENTREPRISE"));
        },
        name);
    Style t;
    t.fontSize = 13;
    t.bold = true;
    t.align = Qt::AlignCenter;
    b.cells << report::fixedText(QRectF(1.7, 41.65, width - 17, 5), title, t);
    // The subtitle fits between the title, which ends at 46.65, and the rule at 57.4. The band
    // height is the same without it, so nothing else moves.
    if (!subtitle.isEmpty()) {
        Style sub;
        sub.align = Qt::AlignCenter;
        sub.bold = true;
        b.cells << report::fixedText(QRectF(1.7, 49, width - 17, 6), subtitle, sub);
    }
    b.cells << report::hLine(26.7, 57.4, width - 67, kRule);
    Style d;
    d.align = Qt::AlignCenter;
    // The date is read when the cell is evaluated, not when the template is built. The cell is 51
    // wide, so dateX must leave that much room: 227 ends at 278 on a landscape page.
    b.cells << report::textCell(
        QRectF(dateX, 59, 51, 5),
        [](const Context&) {
            return QStringLiteral("Imprimer Le : ") + Format::date(QDate::currentDate());
        },
        d);
    return b;
}

Band pageFooter(double width = 287)
{
    Band b;
    b.height = 5;
    b.cells << report::hLine(0, 0, width - 14, kRule);
    Style s;
    s.fontSize = 8;
    s.bold = true;
    s.align = Qt::AlignCenter;
    // Centred on the given width: x is 120.5 for 287 and 77 for 200. The page numbers are not
    // known yet, so the text carries the macros of Cell in their place. The two-argument arg()
    // replaces both markers in one pass.
    b.cells << report::fixedText(
        QRectF((width - 46) / 2, 1, 46, 4),
        QStringLiteral("Page %1/%2")
            .arg(QLatin1String(Cell::PageMacro), QLatin1String(Cell::TotalPagesMacro)),
        s);
    return b;
}

// Place of a column in millimetres from the left of the band, used for its heading and for its row
// cells.
struct Column {
    QString caption;
    double x, width;
};

Band columnHeader(const QList<Column>& cols)
{
    Band b;
    b.height = 9;
    // The 8 mm boxes start at 0.5 in a 9 mm band, which leaves half a millimetre above and below.
    for (const Column& c : cols)
        b.cells << report::fixedText(QRectF(c.x, 0.5, c.width, 8), c.caption, headerStyle());
    return b;
}

/// A framed data cell of a stretching row.
Cell rowCell(const Column& col, double height, report::TextFn fn, const Style& s)
{
    // The height is the starting one; the stretch flag lets the cell follow a row that grows, so
    // that the frames of neighbouring cells can stay level.
    Cell c = report::textCell(QRectF(col.x, 0, col.width, height), std::move(fn), s);
    c.stretch = true;
    return c;
}

void setPage(report::Report& r)
{
    // A4 landscape is 297 mm wide; two margins of 5 leave the 287 that identityHeader and
    // pageFooter take as default.
    r.layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(5, 5, 5, 5),
                           QPageLayout::Millimeter);
}

} // namespace

std::unique_ptr<report::Report> R_OPERATION(data::DataSet* identite, data::DataSet* operations)
{
    auto r = std::make_unique<report::Report>();
    setPage(*r);
    const QString B = QStringLiteral("B_OPERATION");
    // The source names must match those used in the cell lambdas: identityHeader looks up
    // B_IDENTITE, and the row cells look up B.
    r->addDataSet(QStringLiteral("B_IDENTITE"), identite);
    r->addDataSet(B, operations);
    r->setMasterSource(B);

    // Each x is the previous x plus the previous width, and the last column ends at 251 + 36 =
    // 287, the full printable width. A changed width means moving the columns after it.
    const QList<Column> cols{
        {QStringLiteral("NOM"), 0, 63},         {QStringLiteral("FACT/BL"), 63, 28},
        {QStringLiteral("DATE"), 91, 33},       {QStringLiteral("N° FACT/BL"), 124, 55},
        {QStringLiteral("TOTAL TTC"), 179, 36}, {QStringLiteral("REGLER"), 215, 36},
        {QStringLiteral("RESTE"), 251, 36}};

    r->title = identityHeader(QStringLiteral("SITUATION FACT/BL"), 227);
    r->columnHeader = columnHeader(cols);

    Band& row = r->master;
    row.height = 8;
    row.stretch = true;
    // These helpers return lambdas that own copies of the source and field names. They run after
    // this function has returned, so references to its locals would dangle.
    const auto text = [B](const char* field) {
        return [B, f = QString::fromLatin1(field)](const Context& c) { return c.text(B, f); };
    };
    const auto amount = [B](const char* field) {
        return [B, f = QString::fromLatin1(field)](const Context& c) { return amountOf(c, B, f); };
    };
    // The leading space keeps the name off the frame of its cell.
    row.cells << rowCell(
        cols[0], 6,
        [B](const Context& c) { return QStringLiteral(" ") + c.text(B, QStringLiteral("NOM")); },
        plain(Qt::AlignLeft, true));
    row.cells << rowCell(cols[1], 6, text("FACT_BL"), plain(Qt::AlignHCenter, true));
    row.cells << rowCell(
        cols[2], 6, [B](const Context& c) { return dateOf(c, B, QStringLiteral("DATEP")); },
        plain(Qt::AlignHCenter));
    row.cells << rowCell(cols[3], 6, text("N_FACTURE_BL"), plain(Qt::AlignHCenter, true));
    row.cells << rowCell(cols[4], 6, amount("TOTAL_TTC"), plain(Qt::AlignRight));
    row.cells << rowCell(cols[5], 6, amount("REGLER"), plain(Qt::AlignRight));
    row.cells << rowCell(cols[6], 6, amount("REST"), plain(Qt::AlignRight));

    // Each sum is registered under its field name, and the summary cells below ask for it by that
    // same name.
    for (const char* f : {"TOTAL_TTC", "REGLER", "REST"})
        r->addSum(QString::fromLatin1(f), B, QString::fromLatin1(f));
    r->summary.height = 10;
    // Index 4 is the TOTAL TTC column. The field order in the loop must match columns 4, 5 and 6,
    // so the totals land at x = 179, 215 and 251, under their own amounts.
    int col = 4;
    for (const char* f : {"TOTAL_TTC", "REGLER", "REST"}) {
        const Column& c = cols[col++];
        r->summary.cells << report::textCell(
            QRectF(c.x, 0, c.width, 7),
            [name = QString::fromLatin1(f)](const Context& ctx) {
                return report::patternAmount(ctx.sum(name));
            },
            plain(Qt::AlignRight));
    }
    r->pageFooter = pageFooter();
    return r;
}

std::unique_ptr<report::Report> R_LISTE_PAIEMENT(data::DataSet* payments, data::DataSet* identite,
                                                 data::DataSet* lines)
{
    // Payments are the master rows, and the lines are printed as detail of each payment. The
    // payments set comes first in the parameters here, before the identity set, unlike in the
    // other two templates.
    auto r = std::make_unique<report::Report>();
    setPage(*r);
    const QString P = QStringLiteral("B_LISTE_PAIEMENT");
    const QString L = QStringLiteral("B_LISTE_PAIEMENT_LIG");
    r->addDataSet(P, payments);
    r->addDataSet(QStringLiteral("B_IDENTITE"), identite);
    r->addDataSet(L, lines);
    r->setMasterSource(P);
    r->setDetailSource(L);

    // The table is narrower than the page: it runs from 25 to 204 + 36 = 240 out of 287. The x
    // values are consecutive, as in R_OPERATION.
    const QList<Column> cols{{QStringLiteral("DATE"), 25, 33},
                             {QStringLiteral("NOM"), 58, 63},
                             {QStringLiteral("COMPTE"), 121, 28},
                             {QStringLiteral("N° CHEQUE"), 149, 55},
                             {QStringLiteral("MONTANT"), 204, 36}};

    r->title = identityHeader(QStringLiteral("LISTE DES PAIEMENTS"), 220);
    r->columnHeader = columnHeader(cols);

    Band& row = r->master;
    row.height = 8;
    row.stretch = true;
    row.cells << rowCell(
        cols[0], 6, [P](const Context& c) { return dateOf(c, P, QStringLiteral("DATEP")); },
        plain(Qt::AlignHCenter));
    row.cells << rowCell(
        cols[1], 6,
        [P](const Context& c) { return QStringLiteral("  ") + c.text(P, QStringLiteral("NOM")); },
        plain(Qt::AlignLeft, true));
    row.cells << rowCell(
        cols[2], 6, [P](const Context& c) { return c.text(P, QStringLiteral("COMPTE")); },
        plain(Qt::AlignHCenter, true));
    row.cells << rowCell(
        cols[3], 6, [P](const Context& c) { return c.text(P, QStringLiteral("N_CHEQUE_RECU")); },
        plain(Qt::AlignHCenter, true));
    row.cells << rowCell(
        cols[4], 6,
        [P](const Context& c) { return amountOf(c, P, QStringLiteral("MONTANT_PAIEMENT")); },
        plain(Qt::AlignRight));

    // Detail rows reuse the column positions but not their meaning: the invoice number stands
    // under NOM, its date under COMPTE, and two amounts under N° CHEQUE and MONTANT. The first
    // column is left free, which sets the lines apart from their payment.
    Band& line = r->detail;
    line.height = 10;
    line.stretch = true;
    line.cells << rowCell(
        cols[1], 6,
        [L](const Context& c) {
            return QStringLiteral("  ") + c.text(L, QStringLiteral("N_FACTURE_BL"));
        },
        plain(Qt::AlignLeft, true));
    line.cells << rowCell(
        cols[2], 6, [L](const Context& c) { return dateOf(c, L, QStringLiteral("DATEP")); },
        plain(Qt::AlignHCenter));
    line.cells << rowCell(
        cols[3], 6,
        [L](const Context& c) { return amountOf(c, L, QStringLiteral("NET_A_PAYER_REST")); },
        plain(Qt::AlignRight));
    line.cells << rowCell(
        cols[4], 6, [L](const Context& c) { return amountOf(c, L, QStringLiteral("REGLER")); },
        plain(Qt::AlignRight));

    // Only the payment amounts of the master rows are totalled. The REGLER amounts of the detail
    // lines share the column but do not enter the sum.
    r->addSum(QStringLiteral("MONTANT_PAIEMENT"), P, QStringLiteral("MONTANT_PAIEMENT"));
    r->summary.height = 10;
    r->summary.cells << report::textCell(
        QRectF(cols[4].x, 0, cols[4].width, 7),
        [](const Context& ctx) {
            return report::patternAmount(ctx.sum(QStringLiteral("MONTANT_PAIEMENT")));
        },
        plain(Qt::AlignRight));
    r->pageFooter = pageFooter();
    return r;
}

std::unique_ptr<report::Report> R_LISTE(const QString& title, const QString& subtitle,
                                        data::DataSet* identite, data::DataSet* list,
                                        const QList<ListColumn>& columns)
{
    auto r = std::make_unique<report::Report>();
    r->layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                            QPageLayout::Millimeter);
    // Printable width of A4 portrait: 210 mm less two margins of 5.
    const double width = 200;
    const QString B = QStringLiteral("B_LISTE");
    r->addDataSet(QStringLiteral("B_IDENTITE"), identite);
    r->addDataSet(B, list);
    r->setMasterSource(B);

    QList<Column> cols;
    // Columns are laid side by side from the left edge: widths 30, 50 and 40 give x = 0, 30 and
    // 80. Nothing is scaled to the page, so the caller's widths should add up to 200 at most.
    double x = 0;
    for (const ListColumn& c : columns) {
        cols << Column{c.caption, x, c.width};
        x += c.width;
    }
    // The date cell starts at 140 and ends at 191, inside the 200 mm width.
    r->title = identityHeader(title, width - 60, width, subtitle);
    r->columnHeader = columnHeader(cols);
    r->master.height = 8;
    r->master.stretch = true;
    r->summary.height = 10;
    for (int i = 0; i < columns.size(); ++i) {
        const ListColumn& c = columns.at(i);
        // A copy for the lambdas, because the column list belongs to the caller and they run
        // later.
        const QString f = c.field;
        switch (c.kind) {
        case ListColumn::Amount:
            r->master.cells << rowCell(
                cols[i], 6, [B, f](const Context& ctx) { return amountOf(ctx, B, f); },
                plain(Qt::AlignRight));
            break;
        case ListColumn::Date:
            r->master.cells << rowCell(
                cols[i], 6, [B, f](const Context& ctx) { return dateOf(ctx, B, f); },
                plain(Qt::AlignHCenter));
            break;
        // Both kinds print the text with a leading space and wrap; they differ only in alignment.
        case ListColumn::Centered:
        case ListColumn::Text:
            r->master.cells << rowCell(
                cols[i], 6,
                [B, f](const Context& ctx) { return QStringLiteral(" ") + ctx.text(B, f); },
                plain(c.kind == ListColumn::Text ? Qt::AlignLeft : Qt::AlignHCenter, true));
            break;
        }
        // The total goes under its own column, whatever the column's kind, and is formatted as an
        // amount. If no column asks for a sum, the summary band keeps its height but has no cells.
        if (c.sum) {
            r->addSum(f, B, f);
            r->summary.cells << report::textCell(
                QRectF(cols[i].x, 0, cols[i].width, 7),
                [f](const Context& ctx) { return report::patternAmount(ctx.sum(f)); },
                plain(Qt::AlignRight));
        }
    }
    // The width is passed on because the footer's default is the landscape one.
    r->pageFooter = pageFooter(width);
    return r;
}

} // namespace orva::printing
