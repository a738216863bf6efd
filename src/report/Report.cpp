#include "Report.h"

#include "DataSet.h"
#include "Format.h"

#include <QFontMetricsF>
#include <QImage>
#include <QRawFont>

#include <bitset>
#include <deque>

namespace orva::report {

// --- sources -------------------------------------------------------------------------------

int DataSetSource::rowCount() const
{
    return m_ds && m_ds->isOpen() ? m_ds->rowCount() : 0;
}

bool DataSetSource::moveTo(int row)
{
    if (!m_ds || row < 0 || row >= m_ds->rowCount())
        return false;
    m_ds->setCurrentRow(row);
    // Read the row asked for even if a view on the set moved its current row elsewhere.
    m_row = row;
    return true;
}

QVariant DataSetSource::value(const QString& field) const
{
    if (!m_ds)
        return {};
    return m_row >= 0 && m_row < m_ds->rowCount() ? m_ds->value(m_row, field) : m_ds->value(field);
}

// --- context -------------------------------------------------------------------------------

QVariant Context::value(const QString& source, const QString& field) const
{
    const Source* s = m_report.source(source);
    return s ? s->value(field) : QVariant();
}

QString Context::text(const QString& source, const QString& field) const
{
    const QVariant v = value(source, field);
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::Double:
        return Format::display(v);
    default:
        return v.toString();
    }
}

double Context::sum(const QString& aggregate) const
{
    return m_report.m_sums.value(aggregate).value;
}

// --- cells ---------------------------------------------------------------------------------

Cell textCell(const QRectF& mm, TextFn text, const Style& style)
{
    Cell c;
    c.rect = mm;
    c.text = std::move(text);
    c.style = style;
    return c;
}

Cell fixedText(const QRectF& mm, const QString& text, const Style& style)
{
    return textCell(
        mm, [text](const Context&) { return text; }, style);
}

Cell hLine(double x, double y, double length, double width)
{
    Cell c;
    c.kind = PreparedItem::Line;
    c.rect = QRectF(x, y, length, 0);
    c.lineWidth = width;
    return c;
}

Cell pictureCell(const QRectF& mm, ImageFn image)
{
    Cell c;
    c.kind = PreparedItem::Picture;
    c.rect = mm;
    c.image = std::move(image);
    return c;
}

// --- layout --------------------------------------------------------------------------------

namespace {

constexpr double kMeasureDpi = 1200; // same resolution as the PDF writer: wraps match
constexpr double kTextPadding = 0.5; // mm around text inside a cell

const QImage& measureDevice()
{
    static const QImage img = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        const int dpm = qRound(kMeasureDpi / 0.0254);
        i.setDotsPerMeterX(dpm);
        i.setDotsPerMeterY(dpm);
        return i;
    }();
    return img;
}

/// Heights that wrapped texts need, measured once per font, width and alignment: the
/// names and kinds of a statement repeat over many rows, and building the font each time
/// cost more than the measuring itself. Texts that surely fit on one line of the font's own
/// glyphs (numbers, references) all take the height of such a line without being laid out.
class TextMeasure {
public:
    /// Height in mm that a wrapped text needs in a cell of the given width.
    double wrappedHeight(const QString& text, const Style& s, double widthMm)
    {
        Slot& slot = slotFor(s, widthMm);
        if (slot.oneLine >= 0 && surelyOneLine(slot, text))
            return slot.oneLine;
        const auto found = slot.heights.constFind(text);
        if (found != slot.heights.cend())
            return *found;
        const double h = measure(slot, text);
        if (slot.heights.size() >= kRemembered)
            slot.heights.clear(); // a column of unique texts: keep the memory bounded
        slot.heights.insert(text, h);
        return h;
    }

private:
    static constexpr qsizetype kRemembered = 20000;
    struct Slot {
        QString family;
        double size;
        bool bold;
        Qt::Alignment align;
        double width;
        QFontMetricsF metrics;
        QHash<QString, double> heights;
        std::bitset<256> ownGlyph; ///< Latin-1 characters the font draws itself
        double widest = 0;         ///< widest advance among them, device pixels
        double oneLine = -1;       ///< mm a line of them takes; < 0: no short cut
    };

    static double measure(const Slot& slot, const QString& text)
    {
        const QRectF r = slot.metrics.boundingRect(QRectF(0, 0, lineWidth(slot), 1e7),
                                                   int(slot.align) | Qt::TextWordWrap, text);
        return r.height() / kPerMm + 2 * kTextPadding;
    }

