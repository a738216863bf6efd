/*
 * Exports a grid as it stands on screen to an xlsx workbook and offers to open it. The form asks
 * for a name, settles the path with xlsxPath and hands the grid to writeGridXlsx, then shows the
 * error or the question. writeGridXlsx works on a temporary file beside the target: GridSheet
 * fills one worksheet, workbook_close writes it out, and a rename puts it in place. libxlsxwriter
 * runs in its row-streaming mode here, so cells must be written from the top of the sheet
 * downwards.
 */
#include "U_T_EXEL.h"

#include "DataGrid.h"
#include "Dialogs.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include "DataSet.h"
#include <QUrl>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva {

namespace printing {

const char* const kSheetName = "Feuil1";

QString xlsxPath(const QString& chosen)
{
    const QFileInfo fi(chosen);
    const QString suffix = fi.suffix();
    if (suffix.isEmpty())
        return chosen.endsWith(u'.') ? chosen + QStringLiteral("xlsx")
                                     : chosen + QStringLiteral(".xlsx");
    // The cut takes the last suffix and keeps its dot: "stock.2.csv" loses 3 characters, leaving
    // "stock.2.", and becomes "stock.2.xlsx".
    return chosen.left(chosen.size() - suffix.size()) + QStringLiteral("xlsx");
}

namespace {

lxw_datetime toLxw(const QDateTime& dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return lxw_datetime{d.year(), d.month(),  d.day(),
                        t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}

/// Column letters of a 0-based column ("A", "Z", "AA").
QByteArray columnName(int col)
{
    QByteArray s;
    // Base 26 without a zero digit, hence the 1-based number and the - 1 in both places. For
    // column 27, col becomes 28: 27 % 26 = 1 puts 'B', then 27 / 26 = 1 puts 'A' before it, giving
    // "AB".
    for (++col; col > 0; col = (col - 1) / 26)
        s.prepend(char('A' + (col - 1) % 26));
    return s;
}

// Decides by the stored type, not by what could be converted: a string "12" and a bool are not
// numbers here, so writeValue keeps them as text and as a boolean and leaves them out of the sums.
bool isNumber(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

/// A new, empty file beside the target, made by us alone (O_EXCL). It gets the mode any
/// new file of the user gets (0666 less the umask), or the target's own mode when the
/// target exists, as a file saved over it keeps its mode. Returns its path, empty on failure.
QByteArray createBeside(const QFileInfo& target, QString* error)
{
    // The target's own directory, so that the final rename stays within one file system; across
    // two it would fail.
    const QByteArray dir = QFile::encodeName(target.absolutePath());
    struct stat existing {};
    const bool replacing =
        ::stat(QFile::encodeName(target.absoluteFilePath()).constData(), &existing) == 0;
    // A name already taken leads to another draw, at most 100 times. Another open error, such as a
    // missing directory, ends the search at once, since a new name would not help.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = dir + "/.orva-" +
                                QByteArray::number(QRandomGenerator::global()->generate(), 36) +
                                ".xlsx";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return {};
        }
        // open() applies the umask to its mode and fchmod() does not, so the target's permission
        // bits arrive unchanged.
        if (replacing)
            ::fchmod(fd, existing.st_mode & 07777);
        ::close(fd);
        return name;
    }
    *error = QString::fromLocal8Bit(std::strerror(EEXIST));
    return {};
}

/// A grid laid on one worksheet: the heading lines, the column captions, the shown rows,
/// and a footer of formulas with the values they give.
class GridSheet {
public:
    // Takes the columns and the row count once, so heading, rows and footer agree on them. The
    // sheet and the formats belong to the workbook and are freed by workbook_close, so a GridSheet
    // must not be used after it. The grid is held by reference and must outlive this object.
    GridSheet(lxw_workbook* wb, const DataGrid& grid)
        : m_ws(workbook_add_worksheet(wb, kSheetName)), m_grid(grid), m_cols(grid.visibleColumns()),
          m_rows(grid.shownRowCount())
    {
        m_head = workbook_add_format(wb);
        format_set_bold(m_head);
        format_set_pattern(m_head, LXW_PATTERN_SOLID);
        format_set_bg_color(m_head, 0xB9CEFF);
        format_set_border(m_head, LXW_BORDER_THIN);
        m_amount = workbook_add_format(wb);
        format_set_num_format(m_amount, "#,##0.00");
        m_date = workbook_add_format(wb);
        format_set_num_format(m_date, "dd/mm/yyyy");
        m_stamp = workbook_add_format(wb);
        format_set_num_format(m_stamp, "dd/mm/yyyy hh:mm:ss");
        m_footAmount = workbook_add_format(wb);
        format_set_num_format(m_footAmount, "#,##0.00");
        format_set_bold(m_footAmount);
        m_footCount = workbook_add_format(wb);
        format_set_bold(m_footCount);
        m_label = workbook_add_format(wb);
        format_set_bold(m_label);
    }

