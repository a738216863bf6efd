#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>

class QPainter;
class QPagedPaintDevice;

namespace orva::report {

/// Look of a text cell or line; sizes in points (fonts) and millimetres (lines).
struct Style {
    QString fontFamily = QStringLiteral("Arial");
    double fontSize = 10; ///< points
    bool bold = false;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    bool wrap = false;
    bool frame = false;
    double frameWidth = 0.26; ///< mm (one pixel at 96 dpi)
    QColor fill;              ///< invalid: no fill
    QColor color = Qt::black;

    bool operator==(const Style&) const = default;
};

/// One thing drawn on a prepared page, positioned in millimetres from the paper's top-left.
struct PreparedItem {
    enum Kind : quint8 { Text, Line, Picture };
    Kind kind = Text;
    QRectF rect; ///< mm; a line runs from topLeft to topRight (or bottomLeft) with rect.height() 0
    QString text;
    QImage image;
    Style style;
    double lineWidth = 0.53; ///< mm, lines only
};

/// One page of a prepared report.
struct PreparedPage {
    QList<PreparedItem> items;
};

/// Where a searched text was found.
struct TextMatch {
    int page = -1;
    int item = -1;
};

/// A report laid out into pages: what the preview shows, prints and exports. It no longer
/// refers to any data, so it can be saved to a file and opened again later.
class PreparedReport {
public:
    QPageLayout layout; ///< paper and margins the pages were laid out on
    QList<PreparedPage> pages;

    int pageCount() const { return int(pages.size()); }
    /// Paper size of every page in millimetres (orientation applied).
    QSizeF paperSizeMm() const;

    /// Draws one page with the painter's device at the given resolution (dots per inch);
    /// the page's top-left corner is at the painter's origin.
    void renderPage(QPainter& p, int page, double dpi) const;
    /// Draws pages [from, to] (1-based, 0 meaning all) onto a paged device, one per sheet.
    bool print(QPagedPaintDevice& device, QString* error = nullptr, int from = 0, int to = 0) const;

    /// Writes the pages to a PDF file (replacing any file of that name).
    bool exportPdf(const QString& path, QString* error = nullptr) const;
    /// Writes the pages to an xlsx workbook: text items become cells placed on a grid taken
    /// from their positions, page breaks, empty lines and fills are kept.
    bool exportXlsx(const QString& path, QString* error = nullptr) const;

    /// Saves the prepared pages to a file of this program's own format.
    bool save(const QString& path, QString* error = nullptr) const;
    /// Loads a file written by save(); false (report unchanged) when the file is not one.
    bool load(const QString& path, QString* error = nullptr);

    /// Text items containing text (case-insensitive), in page order.
    QList<TextMatch> find(const QString& text) const;
    /// Every text of a page, top to bottom and left to right, one item a line.
    QString pageText(int page) const;
};

/// The font of a style as drawn on any device (metrics scale with the size, no hinting).
QFont styleFont(const Style& s);

} // namespace orva::report
