/*
 * Outputs laid-out pages, whose lines, pictures and texts are placed in millimetres from the
 * paper's corner, to a painter, a paged device, a PDF, a spreadsheet or a binary file that can be
 * loaded again. renderPage does the drawing; print calls it page by page, and exportPdf is print
 * on a PDF writer. The spreadsheet does not draw: it rebuilds a cell grid from the edges of the
 * text items. The file outputs end in writeWhole, which replaces the target only once the content
 * is complete, and load likewise replaces the report only after a full read.
 */
#include "PreparedReport.h"

#include <QDataStream>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace orva::report {

// Unhinted outlines keep glyph widths nearly proportional to the size, so a text takes much the
// same room on screen, on paper and in a PDF.
QFont styleFont(const Style& s)
{
    QFont f;
    // Arial where installed, else its metric-compatible twin.
    f.setFamilies({s.fontFamily, QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    f.setPointSizeF(s.fontSize);
    f.setBold(s.bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

// The whole sheet, margins included and turned by the orientation: A4 landscape gives 297 x 210.
QSizeF PreparedReport::paperSizeMm() const
{
    return layout.fullRect(QPageLayout::Millimeter).size();
}

// --- drawing -------------------------------------------------------------------------------

namespace {

constexpr double kTextPadding = 0.5; // mm; the layout measures with the same padding

// Compares the three fields styleFont reads. A further field used there must be added here too, or
// renderPage would keep the previous item's font.
bool sameFont(const Style& a, const Style& b)
{
    return a.fontFamily == b.fontFamily && a.fontSize == b.fontSize && a.bold == b.bold;
}

QRectF scaled(const QRectF& mm, double k)
{
    return QRectF(mm.x() * k, mm.y() * k, mm.width() * k, mm.height() * k);
}

} // namespace

// Draws one page at `dpi` dots per inch; a page out of range draws nothing. Point sizes are
// resolved with the device's own resolution, so cells are laid out in that resolution as well and
// the painter scales both. A preview at 192 on a 96 dpi device has k = 96 / 25.4, about 3.78 units
// per mm, and a scale of 2. From print the two resolutions are equal and the scale is 1.
void PreparedReport::renderPage(QPainter& p, int page, double dpi) const
{
    if (page < 0 || page >= pages.size())
        return;
    p.save();
    // Fonts are sized for the device's own resolution; a different target resolution (the
    // preview's zoom) is reached by scaling the painter, so text and cells scale together.
    const double deviceDpi = p.device() ? p.device()->logicalDpiY() : dpi;
    p.scale(dpi / deviceDpi, dpi / deviceDpi);
    const double k = deviceDpi / 25.4;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // Every pen or font change costs a state block in a PDF page's stream, so both are set
    // only when they differ from what the painter holds.
    QPen pen = p.pen();
    // `pen` mirrors the painter's pen, so pen changes in the loop have to go through here: a
    // direct setPen would leave the mirror stale and a later change could be skipped.
    const auto usePen = [&](const QPen& want) {
        if (pen != want) {
            p.setPen(want);
            pen = want;
        }
    };
    // Null until the first text, whose font is therefore set whatever the painter held before.
    // Afterwards it points into the page's own items, which do not change while drawing.
    const Style* fontOf = nullptr;
    for (const PreparedItem& it : pages.at(page).items) {
        const QRectF r = scaled(it.rect, k);
        switch (it.kind) {
        case PreparedItem::Line: {
            // The flat cap ends a line exactly at its coordinates; a square one would add half the
            // line's width at both ends.
            usePen(QPen(Qt::black, it.lineWidth * k, Qt::SolidLine, Qt::FlatCap));
            // The rectangle's diagonal: a height of 0 gives a horizontal line, a width of 0 a
            // vertical one.
            p.drawLine(r.topLeft(), QPointF(r.right(), r.top() + r.height()));
            break;
        }
        case PreparedItem::Picture: {
            if (it.image.isNull() || r.isEmpty())
                break;
            // Fitted without distortion and centred: an image of 200 x 100 in a square of 100
            // becomes 100 x 50, placed 25 below the top.
            QSizeF s = it.image.size();
            s.scale(r.size(), Qt::KeepAspectRatio);
            const QRectF target(r.x() + (r.width() - s.width()) / 2,
                                r.y() + (r.height() - s.height()) / 2, s.width(), s.height());
            p.drawImage(target, it.image);
            break;
        }
        case PreparedItem::Text: {
            // Fill, text, frame, in this order: the fill would cover whatever was drawn before it
            // in the cell.
            if (it.style.fill.isValid())
                p.fillRect(r, it.style.fill);
            if (!it.text.isEmpty()) {
                // drawText clips to its rectangle by itself; no clip path per cell.
                if (!fontOf || !sameFont(*fontOf, it.style)) {
                    p.setFont(styleFont(it.style));
                    fontOf = &it.style;
                }
                // Text takes only the pen's colour: a frame's pen of that colour will do.
                if (pen.style() == Qt::NoPen || pen.brush().style() != Qt::SolidPattern ||
                    pen.color() != it.style.color)
                    usePen(QPen(it.style.color));
                const double pad = kTextPadding * k;
                const QRectF inner = r.adjusted(pad, 0, -pad, 0);
                int flags = int(it.style.align);
                // TextSingleLine turns line breaks into spaces, so a text without wrap stays on
                // one line.
                flags |= it.style.wrap ? Qt::TextWordWrap : Qt::TextSingleLine;
                p.drawText(inner, flags, it.text);
            }
            if (it.style.frame) {
                usePen(QPen(Qt::black, it.style.frameWidth * k));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r);
            }
            break;
        }
        }
    }
    p.restore();
}

// `from` and `to` count from 1 and include both ends; 0 or less means the first or the last page.
// Of 5 pages, from 2 to 3 prints the indexes 1 and 2, and a `to` of 9 stops at index 4. A report
// without pages fails before the device is opened.
bool PreparedReport::print(QPagedPaintDevice& device, QString* error, int from, int to) const
{
    if (pages.isEmpty()) {
        if (error)
            *error = QStringLiteral("L'état n'a aucune page.");
        return false;
    }
    // Items are placed from the paper's corner: the device must not add margins of its own.
    if (auto* printer = dynamic_cast<QPrinter*>(&device))
        printer->setFullPage(true);
    // A copy, so the report keeps its margins. The minimum margins go first because setMargins
    // refuses values below them, and the layout is set before begin(), which opens the first page
    // with it.
    QPageLayout l = layout;
    l.setMinimumMargins(QMarginsF());
    l.setMargins(QMarginsF());
    device.setPageLayout(l);

    const int first = from > 0 ? from - 1 : 0;
    const int last = to > 0 ? std::min<int>(to, pages.size()) - 1 : int(pages.size()) - 1;
    QPainter p;
    if (!p.begin(&device)) {
        if (error)
            *error = QStringLiteral("L'impression n'a pas pu démarrer.");
        return false;
    }
    const double dpi = device.logicalDpiY();
    for (int i = first; i <= last; ++i) {
        // begin() has already opened the first page; a call for it would put a blank page in
        // front.
        if (i > first)
            device.newPage();
        renderPage(p, i, dpi);
    }
    p.end();
    return true;
}

namespace {

bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Written under a temporary name and renamed once whole: a failed write never leaves a
// half-written file under the name, nor replaces the one there.
bool writeWhole(const QString& path, QString* error,
                const std::function<bool(QSaveFile& file, QString* error)>& write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failWith(error, file.errorString());
    // Returning without commit() makes QSaveFile drop its temporary file. The callback has set the
    // error text itself by then.
    if (!write(file, error))
        return false;
    if (!file.commit())
        return failWith(error, file.errorString());
    return true;
}

} // namespace

bool PreparedReport::exportPdf(const QString& path, QString* error) const
{
    return writeWhole(path, error, [this](QSaveFile& file, QString* error) {
        QPdfWriter writer(&file);
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
        // print reads this resolution back as its dpi, so 1 mm becomes 1200 / 25.4, about 47.2
        // units.
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("ORVA INVOICE"));
        return print(writer, error);
    });
}

// --- spreadsheet of the pages ----------------------------------------------------------------

namespace {

// 10.2 becomes 10.0 and 10.3 becomes 10.5. Halves are exact in a double, so edges snapped alike
// compare equal and fall together in a std::set.
double snap(double mm)
{
    return std::round(mm * 2) / 2; // half-millimetre grid: neighbours share their edges
}

// Position of the edge v snaps to. `edges` must be ascending and hold that edge, as addTextEdges
// ensures for text items; the small step back guards the search against rounding.
int indexOf(const std::vector<double>& edges, double v)
{
    return int(std::lower_bound(edges.begin(), edges.end(), snap(v) - 1e-6) - edges.begin());
}

QString systemError(lxw_error e)
{
    if (e == LXW_ERROR_CREATING_XLSX_FILE || e == LXW_ERROR_CREATING_TMPFILE)
        return QString::fromLocal8Bit(strerror(errno));
    return QString::fromUtf8(lxw_strerror(e));
}

// Adds the edges of the text items, snapped: the grid lines of the sheet.
template <typename Edges>
void addTextEdges(std::set<double>* found, const QList<PreparedItem>& items, Edges edges)
{
    for (const PreparedItem& it : items) {
        if (it.kind == PreparedItem::Text) {
            const auto [a, b] = edges(it.rect);
            found->insert(snap(a));
            found->insert(snap(b));
        }
    }
}

/// The pages laid on one worksheet: a column for each distinct left or right text edge over
/// all pages, a row for each distinct top or bottom edge within a page, a page break
/// between pages.
class PagesSheet {
public:
    // Needs all the pages at once, since a sheet has one set of column widths. Then come writePage
    // for each page in order and finish, before workbook_close, which frees the sheet and the
    // formats.
    PagesSheet(lxw_workbook* wb, const QList<PreparedPage>& pages)
        : m_wb(wb), m_ws(workbook_add_worksheet(wb, "Feuil1")) // Excel's French first sheet
    {
        worksheet_set_landscape(m_ws);
        worksheet_set_paper(m_ws, 9);
        std::set<double> xs;
        for (const PreparedPage& pg : pages)
            addTextEdges(&xs, pg.items,
                         [](const QRectF& r) { return std::pair(r.left(), r.right()); });
        m_colEdges.assign(xs.begin(), xs.end());
        // One column fewer than edges: 10, 30 and 90 make columns of 20 and 60 mm, the first about
        // 10.8 characters wide. The sheet starts at the leftmost text, without the page's left
        // margin.
        for (size_t c = 0; c + 1 < m_colEdges.size(); ++c) {
            const double mm = m_colEdges[c + 1] - m_colEdges[c];
            worksheet_set_column(m_ws, lxw_col_t(c), lxw_col_t(c), mm * 96 / 25.4 / 7.0, nullptr);
        }
    }

    void writePage(const PreparedPage& pg)
    {
        // The page's top margin becomes an empty row.
        std::set<double> ys{0.0};
        // Texts at 10 to 15 and 15 to 20 mm give the edges 0, 10, 15, 20 and so three rows, of 10,
        // 5 and 5 mm. Their heights are set in points, 72 to the inch.
        addTextEdges(&ys, pg.items, [](const QRectF& r) { return std::pair(r.top(), r.bottom()); });
        const std::vector<double> rowEdges(ys.begin(), ys.end());
        if (m_pagesWritten++ > 0)
            m_breaks.push_back(m_rowBase);
        for (size_t r = 0; r + 1 < rowEdges.size(); ++r) {
            const double mm = rowEdges[r + 1] - rowEdges[r];
            worksheet_set_row(m_ws, lxw_row_t(m_rowBase + r), mm * 72 / 25.4, nullptr);
        }
        std::set<std::pair<int, int>> used;
        for (const PreparedItem& it : pg.items) {
            if (it.kind == PreparedItem::Text)
                writeCell(it, rowEdges, &used);
        }
        // A page without text has the single edge 0 and no row of its own, yet takes one:
        // otherwise two pages would share a break row, or a break at 0 would end the list early.
        m_rowBase += lxw_row_t(std::max<size_t>(1, rowEdges.size() - 1));
    }

    void finish()
    {
        if (!m_breaks.empty()) {
            m_breaks.push_back(0); // the list ends with 0
            worksheet_set_h_pagebreaks(m_ws, m_breaks.data());
        }
    }

private:
    void writeCell(const PreparedItem& it, const std::vector<double>& rowEdges,
                   std::set<std::pair<int, int>>* used)
    {
        // First and last cell of the item; the last lies before its closing edge. With the edges
        // 0, 10, 15, 20 an item from 10 to 20 has r0 = 1 and r1 = 3 - 1 = 2. The max keeps one
        // cell when both edges snap to the same value.
        const int r0 = indexOf(rowEdges, it.rect.top());
        const int r1 = std::max(r0, indexOf(rowEdges, it.rect.bottom()) - 1);
        const int c0 = indexOf(m_colEdges, it.rect.left());
        const int c1 = std::max(c0, indexOf(m_colEdges, it.rect.right()) - 1);
        // The whole range is tested before a cell is taken, so a rejected item blocks nothing.
        // Excel does not accept merged ranges that overlap.
        bool free = true;
        for (int r = r0; r <= r1 && free; ++r)
            for (int c = c0; c <= c1 && free; ++c)
                free = !used->count({r, c});
        if (!free)
            return; // overlapping items: the first one placed keeps the cell
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                used->insert({r, c});
        lxw_format* f = formatFor(it.style);
        const QByteArray text = it.text.toUtf8();
        const lxw_row_t row = lxw_row_t(m_rowBase + r0);
        // libxlsxwriter refuses to merge a single cell, hence the two calls.
        if (r1 > r0 || c1 > c0)
            worksheet_merge_range(m_ws, row, lxw_col_t(c0), lxw_row_t(m_rowBase + r1),
                                  lxw_col_t(c1), text.constData(), f);
        else
            worksheet_write_string(m_ws, row, lxw_col_t(c0), text.constData(), f);
    }

    // One workbook format per distinct look, shared by the cells that have it. Whatever style
    // field is used below must also be in the key, or cells that differ in it would get the first
    // one's format.
    lxw_format* formatFor(const Style& s)
    {
        const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                                .arg(s.fontSize)
                                .arg(s.bold)
                                .arg(int(s.align))
                                .arg(s.wrap)
                                .arg(s.frame)
                                .arg(s.fill.isValid() ? s.fill.rgb() : 0u);
        auto found = m_formats.find(key);
        if (found != m_formats.end())
            return found->second;
        lxw_format* f = workbook_add_format(m_wb);
        format_set_font_name(f, "Arial");
        format_set_font_size(f, s.fontSize);
        if (s.bold)
            format_set_bold(f);
        if (s.align & Qt::AlignHCenter)
            format_set_align(f, LXW_ALIGN_CENTER);
        else if (s.align & Qt::AlignRight)
            format_set_align(f, LXW_ALIGN_RIGHT);
        else
            format_set_align(f, LXW_ALIGN_LEFT);
        // Horizontal and vertical alignment are held apart in a format, so this call leaves the
        // one above in force.
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        if (s.wrap)
            format_set_text_wrap(f);
        if (s.frame)
            format_set_border(f, LXW_BORDER_THIN);
        if (s.fill.isValid()) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, lxw_color_t(s.fill.rgb() & 0xFFFFFF));
        }
        m_formats.emplace(key, f);
        return f;
    }

    lxw_workbook* m_wb;
    lxw_worksheet* m_ws;
    std::vector<double> m_colEdges;
    std::map<QString, lxw_format*> m_formats;
    // Sheet row where the next page begins; the `used` cells and the row edges count from 0 within
    // their page.
    lxw_row_t m_rowBase = 0;
    int m_pagesWritten = 0;
    std::vector<lxw_row_t> m_breaks;
};

} // namespace

