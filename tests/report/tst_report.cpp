/*
 * Tests the report engine from layout to output. Most tests build a ListReport over rows in
 * memory, call prepare() to turn its bands into a PreparedReport, and then inspect the positioned
 * items on its pages. The prepared pages are further rendered to an image, exported to PDF and
 * XLSX, saved and loaded, and shown in a PreviewWindow. Exports are read back by outside programs,
 * so pdftotext and a python3 with openpyxl must be installed. Many expected page counts and row
 * positions follow from the band heights set in ListReport, so changing a height there means
 * working them out again.
 */
#include "PreparedReport.h"
#include "PreviewWindow.h"
#include "Report.h"
#include "ReportFormat.h"
#include "TestMain.h"

#include "Dialogs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

using namespace orva::report;

namespace {

/// Rows held in memory, for driving the engine without a database.
class RowsSource : public Source {
public:
    QList<QVariantMap> rows;
    // The value -1 means that no row has been chosen yet; value() then gives an invalid QVariant.
    int current = -1;
    int rowCount() const override { return int(rows.size()); }
    bool moveTo(int row) override
    {
        // A row out of range leaves current where it was, so value() goes on reading the previous
        // row.
        if (row < 0 || row >= rows.size())
            return false;
        current = row;
        return true;
    }
    QVariant value(const QString& field) const override
    {
        // A field the row lacks also comes back as an invalid QVariant, the default of
        // QMap::value().
        return current >= 0 ? rows.at(current).value(field) : QVariant();
    }
};

// The vertical centring is added here, so callers pass a horizontal alignment alone.
Style framed(Qt::Alignment a = Qt::AlignLeft, bool wrap = false)
{
    Style s;
    s.align = a | Qt::AlignVCenter;
    s.frame = true;
    s.wrap = wrap;
    return s;
}

/// A small list report: title, column header, one row per item, a sum, "Page N/M".
struct ListReport {
    // Declared before r because r is given its address: members are destroyed in reverse order, so
    // the rows outlive the report. For the same reason a ListReport should not be copied or moved,
    // as the new r would still refer to the old rows.
    RowsSource rows;
    Report r;
    // A longName replaces the text of the first row and leaves the others as "Item 2", "Item 3"
    // and so on. With a count of 0 it has no effect.
    ListReport(int count, const QString& longName = {})
    {
        // Amounts run 10.25, 20.50, 30.75 and so on. Multiples of a quarter are exact in a double,
        // so sums can be compared as text without rounding differences.
        for (int i = 0; i < count; ++i)
            rows.rows << QVariantMap{{"NAME", i == 0 && !longName.isEmpty()
                                                  ? longName
                                                  : QStringLiteral("Item %1").arg(i + 1)},
                                     {"AMOUNT", 10.25 * (i + 1)}};
        // Landscape A4 is 210 mm high, so the 5 mm margins leave 200 mm, and the 5 mm page footer
        // leaves 195 mm for the other bands.
        r.layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                               QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
        r.addSource("ROWS", &rows);
        r.setMasterSource("ROWS");
        r.title.height = 67;
        r.title.cells << fixedText(QRectF(0, 40, 270, 6), "THE TITLE");
        r.columnHeader.height = 9;
        r.columnHeader.cells << fixedText(QRectF(0, 0.5, 63, 8), "COLNAME", framed());
        r.columnHeader.cells << fixedText(QRectF(63, 0.5, 36, 8), "COLAMOUNT", framed());
        // The cells are 6 mm high in a band of 8 mm, which leaves 2 mm free under each row.
        r.master.height = 8;
        // The band has to stretch as well as its cells, so that a wrapped name pushes the
        // following rows down instead of running into them.
        r.master.stretch = true;
        Cell name = textCell(
            QRectF(0, 0, 63, 6), [](const Context& c) { return c.text("ROWS", "NAME"); },
            framed(Qt::AlignLeft, true));
        name.stretch = true;
        Cell amount = textCell(
            QRectF(63, 0, 36, 6),
            [](const Context& c) {
                return orva::report::patternAmount(c.value("ROWS", "AMOUNT").toDouble());
            },
            framed(Qt::AlignRight));
        // This text stays on one line, but the cell stretches so that its frame ends level with
        // the name's.
        amount.stretch = true;
        r.master.cells << name << amount;
        // The name "S" ties this running sum of AMOUNT to the summary cell, which reads it with
        // c.sum("S").
        r.addSum("S", "ROWS", "AMOUNT");
        r.summary.height = 10;
        r.summary.cells << textCell(
            QRectF(63, 0, 36, 7),
            [](const Context& c) { return "SUM " + patternAmount(c.sum("S")); },
            framed(Qt::AlignRight));
        r.pageFooter.height = 5;
        r.pageFooter.cells << hLine(0, 0, 273, 0.53);
        // Both placeholders are filled in by prepare(). The total depends on the finished layout,
        // so it can't be known while the first page is being filled.
        r.pageFooter.cells << fixedText(QRectF(120.5, 1, 46, 4), "Page [PAGE#]/[TOTALPAGES#]");
    }
};

// Matches the whole text of an item, not a part of it: "Item 1" does not count "Item 10". Each
// true comparison adds 1.
int countText(const PreparedPage& p, const QString& text)
{
    int n = 0;
    for (const PreparedItem& it : p.items)
        n += it.kind == PreparedItem::Text && it.text == text;
    return n;
}

// Returns the first exact match, or nullptr if there is none. The pointer leads into p.items, so
// it is good only while that list is left unchanged.
const PreparedItem* itemWithText(const PreparedPage& p, const QString& text)
{
    for (const PreparedItem& it : p.items)
        if (it.kind == PreparedItem::Text && it.text == text)
            return &it;
    return nullptr;
}

// Pages count from 1 here, unlike the indexes of PreparedReport::pages; 0 reads the whole
// document. If pdftotext can't be started the result is empty, so a check that some text is absent
// needs a check beside it that other text is present.
QString pdfText(const QString& pdf, int page = 0)
{
    QProcess p;
    QStringList args{"-layout"};
    if (page > 0)
        args << "-f" << QString::number(page) << "-l" << QString::number(page);
    // The final "-" sends the text to standard output, where it is read below.
    args << pdf << "-";
    p.start("pdftotext", args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT

private slots:
    void init() { orva::test::failOnWarnings(); }

    // Expected texts have two decimals, a space between groups of three digits and two trailing
    // spaces. The rounding cases are the delicate ones, because rounding must come before grouping
    // and before the sign is chosen.
    void amountPattern_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0.00  ";
        QTest::newRow("below one") << 0.5 << "0.50  ";
        QTest::newRow("one cent") << 0.01 << "0.01  ";
        QTest::newRow("one") << 1.0 << "1.00  ";
        QTest::newRow("hundreds") << 999.99 << "999.99  ";
        QTest::newRow("thousands") << 1234.5 << "1 234.50  ";
        QTest::newRow("millions") << 1234567.891 << "1 234 567.89  ";
        QTest::newRow("exact group") << 100000.0 << "100 000.00  ";
        // Rounding to cents carries into a new digit, giving 1 000 000.00 with one group more than
        // the unrounded value has.
        QTest::newRow("rounds up into a group") << 999999.996 << "1 000 000.00  ";
        QTest::newRow("negative") << -1234.5 << "-1 234.50  ";
        // The whole part is 0 and has no sign of its own, so the minus must come from the value
        // itself.
        QTest::newRow("negative below one") << -0.25 << "-0.25  ";
        // Once rounded to 0.00 the value must lose its minus sign.
        QTest::newRow("negative rounding to zero") << -0.001 << "0.00  ";
        QTest::newRow("rounds up to one") << 0.996 << "1.00  ";
        QTest::newRow("eighteen digits") << 123456789012345.0 << "123 456 789 012 345.00  ";
    }
    void amountPattern()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(orva::report::patternAmount(value), text);
    }

