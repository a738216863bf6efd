#pragma once

#include "ChildFence.h"
#include <QList>
#include <QVariant>
#include <QWidget>
#include <functional>

namespace orva {

class DataGrid;

namespace printing {

/// Path of the workbook for a name chosen in the save dialog: its extension replaced by
/// ".xlsx", or ".xlsx" added when it has none (stock.csv -> stock.xlsx).
QString xlsxPath(const QString& chosen);

/// A line written above a grid's table: its caption in the first column, its value in the
/// second (a double as an amount, a date as a date, anything else as text).
struct SheetHeading {
    QString caption;
    QVariant value;
};

/// Writes a grid as it is shown: visible columns in order under their captions, the rows
/// passing its filters and find text in its sort order, numbers and dates as native cell
/// values, and a last row with the footer's count and sums as formulas over those rows,
/// each carrying its computed value. `heading` lines, when given, come first, with an empty
/// row between them and the table. The file is replaced in one step.
bool writeGridXlsx(const DataGrid& grid, const QString& path, QString* error = nullptr,
                   const QList<SheetHeading>& heading = {});

} // namespace printing

/// The export form: never shown, it carries the grid export and its save dialog.
class TF_T_EXEL : public ChildFence<QWidget> {
    Q_OBJECT
public:
    /// The save dialog's settings: one filter for xlsx files, no default extension, no
    /// overwrite question.
    struct SaveDialog {
        QString filter = QStringLiteral("*.xlsx (*.xlsx)");
        QString fileName;
    } SaveDialog1;

    explicit TF_T_EXEL(QWidget* owner = nullptr);

    /// Asks where to save, writes the grid there as an xlsx workbook (under the `heading`
    /// lines) and offers to open it.
    void sam_ExportGridToXLSX(const QString& AFileName, DataGrid* d1,
                              const QList<printing::SheetHeading>& heading = {});

    /// How a written file is opened (the desktop's default application); tests replace it.
    using Opener = std::function<void(const QString& path)>;
    static void setOpener(Opener opener);
};

} // namespace orva