    // The order of the steps matters: in constant-memory mode libxlsxwriter flushes a row once a
    // later one is begun, and a write to an earlier row is lost. writeHeading also sets m_top,
    // from which the other steps count, and writeRows adds up the sums that writeFooter needs.
    void write(const QList<SheetHeading>& heading)
    {
        for (int c = 0; c < m_cols.size(); ++c) {
            // Sheet widths are in characters: a grid column of 140 becomes 20, one without a
            // positive width gets 12.
            const double width = m_cols.at(c).width > 0 ? m_cols.at(c).width / 7.0 : 12;
            worksheet_set_column(m_ws, lxw_col_t(c), lxw_col_t(c), width, nullptr);
        }
        writeHeading(heading);
        for (int c = 0; c < m_cols.size(); ++c)
            worksheet_write_string(m_ws, m_top, lxw_col_t(c),
                                   m_cols.at(c).caption.toUtf8().constData(), m_head);
        writeRows();
        writeFooter();
        worksheet_freeze_panes(m_ws, m_top + 1, 0);
    }

private:
    void writeDate(lxw_row_t row, lxw_col_t col, const QDate& d, lxw_format* f)
    {
        const lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
        worksheet_write_datetime(m_ws, row, col, const_cast<lxw_datetime*>(&dt), f);
    }

    // The heading lines, then an empty row; the table starts below them.
    void writeHeading(const QList<SheetHeading>& heading)
    {
        for (int h = 0; h < heading.size(); ++h) {
            const lxw_row_t row = lxw_row_t(h);
            const QVariant& v = heading.at(h).value;
            worksheet_write_string(m_ws, row, 0, heading.at(h).caption.toUtf8().constData(),
                                   m_label);
            // Only a double becomes a number cell: an int reaches the last branch and is written
            // as text. An invalid date fails the second test and never gets to writeDate.
            if (v.metaType().id() == QMetaType::Double)
                worksheet_write_number(m_ws, row, 1, v.toDouble(), m_amount);
            else if (v.metaType().id() == QMetaType::QDate && v.toDate().isValid())
                writeDate(row, 1, v.toDate(), m_date);
            else if (!v.isNull())
                worksheet_write_string(m_ws, row, 1, v.toString().toUtf8().constData(), nullptr);
        }
        // Row of the captions. Two heading lines fill rows 0 and 1, row 2 stays empty and m_top is
        // 3.
        m_top = heading.isEmpty() ? 0 : lxw_row_t(heading.size() + 1);
    }

    void writeRows()
    {
        // Field positions once; each shown row is mapped to its row of the set once.
        const data::DataSet* ds = m_grid.dataSet();
        std::vector<int> fieldIndex(m_cols.size(), -1);
        for (int c = 0; c < m_cols.size(); ++c)
            fieldIndex[c] = ds ? ds->fieldIndex(m_cols.at(c).field) : -1;
        m_sums.assign(m_cols.size(), 0.0);
        for (int r = 0; r < m_rows && ds; ++r) {
            const lxw_row_t row = m_top + lxw_row_t(r + 1);
            const int dsRow = m_grid.dataSetRow(r);
            for (int c = 0; c < m_cols.size(); ++c)
                writeValue(row, c, ds->value(dsRow, fieldIndex[c]));
        }
    }

    void writeValue(lxw_row_t row, int c, const QVariant& v)
    {
        if (!v.isValid() || v.isNull())
            return;
        const lxw_col_t cc = lxw_col_t(c);
        if (isNumber(v)) {
            const double d = v.toDouble();
            m_sums[c] += d;
            worksheet_write_number(m_ws, row, cc, d,
                                   m_cols.at(c).kind == DataGrid::ColumnKind::Amount ? m_amount
                                                                                     : nullptr);
        } else if (v.metaType().id() == QMetaType::QDate) {
            // Straight from the date: a QDateTime would look up the time zone each time.
            writeDate(row, cc, v.toDate(), m_date);
        } else if (v.metaType().id() == QMetaType::QDateTime) {
            const lxw_datetime dt = toLxw(v.toDateTime());
            worksheet_write_datetime(m_ws, row, cc, const_cast<lxw_datetime*>(&dt), m_stamp);
        } else if (v.metaType().id() == QMetaType::Bool) {
            worksheet_write_boolean(m_ws, row, cc, v.toBool(), nullptr);
        } else {
            worksheet_write_string(m_ws, row, cc, v.toString().toUtf8().constData(), nullptr);
        }
    }