bool PreparedReport::exportXlsx(const QString& path, QString* error) const
{
    // Written in a private folder first, then copied in place in one step.
    QTemporaryDir tmp;
    if (!tmp.isValid())
        return failWith(error, tmp.errorString());
    const QByteArray tmpFile = tmp.filePath(QStringLiteral("pages.xlsx")).toLocal8Bit();
    // Opened without constant_memory: items need not come in row order, and that mode loses writes
    // to earlier rows.
    lxw_workbook* wb = workbook_new(tmpFile.constData());
    if (!wb)
        return failWith(error, QStringLiteral("Le classeur n'a pas pu être créé."));
    PagesSheet sheet(wb, pages);
    for (const PreparedPage& pg : pages)
        sheet.writePage(pg);
    sheet.finish();
    // Frees the workbook, so `sheet` must not be used below, although it is still in scope.
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR)
        return failWith(error, systemError(e));

    QFile in(QString::fromLocal8Bit(tmpFile));
    if (!in.open(QIODevice::ReadOnly))
        return failWith(error, in.errorString());
    return writeWhole(path, error, [&in](QSaveFile& out, QString*) {
        // The result of write() need not be tested here: QSaveFile remembers a failed write and
        // commit() then returns false.
        out.write(in.readAll());
        return true;
    });
}