    static double lineWidth(const Slot& slot)
    {
        return std::max(1.0, (slot.width - 2 * kTextPadding) * kPerMm);
    }

    /// One line for certain: every character is the font's own (no fallback font with other
    /// ascent and descent, no break) and even the widest glyphs, one more for kerning and
    /// overhang, would fit the line.
    static bool surelyOneLine(const Slot& slot, const QString& text)
    {
        if ((text.size() + 1) * slot.widest > lineWidth(slot))
            return false;
        for (const QChar c : text) {
            if (c.unicode() > 0xFF || !slot.ownGlyph.test(c.unicode()))
                return false;
        }
        return true;
    }

    Slot& slotFor(const Style& s, double widthMm)
    {
        for (Slot& slot : m_slots) {
            if (slot.family == s.fontFamily && slot.size == s.fontSize && slot.bold == s.bold &&
                slot.align == s.align && slot.width == widthMm)
                return slot;
        }
        const QFont font = styleFont(s);
        Slot& slot = m_slots.emplace_back(Slot{s.fontFamily,
                                               s.fontSize,
                                               s.bold,
                                               s.align,
                                               widthMm,
                                               QFontMetricsF(font, &measureDevice()),
                                               {},
                                               {},
                                               0,
                                               -1});
        const QRawFont raw = QRawFont::fromFont(QFont(font, &measureDevice()));
        for (char16_t c = 0x20; c <= 0xFF; ++c) {
            // Controls, soft hyphen and no-break space lay out apart from plain glyphs.
            if ((c >= 0x7F && c <= 0xA0) || c == 0xAD || !raw.supportsCharacter(QChar(c)))
                continue;
            slot.ownGlyph.set(c);
            slot.widest = std::max(slot.widest, slot.metrics.horizontalAdvance(QChar(c)));
        }
        if (slot.ownGlyph.test(u'0'))
            slot.oneLine = measure(slot, QStringLiteral("0"));
        return slot;
    }

    static constexpr double kPerMm = kMeasureDpi / 25.4;
    std::deque<Slot> m_slots; // few: one per wrapping column
};

/// A band evaluated for the current rows: its items (band coordinates) and height.
struct Laid {
    QList<PreparedItem> items;
    double height = 0;
};

Laid evaluate(const Band& band, const Context& ctx, TextMeasure& measure)
{
    Laid out;
    out.height = band.height;
    out.items.reserve(band.cells.size());
    double base = 0, tallest = 0;
    for (const Cell& c : band.cells) {
        PreparedItem it;
        it.kind = c.kind;
        it.rect = c.rect;
        it.style = c.style;
        it.lineWidth = c.lineWidth;
        if (c.kind == PreparedItem::Text && c.text)
            it.text = c.text(ctx);
        else if (c.kind == PreparedItem::Picture && c.image)
            it.image = c.image(ctx);
        if (band.stretch && c.stretch) {
            base = std::max(base, c.rect.height());
            double need = c.rect.height();
            if (c.kind == PreparedItem::Text && c.style.wrap && !it.text.isEmpty())
                need = std::max(need, measure.wrappedHeight(it.text, c.style, c.rect.width()));
            tallest = std::max(tallest, need);
        }
        out.items.append(std::move(it));
    }
    if (band.stretch && tallest > base) {
        for (int i = 0; i < band.cells.size(); ++i) {
            if (band.cells.at(i).stretch)
                out.items[i].rect.setHeight(tallest);
        }
        out.height += tallest - base;
    }
    return out;
}

class Paginator {
public:
    Paginator(PreparedReport& out, const Report& r, const Band& title, const Band& pageHeader,
              const Band& footer)
        : m_out(out), m_ctx(r), m_title(title), m_pageHeader(pageHeader)
    {
        const QRectF paper = QRectF(QPointF(0, 0), out.paperSizeMm());
        const QMarginsF m = out.layout.margins(QPageLayout::Millimeter);
        m_left = m.left();
        m_top = m.top();
        m_footerTop = paper.height() - m.bottom() - footer.height;
        m_freshTop = m_top + pageHeader.height;
    }

    bool fits(double h) const { return m_y + h <= m_footerTop + 1e-6; }