    // Page 1 has 195 mm, less 67 for the title and 9 for the column header: 119 mm, or 14 rows of
    // 8 mm. A later page has no title or header and takes 24 rows. The summary needs another 10 mm
    // after the last row.
    void layoutPagesAndCounts_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        // Without rows there is still one page, holding the title and a sum of zero.
        QTest::newRow("empty") << 0 << 1;
        QTest::newRow("one") << 1 << 1;
        // 13 rows take 104 of the 119 mm, and the 15 mm left are enough for the summary.
        QTest::newRow("first page full") << 13 << 1;
        // 14 rows take 112 mm and leave 7, too little for the 10 mm summary, which goes to page 2
        // alone.
        QTest::newRow("summary moves on") << 14 << 2;
        QTest::newRow("two pages") << 15 << 2;
        // The rows split 14 + 24 + 22; the last 22 take 176 mm, so the summary still fits below
        // them.
        QTest::newRow("three pages") << 60 << 3;
    }
    void layoutPagesAndCounts()
    {
        QFETCH(int, rows);
        QFETCH(int, pages);
        ListReport lr(rows);
        PreparedReport out;
        QString error;
        QVERIFY2(lr.r.prepare(&out, &error), qPrintable(error));
        QCOMPARE(out.pageCount(), pages);
        int printedRows = 0;
        // Adds the amounts up independently of the report's own sum, so the two can be checked
        // against each other.
        double expectedSum = 0;
        for (int i = 0; i < rows; ++i)
            expectedSum += 10.25 * (i + 1);
        for (int p = 0; p < pages; ++p) {
            const PreparedPage& page = out.pages.at(p);
            // Title and column header on the first page only, and the header only with rows.
            QCOMPARE(countText(page, "THE TITLE"), p == 0 ? 1 : 0);
            QCOMPARE(countText(page, "COLNAME"), p == 0 && rows > 0 ? 1 : 0);
            QCOMPARE(countText(page, QString("Page %1/%2").arg(p + 1).arg(pages)), 1);
            // Nothing runs into the footer (5 mm above the 5 mm bottom margin).
            for (const PreparedItem& it : page.items) {
                // The limit is 210 - 5 - 5 = 200 mm, with a tiny allowance for floating-point
                // additions.
                if (it.kind == PreparedItem::Text && it.text.startsWith("Item"))
                    QVERIFY2(it.rect.bottom() <= 200 + 1e-6, qPrintable(it.text));
                if (it.kind == PreparedItem::Text && it.text.startsWith("Item "))
                    ++printedRows;
            }
        }
        // The total over all pages shows that no row was lost or printed twice at a page break.
        QCOMPARE(printedRows, rows);
        QCOMPARE(countText(out.pages.last(), "SUM " + patternAmount(expectedSum)), 1);
    }

    void headerStaysWithFirstRow()
    {
        // A title so tall that the header fits but its first row does not: both move on.
        ListReport lr(3);
        // 195 - 183 leaves 12 mm: the 9 mm header fits, but the 3 mm after it can't take an 8 mm
        // row.
        lr.r.title.height = 183;
        PreparedReport out;
        QVERIFY(lr.r.prepare(&out));
        QCOMPARE(out.pageCount(), 2);
        QCOMPARE(countText(out.pages[0], "COLNAME"), 0);
        QCOMPARE(countText(out.pages[1], "COLNAME"), 1);
        QVERIFY(itemWithText(out.pages[1], "Item 1"));
    }

    void stretchingRowGrowsAllCells()
    {
        // About 180 characters, far more than one line of the 63 mm column can hold.
        const QString longName = QString("Etablissements ").repeated(12).trimmed();
        ListReport lr(2, longName);
        PreparedReport out;
        QVERIFY(lr.r.prepare(&out));
        const PreparedItem* name = itemWithText(out.pages[0], longName);
        const PreparedItem* amount = itemWithText(out.pages[0], patternAmount(10.25));
        const PreparedItem* next = itemWithText(out.pages[0], "Item 2");
        QVERIFY(name && amount && next);
        // More than twice the 6 mm the cell starts with, so it really grew by several lines.
        QVERIFY2(name->rect.height() > 12, qPrintable(QString::number(name->rect.height())));
        QCOMPARE(amount->rect.height(), name->rect.height());
        // The band keeps its 2 mm below the cells: the next row starts after it.
        QVERIFY(qAbs(next->rect.top() - (name->rect.top() + name->rect.height() + 2)) < 1e-6);
        // The growth belongs to the first row alone; the next one starts again from the designed 6
        // mm.
        QCOMPARE(next->rect.height(), 6.0);
    }

    void wrappedHeightsFollowTheirColumn()
    {
        // The same text in a wide and a narrow wrapping column, on several rows: each cell is
        // as tall as its own width needs, whether measured first or remembered from above.
        QString text = QString("Etablissements ").repeated(6).trimmed();
        double cellHeight = 6;
        // Builds a report with one wrapping column per width and returns the item heights of its
        // first page, row by row and from left to right within a row. It captures text and
        // cellHeight by reference, so assigning to them later changes what the next call measures.
        auto rowHeight = [&](const QList<double>& widths, int rows) {
            RowsSource src;
            for (int i = 0; i < rows; ++i)
                src.rows << QVariantMap{{"NAME", text}};
            // A new Report for each call, so that one measurement can't lean on heights from an
            // earlier call.
            Report r;
            r.addSource("ROWS", &src);
            r.setMasterSource("ROWS");
            r.master.height = 8;
            r.master.stretch = true;
            double x = 0;
            for (double w : widths) {
                Cell c = textCell(
                    QRectF(x, 0, w, cellHeight),
                    [](const Context& ctx) { return ctx.text("ROWS", "NAME"); },
                    framed(Qt::AlignLeft, true));
                c.stretch = true;
                r.master.cells << c;
                x += w;
            }
            PreparedReport out;
            // The empty list makes value(0) give 0 in the callers, where the height checks then
            // fail.
            if (!r.prepare(&out))
                return QList<double>();
            QList<double> heights;
            for (const PreparedItem& it : out.pages[0].items)
                heights << it.rect.height();
            return heights;
        };
        // Single-column reports give the reference heights, since no neighbouring cell can stretch
        // the row.
        const double narrow = rowHeight({30}, 1).value(0);
        const double wide = rowHeight({150}, 1).value(0);
        QVERIFY2(narrow > wide + 5, qPrintable(QString("%1 %2").arg(narrow).arg(wide)));
        // Wide column first, so a height remembered for the wrong width would show.
        const QList<double> both = rowHeight({150, 30}, 3);
        // Three rows of two cells, each giving one item.
        QCOMPARE(both.size(), 6);
        // The 150 mm cells need less, but a row takes the height of its tallest cell, so all six
        // match the narrow one.
        for (double h : both)
            QCOMPARE(h, narrow);
        const QList<double> wideRows = rowHeight({150}, 3);
        QCOMPARE(wideRows, QList<double>({wide, wide, wide}));

        // In a cell lower than one line, a short reference grows to a line's height: the same
        // as a one-line text with a character from beyond Latin-1, which is always laid out.
        cellHeight = 2;
        text = "F-1024";
        const double plain = rowHeight({55}, 1).value(0);
        text = "F-1024\u2019";
        const double laidOut = rowHeight({55}, 1).value(0);
        // More than the 2 mm given, so the cell did grow, yet small enough to be a single line.
        QVERIFY2(plain > 3 && plain < 7, qPrintable(QString::number(plain)));
        QCOMPARE(plain, laidOut);
    }

    void textKeepsItsColourBesideFrames()
    {
        // Frames are drawn in black; a red text after a framed cell must still come out red,
        // and a black text after a red one black.
        Report r;
        // Without margins, band coordinates are paper coordinates, which lets the pixel checks use
        // the cell positions directly.
        r.layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(),
                               QPageLayout::Millimeter);
        Style red = framed(Qt::AlignCenter);
        red.color = Qt::red;
        // Large letters leave broad areas of full colour, enough to pass the threshold of 100
        // pixels. The black style is copied from this one and so has the same size.
        red.fontSize = 30;
        Style black = red;
        black.color = Qt::black;
        r.title.height = 100;
        r.title.cells << fixedText(QRectF(10, 10, 80, 20), "WWWW", black);
        r.title.cells << fixedText(QRectF(10, 40, 80, 20), "WWWW", red);
        r.title.cells << fixedText(QRectF(10, 70, 80, 20), "WWWW", black);
        PreparedReport out;
        QVERIFY(r.prepare(&out));
        // Four pixels a millimetre: 4000 dots a metre, the same as the 25.4 * 4 dots an inch
        // passed to renderPage().
        QImage page(QSize(210 * 4, 297 * 4), QImage::Format_RGB32);
        page.setDotsPerMeterX(4000);
        page.setDotsPerMeterY(4000);
        page.fill(Qt::white);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter p(&page);
            out.renderPage(p, 0, 25.4 * 4);
        }
        // Red and dark pixels inside each cell, away from its frame.
        auto inks = [&](double topMm) {
            // Counts the two inks in a cell whose top edge is at topMm; the second cell at 40 mm,
            // for example, is scanned from 43 to 57 mm.
            int reds = 0, darks = 0;
            // Staying 3 mm inside the 80 x 20 mm cell keeps the black frame out of the count of
            // dark pixels.
            for (int y = int((topMm + 3) * 4); y < int((topMm + 17) * 4); ++y)
                for (int x = 13 * 4; x < 87 * 4; ++x) {
                    const QRgb c = page.pixel(x, y);
                    // Smoothed letter edges can't be miscounted: black blended with white is grey,
                    // with red and green alike, and red blended with white keeps its red channel
                    // high.
                    reds += qRed(c) > 200 && qGreen(c) < 80;
                    darks += qRed(c) < 80 && qGreen(c) < 80;
                }
            return std::pair{reds, darks};
        };
        const auto [r1, d1] = inks(10);
        const auto [r2, d2] = inks(40);
        const auto [r3, d3] = inks(70);
        QVERIFY2(d1 > 100 && r1 == 0, qPrintable(QString("%1 %2").arg(r1).arg(d1)));
        QVERIFY2(r2 > 100 && d2 == 0, qPrintable(QString("%1 %2").arg(r2).arg(d2)));
        QVERIFY2(d3 > 100 && r3 == 0, qPrintable(QString("%1 %2").arg(r3).arg(d3)));
    }

    void pictureKeepsProportions()
    {
        Report r;
        r.layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(),
                               QPageLayout::Millimeter);
        // Twice as wide as high, so fitting it into a square box shows at once whether it was
        // stretched.
        QImage logo(200, 100, QImage::Format_RGB32);
        logo.fill(Qt::red);
        r.title.height = 40;
        r.title.cells << pictureCell(QRectF(10, 10, 20, 20),
                                     [logo](const Context&) { return logo; });
        PreparedReport out;
        QVERIFY(r.prepare(&out));
        QImage page(QSize(210 * 4, 297 * 4), QImage::Format_RGB32); // 4 px a millimetre
        page.setDotsPerMeterX(4000);
        page.setDotsPerMeterY(4000);
        page.fill(Qt::white);
        {
            QPainter p(&page);
            out.renderPage(p, 0, 25.4 * 4);
        }
        // The limits start inside out, so the first red pixel sets all four. If none is found the
        // width comes out negative and the checks below fail.
        int minX = page.width(), maxX = -1, minY = page.height(), maxY = -1;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (qRed(page.pixel(x, y)) > 200 && qGreen(page.pixel(x, y)) < 60) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
        // 20 x 10 mm inside the 20 x 20 mm box, centred vertically.
        QVERIFY(qAbs((maxX - minX + 1) - 80) <= 2);
        // 10 mm at 4 pixels a millimetre is 40 pixels; two are allowed for edges that fall between
        // pixels.
        QVERIFY(qAbs((maxY - minY + 1) - 40) <= 2);
        // The box starts at 10 mm and half of the 10 mm left over lies above the picture, so its
        // top is at 15 mm, or pixel 60.
        QVERIFY(qAbs(minY - (10 + 5) * 4) <= 2);
    }

    void pdfReadsBack()
    {
        QTemporaryDir dir;
        // 14 rows fill page 1, so the last 6 and the sum land on page 2.
        ListReport lr(20);
        PreparedReport out;
        QVERIFY(lr.r.prepare(&out));
        const QString pdf = dir.filePath("list.pdf");
        QString error;
        QVERIFY2(out.exportPdf(pdf, &error), qPrintable(error));
        const QString p1 = pdfText(pdf, 1), p2 = pdfText(pdf, 2);
        QVERIFY(p1.contains("THE TITLE"));
        QVERIFY(p1.contains("COLNAME"));
        QVERIFY(p1.contains("Page 1/2"));
        QVERIFY(p2.contains("Page 2/2"));
        QVERIFY(!p2.contains("COLNAME"));
        QVERIFY(p2.contains("Item 20"));
        // The amounts are 10.25 times 1 to 20, and those numbers add up to 210: 10.25 * 210 =
        // 2152.50.
        QVERIFY(p2.contains("SUM 2 152.50"));
        // Replacing an existing file needs no question: it is simply written again.
        QVERIFY(out.exportPdf(pdf, &error));
        // The export is not expected to create missing folders: it fails and gives a reason.
        QVERIFY(!out.exportPdf(dir.filePath("missing/dir/x.pdf"), &error));
        QVERIFY(!error.isEmpty());
    }

    void saveAndLoadRoundTrip()
    {
        QTemporaryDir dir;
        // The name holds one character from Latin-1 and one from beyond it, so a lossy text
        // encoding in the file would show.
        ListReport lr(30, "A name with é and ’");
        PreparedReport out;
        QVERIFY(lr.r.prepare(&out));
        // ListReport has no picture cell, so one is added by hand to take images through the file
        // as well.
        out.pages[0].items << PreparedItem{PreparedItem::Picture,
                                           QRectF(1, 2, 3, 4),
                                           {},
                                           QImage(8, 4, QImage::Format_RGB32),
                                           {},
                                           0.53};
        // A new QImage of this kind has undefined pixels, so it is filled before one of them is
        // compared.
        out.pages[0].items.last().image.fill(Qt::blue);
        const QString file = dir.filePath("r.orp");
        QString error;
        QVERIFY2(out.save(file, &error), qPrintable(error));
        PreparedReport back;
        QVERIFY2(back.load(file, &error), qPrintable(error));
        QCOMPARE(back.pageCount(), out.pageCount());
        QCOMPARE(back.paperSizeMm(), out.paperSizeMm());
        QCOMPARE(back.layout.margins(), out.layout.margins());
        for (int p = 0; p < out.pageCount(); ++p) {
            // Checked before the inner loop, which uses the same index in both lists.
            QCOMPARE(back.pages[p].items.size(), out.pages[p].items.size());
            for (int i = 0; i < out.pages[p].items.size(); ++i) {
                const PreparedItem &a = out.pages[p].items[i], &b = back.pages[p].items[i];
                QCOMPARE(b.kind, a.kind);
                QCOMPARE(b.rect, a.rect);
                QCOMPARE(b.text, a.text);
                QVERIFY(b.style == a.style);
                // Both must agree on having an image before pixel() is called on either.
                QCOMPARE(b.image.isNull(), a.image.isNull());
                if (!a.image.isNull())
                    QCOMPARE(b.image.pixel(0, 0), a.image.pixel(0, 0));
            }
        }
    }

    void loadRejectsOtherFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("hello, this is not a report");
        QTest::newRow("truncated header") << QByteArray("OREP", 4);
    }
    void loadRejectsOtherFiles()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QFile f(dir.filePath("x.orp"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // The target already holds a report, so that a failed load can be shown to leave it alone.
        ListReport lr(3);
        PreparedReport r;
        QVERIFY(lr.r.prepare(&r));
        QString error;
        QVERIFY(!r.load(f.fileName(), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(r.pageCount(), 1); // unchanged
        QVERIFY(itemWithText(r.pages[0], "Item 3"));
    }

    void truncatedReportIsDamaged()
    {
        QTemporaryDir dir;
        ListReport lr(40);
        PreparedReport r;
        QVERIFY(lr.r.prepare(&r));
        const QString file = dir.filePath("r.orp");
        QVERIFY(r.save(file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Half of a properly saved file: the beginning is intact, and the damage shows further on.
        QVERIFY(f.resize(f.size() / 2));
        f.close();
        PreparedReport back;
        QString error;
        QVERIFY(!back.load(file, &error));
        // Nothing of the readable half may be left behind in the report.
        QCOMPARE(back.pageCount(), 0);
    }

    void xlsxOfPages()
    {
        QTemporaryDir dir;
        ListReport lr(20);
        PreparedReport out;
        QVERIFY(lr.r.prepare(&out));
        const QString xlsx = dir.filePath("pages.xlsx");
        QString error;
        QVERIFY2(out.exportXlsx(xlsx, &error), qPrintable(error));
        // Prints one JSON object: each filled cell as [row, column, text, bold, fill colour] and
        // the row numbers of the page breaks. The checks below pick the fields by these positions.
        const char* script = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
cells = [[c.row, c.column, c.value, bool(c.font.b), c.fill.fgColor.rgb if c.fill.fill_type else None]
         for row in ws.iter_rows() for c in row if c.value is not None]
print(json.dumps({"cells": cells, "breaks": [b.id for b in ws.row_breaks.brk]}))
)";
        QProcess py;
        py.start("/usr/bin/python3", {"-c", script, xlsx});
        QVERIFY(py.waitForFinished(60000));
        // An uncaught Python error, such as openpyxl missing or a workbook it can't open, ends
        // with a nonzero code.
        QCOMPARE(py.exitCode(), 0);
        const QJsonObject o = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
        // Keyed by cell text, so of several cells with the same text the last one wins. The texts
        // looked up below occur once each.
        QHash<QString, QJsonArray> byText;
        for (const QJsonValue& v : o["cells"].toArray())
            byText.insert(v.toArray()[2].toString(), v.toArray());
        QVERIFY(byText.contains("THE TITLE"));
        QVERIFY(byText.contains("COLNAME"));
        QVERIFY(byText.contains("Item 1") && byText.contains("Item 20"));
        QVERIFY(byText.contains("Page 1/2") && byText.contains("Page 2/2"));
        // Rows keep their order and sit in the same column under their header.
        QCOMPARE(byText["Item 1"][1].toInt(), byText["COLNAME"][1].toInt());
        QVERIFY(byText["Item 2"][0].toInt() > byText["Item 1"][0].toInt());
        QVERIFY(byText["Item 20"][0].toInt() > byText["Page 1/2"][0].toInt());
        // One page break, between the two pages.
        const QJsonArray breaks = o["breaks"].toArray();
        QCOMPARE(breaks.size(), 1);
        // A break's id is the row it follows, so it may equal the row of the first page's footer
        // but must come before Item 20, which is on page 2.
        QVERIFY(breaks[0].toInt() >= byText["Page 1/2"][0].toInt());
        QVERIFY(breaks[0].toInt() < byText["Item 20"][0].toInt());
    }

    // Each file command of the toolbar: the chosen file is written or read, a cancelled
    // choice does nothing, a failure is shown to the user and leaves the report as it was.
    void previewFileCommands_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("answer"); // the file chosen, relative; empty: cancelled
        QTest::addColumn<QString>("dialogTitle");
        QTest::addColumn<bool>("errorShown");
        QTest::addColumn<bool>("replaced"); // the shown report by the one opened
        const QString pdf = QStringLiteral("Exporter en PDF");
        const QString xlsx = QStringLiteral("Exporter vers Excel");
        const QString save = QStringLiteral("Enregistrer");
        const QString open = QStringLiteral("Ouvrir");
        QTest::newRow("pdf") << "A_ExportPdf"
                             << "out.pdf" << pdf << false << false;
        QTest::newRow("pdf cancelled") << "A_ExportPdf"
                                       << "" << pdf << false << false;
        // The folder "none" is never created, so the write has to fail. The other unwritable rows
        // work the same way.
        QTest::newRow("pdf unwritable") << "A_ExportPdf"
                                        << "none/out.pdf" << pdf << true << false;
        QTest::newRow("xlsx") << "A_ExportXlsx"
                              << "out.xlsx" << xlsx << false << false;
        QTest::newRow("xlsx unwritable") << "A_ExportXlsx"
                                         << "none/out.xlsx" << xlsx << true << false;
        QTest::newRow("save") << "A_Save"
                              << "out.orp" << save << false << false;
        QTest::newRow("save cancelled") << "A_Save"
                                        << "" << save << false << false;
        QTest::newRow("save unwritable") << "A_Save"
                                         << "none/out.orp" << save << true << false;
        // previewFileCommands() saves this file in its temporary folder before opening the window.
        QTest::newRow("open") << "A_Open"
                              << "small.orp" << open << false << true;
        QTest::newRow("open cancelled") << "A_Open"
                                        << "" << open << false << false;
        QTest::newRow("open missing") << "A_Open"
                                      << "none.orp" << open << true << false;
    }

    void previewFileCommands()
    {
        QFETCH(QString, action);
        QFETCH(QString, answer);
        QFETCH(QString, dialogTitle);
        QFETCH(bool, errorShown);
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        // Two rows make one page and the 40 rows below make three, so the page count alone tells
        // which report the window shows.
        ListReport other(2);
        PreparedReport small;
        QVERIFY(other.r.prepare(&small));
        QVERIFY(small.save(dir.filePath("small.orp")));
        ListReport lr(40);
        PreparedReport out;
        QVERIFY(lr.r.prepare(&out));
        QCOMPARE(small.pageCount(), 1);
        QVERIFY(out.pageCount() > 1);

        auto scripted = std::make_unique<orva::ScriptedDialogs>();
        orva::ScriptedDialogs* dialogs = scripted.get();
        orva::Dialogs::install(std::move(scripted));
        // Runs on every way out of the test, including the early return of a failed check, so the
        // scripted dialogs don't reach the next test.
        const auto restore = qScopeGuard([] { orva::Dialogs::install(nullptr); });
        // A cancelled choice must stay an empty string; dir.filePath("") would give the path of
        // the folder itself.
        dialogs->fileAnswers << (answer.isEmpty() ? QString() : dir.filePath(answer));

        PreviewWindow w(out);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* bar = w.findChild<QToolBar*>();
        auto* command = w.findChild<QAction*>(action);
        QVERIFY(bar && command);
        // The click goes to the button on the toolbar rather than to the action, so a command
        // missing from the bar or hidden there fails the test.
        QWidget* button = bar->widgetForAction(command);
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);

        // The file dialog itself is recorded as one entry, and an error message adds a second.
        QCOMPARE(dialogs->shown.size(), errorShown ? 2 : 1);
        QCOMPARE(dialogs->shown.at(0).title, dialogTitle);
        if (errorShown)
            QCOMPARE(dialogs->shown.at(1).kind, QStringLiteral("error"));
        QCOMPARE(w.report().pageCount(), replaced ? 1 : out.pageCount());
        // For a cancelled choice this is the folder, so isFile() is false and no file counts as
        // written.
        const QFileInfo written(dir.filePath(answer));
        const bool writes = action != QLatin1String("A_Open");
        // Both sides are false for A_Open; for the other commands a file with content must exist
        // exactly when one was chosen and no error was shown.
        QCOMPARE(writes && written.isFile() && written.size() > 0,
                 writes && !answer.isEmpty() && !errorShown);
    }

    void previewNavigatesFindsAndReopens()
    {
        QTemporaryDir dir;
        // Three pages, with rows 1 to 14, 15 to 38, and 39 and 40.
        ListReport lr(40);
        PreparedReport out;
        QVERIFY(lr.r.prepare(&out));
        PreviewWindow w(out);
        QVERIFY(w.isModal());
        QCOMPARE(w.zoom(), 100.0);
        QCOMPARE(w.currentPage(), 0);
        // Page numbers out of range are brought to the nearest end: 99 becomes 2 and -3 becomes 0.
        w.setPage(99);
        QCOMPARE(w.currentPage(), out.pageCount() - 1);
        w.setPage(-3);
        QCOMPARE(w.currentPage(), 0);
        // The search ignores case and moves to the page of the match, here index 1, where row 30
        // is.
        QVERIFY(w.findNext("item 30"));
        QCOMPARE(w.currentPage(), 1);
        QCOMPARE(w.report().pages[w.lastMatch().page].items[w.lastMatch().item].text,
                 QString("Item 30"));
        QVERIFY(!w.findNext("no such text"));
        // Find next walks through every match and wraps to the first.
        QVERIFY(w.findNext("Page"));
        // Kept as a copy because the following searches change lastMatch().
        const TextMatch first = w.lastMatch();
        QVERIFY(w.findNext("Page"));
        QVERIFY(w.lastMatch().page > first.page);
        QVERIFY(w.findNext("Page"));
        // Each of the three pages has one "Page n/3", so the third search after the first match
        // comes back to it.
        QVERIFY(w.findNext("Page"));
        QCOMPARE(w.lastMatch().page, first.page);

        // A saved report opens again in the preview in place of the shown one.
        ListReport other(2);
        PreparedReport small;
        QVERIFY(other.r.prepare(&small));
        const QString file = dir.filePath("small.orp");
        QVERIFY(small.save(file));
        QString error;
        QVERIFY2(w.openReport(file, &error), qPrintable(error));
        QCOMPARE(w.report().pageCount(), 1);
        QCOMPARE(w.currentPage(), 0);
        QVERIFY(w.findNext("Item 2"));
        // The old report had this row, so finding nothing shows that the search now runs over the
        // opened one.
        QVERIFY(!w.findNext("Item 30"));
        // A failed open must keep the report already shown.
        QVERIFY(!w.openReport(dir.filePath("none.orp"), &error));
        QCOMPARE(w.report().pageCount(), 1);
        // The page paints at the zoom without trouble.
        w.setZoom(50);
        QCOMPARE(w.zoom(), 50.0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Makes the window paint itself; the picture is not needed and is dropped.
        w.grab();
    }
};

ORVA_TEST_MAIN(TestReport)
#include "tst_report.moc"