// --- own file format -------------------------------------------------------------------------

namespace {

// QDataStream writes big-endian by default, so the file begins with these four letters. A change
// to what save writes, in the layout, a style or an item, needs a new kVersion, since load accepts
// this one alone.
constexpr quint32 kMagic = 0x4F524550; // "OREP"
constexpr quint16 kVersion = 1;

// readLayout reads these fields back in the same order. The size in millimetres matters for a
// custom format; a standard one is rebuilt from its id.
void writeLayout(QDataStream& s, const QPageLayout& l)
{
    const QMarginsF m = l.margins(QPageLayout::Millimeter);
    s << l.pageSize().id() << l.pageSize().size(QPageSize::Millimeter) << int(l.orientation())
      << m.left() << m.top() << m.right() << m.bottom();
}

QPageLayout readLayout(QDataStream& s)
{
    int id = 0, orientation = 0;
    QSizeF size;
    double l = 0, t = 0, r = 0, b = 0;
    s >> id >> size >> orientation >> l >> t >> r >> b;
    const QPageSize ps = id == QPageSize::Custom ? QPageSize(size, QPageSize::Millimeter)
                                                 : QPageSize(QPageSize::PageSizeId(id));
    QPageLayout out(ps, orientation ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(),
                    QPageLayout::Millimeter);
    out.setMargins(QMarginsF(l, t, r, b));
    return out;
}

// Field order and types must match the operator>> below: the stream holds no names, so a mismatch
// would shift whatever follows.
QDataStream& operator<<(QDataStream& s, const Style& st)
{
    return s << st.fontFamily << st.fontSize << st.bold << int(st.align) << st.wrap << st.frame
             << st.frameWidth << st.fill << st.color;
}

QDataStream& operator>>(QDataStream& s, Style& st)
{
    int align = 0;
    s >> st.fontFamily >> st.fontSize >> st.bold >> align >> st.wrap >> st.frame >> st.frameWidth >>
        st.fill >> st.color;
    st.align = Qt::Alignment(align);
    return s;
}

} // namespace