    void startPage()
    {
        // Pages of a long report hold alike counts of items: take the last one's as a guess
        // rather than growing the list item by item.
        const qsizetype guess = m_out.pages.isEmpty() ? 0 : m_out.pages.last().items.size();
        m_out.pages.append(PreparedPage{});
        m_out.pages.last().items.reserve(guess);
        m_y = m_top;
        if (m_out.pages.size() == 1 && m_title.isSet())
            put(evaluate(m_title));
        if (m_pageHeader.isSet())
            put(evaluate(m_pageHeader));
    }

    Laid evaluate(const Band& band) { return report::evaluate(band, m_ctx, m_measure); }

    /// Places bands that must stay together, starting a new page when they do not fit
    /// (unless the page is as empty as a new one would be, where a new page would not help).
    void place(QList<Laid> group)
    {
        double h = 0;
        for (const Laid& l : group)
            h += l.height;
        if (!fits(h) && m_y > m_freshTop + 1e-6)
            startPage();
        for (Laid& l : group)
            put(std::move(l));
    }

    void put(Laid&& l)
    {
        PreparedPage& page = m_out.pages.last();
        for (PreparedItem& it : l.items) {
            it.rect.translate(m_left, m_y);
            page.items.append(std::move(it));
        }
        m_y += l.height;
    }

    double left() const { return m_left; }
    double footerTop() const { return m_footerTop; }

private:
    PreparedReport& m_out;
    Context m_ctx;
    TextMeasure m_measure;
    const Band& m_title;
    const Band& m_pageHeader;
    double m_left = 0, m_top = 0, m_footerTop = 0, m_y = 0, m_freshTop = 0;
};

} // namespace

Report::Report()
    : layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
             QPageLayout::Millimeter)
{
}

Report::~Report() = default;

void Report::addSource(const QString& name, Source* source)
{
    m_sources.insert(name, source);
}

void Report::addDataSet(const QString& name, data::DataSet* ds)
{
    m_owned.push_back(std::make_unique<DataSetSource>(ds));
    addSource(name, m_owned.back().get());
}

void Report::addSum(const QString& name, const QString& source, const QString& field)
{
    m_sums.insert(name, Sum{source, field, 0});
}

bool Report::prepare(PreparedReport* out, QString* error)
{
    if (!out)
        return false;
    Source* masterSrc = m_sources.value(m_masterSource);
    if (master.isSet() && !masterSrc) {
        if (error)
            *error = QStringLiteral("L'état n'a pas de source de données nommée « %1 ».")
                         .arg(m_masterSource);
        return false;
    }
    Source* detailSrc = m_sources.value(m_detailSource);

    PreparedReport result;
    result.layout = layout;
    for (Sum& s : m_sums)
        s.value = 0;

    Paginator pager(result, *this, title, pageHeader, pageFooter);
    pager.startPage();

    const int rows = masterSrc ? masterSrc->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        if (!masterSrc->moveTo(row))
            break;
        QList<Laid> group;
        if (row == 0 && columnHeader.isSet())
            group << pager.evaluate(columnHeader); // kept with the first row
        group << pager.evaluate(master);
        pager.place(std::move(group));
        for (auto it = m_sums.begin(); it != m_sums.end(); ++it) {
            const Source* s = m_sources.value(it->source);
            const QVariant v = s ? s->value(it->field) : QVariant();
            if (!v.isNull())
                it->value += v.toDouble();
        }
        if (detailSrc && detail.isSet()) {
            const int lines = detailSrc->rowCount();
            for (int d = 0; d < lines; ++d) {
                if (!detailSrc->moveTo(d))
                    break;
                pager.place({pager.evaluate(detail)});
            }
        }
    }
    if (summary.isSet())
        pager.place({pager.evaluate(summary)});

    // Second pass: the page count is known now, footers can say "N/M".
    const int total = int(result.pages.size());
    const QString pageMacro = QString::fromLatin1(Cell::PageMacro);
    const QString totalMacro = QString::fromLatin1(Cell::TotalPagesMacro);
    const Laid footer = pager.evaluate(pageFooter);
    for (int p = 0; p < total; ++p) {
        for (PreparedItem it : footer.items) {
            it.rect.translate(pager.left(), pager.footerTop());
            result.pages[p].items << it;
        }
        for (PreparedItem& it : result.pages[p].items) {
            if (it.kind != PreparedItem::Text || !it.text.contains(u'['))
                continue;
            it.text.replace(pageMacro, QString::number(p + 1));
            it.text.replace(totalMacro, QString::number(total));
        }
    }
    *out = std::move(result);
    return true;
}

} // namespace orva::report
