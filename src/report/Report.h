#pragma once

#include "DataSet.h"
#include "PreparedReport.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

namespace orva::report {

/// Rows a band iterates over. Moving to a row may move other sources (a detail follows its
/// master), as the data sets of the windows do.
class Source {
public:
    virtual ~Source() = default;
    virtual int rowCount() const = 0;
    virtual bool moveTo(int row) = 0;
    /// Value of a field of the current row (null when unknown or no row).
    virtual QVariant value(const QString& field) const = 0;
};

/// A DataSet seen as a report source: the report moves its current row (so detail sets
/// follow it) and reads the row it moved to; it never closes the set.
class DataSetSource : public Source {
public:
    explicit DataSetSource(data::DataSet* ds) : m_ds(ds) {}
    int rowCount() const override;
    bool moveTo(int row) override;
    QVariant value(const QString& field) const override;
    data::DataSet* dataSet() const { return m_ds; }

private:
    QPointer<data::DataSet> m_ds;
    int m_row = -1; ///< -1: the set's current row
};

class Report;

/// What cell expressions see while a band is laid out.
class Context {
public:
    explicit Context(const Report& r) : m_report(r) {}
    /// Field of a named source's current row.
    QVariant value(const QString& source, const QString& field) const;
    /// Same, as text: null is empty, dates dd/MM/yyyy, numbers as they are.
    QString text(const QString& source, const QString& field) const;
    /// Running value of a named aggregate.
    double sum(const QString& aggregate) const;

private:
    const Report& m_report;
};

using TextFn = std::function<QString(const Context&)>;
using ImageFn = std::function<QImage(const Context&)>;

/// One object of a band; rect in millimetres from the band's top-left.
struct Cell {
    PreparedItem::Kind kind = PreparedItem::Text;
    QRectF rect;
    TextFn text;
    ImageFn image;
    Style style;
    double lineWidth = 0.53;
    /// Grows with the tallest wrapped cell of its band when the band stretches.
    bool stretch = false;

    /// Text macros resolved when the page count is known.
    static constexpr const char* PageMacro = "[PAGE#]";
    static constexpr const char* TotalPagesMacro = "[TOTALPAGES#]";
};

/// Convenience constructors for cells.
Cell textCell(const QRectF& mm, TextFn text, const Style& style = {});
Cell fixedText(const QRectF& mm, const QString& text, const Style& style = {});
/// A horizontal line of the given length (mm) and thickness (mm).
Cell hLine(double x, double y, double length, double width);
Cell pictureCell(const QRectF& mm, ImageFn image);

/// A horizontal strip of cells. Stretching bands grow so that all their stretch cells
/// reach the height of the tallest wrapped text among them.
struct Band {
    double height = 0; ///< mm
    QList<Cell> cells;
    bool stretch = false;
    bool isSet() const { return height > 0 || !cells.isEmpty(); }
};

/// A band report: title (first page), page header (every page), column header (once, just
/// above the first master row), master rows, detail rows after each master row, summary
/// (after the last master row) and page footer (bottom of every page). Laid out in two
/// passes so footers can show "page N of M".
class Report {
public:
    Report();
    ~Report();

    QPageLayout layout;

    Band title;
    Band pageHeader;
    Band columnHeader;
    Band master;
    Band detail;
    Band summary;
    Band pageFooter;

    /// Registers a named source (not owned).
    void addSource(const QString& name, Source* source);
    /// Convenience: a named source over a DataSet (owned by the report).
    void addDataSet(const QString& name, data::DataSet* ds);
    /// Source that the master band iterates.
    void setMasterSource(const QString& name) { m_masterSource = name; }
    /// Source that the detail band iterates after each master row (it follows the master).
    void setDetailSource(const QString& name) { m_detailSource = name; }
    /// A running sum of a field of a source, added for every row the master band prints.
    void addSum(const QString& name, const QString& source, const QString& field);

    Source* source(const QString& name) const { return m_sources.value(name); }

    /// Lays the report out into pages (any earlier result in out is replaced).
    bool prepare(PreparedReport* out, QString* error = nullptr);

private:
    friend class Context;
    struct Sum {
        QString source, field;
        double value = 0;
    };

    QHash<QString, Source*> m_sources;
    std::vector<std::unique_ptr<Source>> m_owned;
    QString m_masterSource;
    QString m_detailSource;
    QMap<QString, Sum> m_sums;
};

} // namespace orva::report