bool PreparedReport::save(const QString& path, QString* error) const
{
    return writeWhole(path, error, [this](QSaveFile& file, QString* error) {
        QDataStream s(&file);
        // Fixed here and in load, so that images and colours keep one encoding whichever Qt 6
        // release runs.
        s.setVersion(QDataStream::Qt_6_0);
        s << kMagic << kVersion;
        writeLayout(s, layout);
        s << qint32(pages.size());
        for (const PreparedPage& pg : pages) {
            s << qint32(pg.items.size());
            for (const PreparedItem& it : pg.items) {
                s << quint8(it.kind) << it.rect << it.text << it.style << it.lineWidth;
                // Other kinds store an empty image, so each item has the same sequence of fields
                // and load reads it without branching on the kind.
                s << (it.kind == PreparedItem::Picture ? it.image : QImage());
            }
        }
        return s.status() == QDataStream::Ok || failWith(error, file.errorString());
    });
}

// Fills a separate report and moves it over this one at the very end: on failure the current pages
// and layout stay as they were.
bool PreparedReport::load(const QString& path, QString* error)
{
    const auto fail = [error](const QString& text) { return failWith(error, text); };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QDataStream s(&file);
    s.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    s >> magic >> version;
    if (magic != kMagic || version != kVersion)
        return fail(QStringLiteral("Le fichier « %1 » n'est pas un état enregistré.").arg(path));
    PreparedReport r;
    qint32 count = 0;
    r.layout = readLayout(s);
    s >> count;
    if (count < 0 || count > 1000000)
        return fail(QStringLiteral("Le fichier « %1 » est endommagé.").arg(path));
    // Stops at the first read error, so a truncated file does not run through the rest of its
    // announced count; the status test after the loop then reports it.
    for (qint32 p = 0; p < count && s.status() == QDataStream::Ok; ++p) {
        qint32 items = 0;
        s >> items;
        if (items < 0 || items > 10000000)
            return fail(QStringLiteral("Le fichier « %1 » est endommagé.").arg(path));
        PreparedPage pg;
        pg.items.reserve(items);
        for (qint32 i = 0; i < items && s.status() == QDataStream::Ok; ++i) {
            PreparedItem it;
            quint8 kind = 0;
            s >> kind >> it.rect >> it.text >> it.style >> it.lineWidth >> it.image;
            // Tested before the cast to the enum. A kind added after Picture needs this bound
            // moved.
            if (kind > PreparedItem::Picture)
                return fail(QStringLiteral("Le fichier « %1 » est endommagé.").arg(path));
            it.kind = PreparedItem::Kind(kind);
            pg.items << it;
        }
        r.pages << pg;
    }
    if (s.status() != QDataStream::Ok || !r.layout.isValid())
        return fail(QStringLiteral("Le fichier « %1 » est endommagé.").arg(path));
    *this = std::move(r);
    return true;
}