    // Formulas over the exported rows, with the values they give.
    void writeFooter()
    {
        // With m_top = 3 and 10 rows, the data sit in sheet rows 5 to 14 and column 1 gets the
        // range B5:B14; foot is 14 counted from 0, so sheet row 15. Without rows the range would
        // run backwards, B5:B4, and take in the caption, so the formula becomes "=0".
        const int n = m_rows;
        const lxw_row_t foot = m_top + lxw_row_t(n + 1);
        for (int c = 0; c < m_cols.size(); ++c) {
            const DataGrid::Column& col = m_cols.at(c);
            if (col.footer == DataGrid::FooterKind::None)
                continue;
            // Sheet rows are numbered from 1: the first data row is top + 2.
            const QByteArray range = n > 0 ? columnName(c) + QByteArray::number(m_top + 2) + ":" +
                                                 columnName(c) + QByteArray::number(m_top + n + 1)
                                           : QByteArray();
            // ROWS counts the rows of the range whatever the cells hold, so empty cells count too
            // and the result equals n.
            if (col.footer == DataGrid::FooterKind::Count) {
                const QByteArray f = n > 0 ? "=ROWS(" + range + ")" : QByteArray("=0");
                worksheet_write_formula_num(m_ws, foot, lxw_col_t(c), f.constData(), m_footCount,
                                            n);
            } else {
                // libxlsxwriter does not calculate formulas: the sum passed along is what a reader
                // shows when it does not recalculate.
                const QByteArray f = n > 0 ? "=SUM(" + range + ")" : QByteArray("=0");
                worksheet_write_formula_num(m_ws, foot, lxw_col_t(c), f.constData(), m_footAmount,
                                            m_sums[c]);
            }
        }
    }

    lxw_worksheet* m_ws;
    const DataGrid& m_grid;
    const QList<DataGrid::Column> m_cols;
    const int m_rows;
    lxw_row_t m_top = 0;
    std::vector<double> m_sums;
    lxw_format* m_head;
    lxw_format* m_amount;
    lxw_format* m_date;
    lxw_format* m_stamp;
    lxw_format* m_footAmount;
    lxw_format* m_footCount;
    lxw_format* m_label;
};

} // namespace

bool writeGridXlsx(const DataGrid& grid, const QString& path, QString* error,
                   const QList<SheetHeading>& heading)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // The workbook is written to a temporary file beside the target and renamed over it
    // at the end, so a failed export never leaves half a file where the user looks.
    const QFileInfo target(path);
    // Tested first: a file cannot be renamed over a directory, and that failure would otherwise
    // come after the whole export.
    if (target.isDir())
        return fail(QString::fromLocal8Bit(std::strerror(EISDIR)));
    QString tmpError;
    const QByteArray tmpFile = createBeside(target, &tmpError);
    if (tmpFile.isEmpty())
        return fail(tmpError);
    // Removed on every early return; released once renamed into place.
    auto removeTmp = qScopeGuard([&tmpFile] { ::unlink(tmpFile.constData()); });

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows stream to disk: large grids stay small in memory
    lxw_workbook* wb = workbook_new_opt(tmpFile.constData(), &options);
    if (!wb)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    GridSheet(wb, grid).write(heading);
    // The file itself is assembled here, so a full disk can show up now. The workbook is freed
    // whether this succeeds or not: wb is not to be used below.
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR) {
        // For these two codes the cause lies in a system call, so errno tells more than the
        // library's text. It has to be read before another call changes it.
        if (e == LXW_ERROR_CREATING_XLSX_FILE || e == LXW_ERROR_CREATING_TMPFILE)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        return fail(QString::fromUtf8(lxw_strerror(e)));
    }
    // rename() replaces an existing file in one step.
    if (std::rename(tmpFile.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    removeTmp.dismiss();
    return true;
}

} // namespace printing

namespace {

TF_T_EXEL::Opener& opener()
{
    static TF_T_EXEL::Opener o = [](const QString& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return o;
}

} // namespace

TF_T_EXEL::TF_T_EXEL(QWidget* owner) : ChildFence(owner)
{
    setObjectName(QStringLiteral("F_T_EXEL"));
    // Hidden by an explicit call, since Qt otherwise shows a child widget along with its parent.
    setVisible(false);
}

void TF_T_EXEL::setOpener(Opener o)
{
    // An empty function brings the default back; stored as it is, it would throw
    // std::bad_function_call at the next opening.
    opener() = o ? std::move(o) : [](const QString& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
}

// AFileName comes without an extension: "stock" suggests "stock.xlsx". A null grid or a cancelled
// dialog ends the call without a message.
void TF_T_EXEL::sam_ExportGridToXLSX(const QString& AFileName, DataGrid* d1,
                                     const QList<printing::SheetHeading>& heading)
{
    if (!d1)
        return;
    QWidget* owner = parentWidget() ? parentWidget() : d1->window();
    SaveDialog1.fileName = AFileName + QStringLiteral(".xlsx");
    const QString chosen = Dialogs::instance().saveFileNameReplacing(
        owner, QString(), SaveDialog1.fileName, SaveDialog1.filter);
    if (chosen.isEmpty())
        return;
    // From here on path counts, not chosen: for "stock.csv" the file written, named in the
    // question and opened is "stock.xlsx".
    const QString path = printing::xlsxPath(chosen);
    QString error;
    if (!printing::writeGridXlsx(*d1, path, &error, heading)) {
        Dialogs::instance().error(owner, error);
        return;
    }
    if (Dialogs::instance().question(owner, QStringLiteral("Open file %1?").arg(path),
                                     QStringLiteral("Confirm"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        opener()(path);
}

} // namespace orva