// --- text ------------------------------------------------------------------------------------

QList<TextMatch> PreparedReport::find(const QString& text) const
{
    QList<TextMatch> out;
    // Every string contains the empty one, so without this test each text item would match.
    if (text.isEmpty())
        return out;
    for (int p = 0; p < pages.size(); ++p) {
        const auto& items = pages.at(p).items;
        // The index counts lines and pictures too, so a match leads straight to its entry in
        // `items`. An item is listed once, however often it holds the text.
        for (int i = 0; i < items.size(); ++i) {
            if (items.at(i).kind == PreparedItem::Text &&
                items.at(i).text.contains(text, Qt::CaseInsensitive))
                out << TextMatch{p, i};
        }
    }
    return out;
}

// The page's non-empty texts in reading order, top to bottom and then left to right, one line per
// item: two cells of the same row give two lines.
QString PreparedReport::pageText(int page) const
{
    if (page < 0 || page >= pages.size())
        return {};
    QList<const PreparedItem*> items;
    for (const PreparedItem& it : pages.at(page).items) {
        if (it.kind == PreparedItem::Text && !it.text.isEmpty())
            items << &it;
    }
    std::stable_sort(items.begin(), items.end(), [](const PreparedItem* a, const PreparedItem* b) {
        // qFuzzyCompare compares relative to the values and is of no use near 0, where a top edge
        // may lie; adding 1 to both sides avoids that. Tops that differ by rounding alone count as
        // one row.
        if (!qFuzzyCompare(a->rect.top() + 1, b->rect.top() + 1))
            return a->rect.top() < b->rect.top();
        return a->rect.left() < b->rect.left();
    });
    QStringList lines;
    for (const PreparedItem* it : items)
        lines << it->text;
    return lines.join(u'\n');
}

} // namespace orva::report
