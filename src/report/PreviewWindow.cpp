/*
 * Shows a laid-out report on screen and lets the user page through, zoom, search, print, export,
 * save and reopen it. The window keeps its own copy of the report together with the current page,
 * zoom and find match; the page widget stores none of these and reads them from the window at each
 * paint. Navigation and search end in setPage, zoom changes in setZoom, and both bring the
 * controls in line and repaint. Whenever the report or its paper changes, reload has to run,
 * because the page range and the find match refer to the old pages. File commands pass from their
 * toolbar slot through actOnChosen to the function that does the work.
 */
#include "PreviewWindow.h"

#include "Dialogs.h"
#include "Icons.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace orva::report {

/// Paints one page of the preview at the window's zoom, with the current find match framed.
class PageView : public QWidget {
public:
    explicit PageView(PreviewWindow* owner) : QWidget(owner), m_owner(owner) {}

    // Zoom is applied by scaling the resolution, so text and lines are drawn anew at each zoom: a
    // 96 dpi screen at 150 % gives 144.
    double dpi() const { return logicalDpiY() * m_owner->zoom() / 100.0; }
    // Converts millimetres to pixels through dots per millimetre: A4 portrait at 96 dpi and 100 %
    // is 210 x 297 mm times 3.78, so 794 x 1123.
    QSize pageSizePx() const
    {
        const QSizeF mm = m_owner->report().paperSizeMm();
        const double k = dpi() / 25.4;
        return QSize(qRound(mm.width() * k), qRound(mm.height() * k));
    }
    // Includes the border on both sides, as paintEvent offsets the page by it; setZoom resizes the
    // widget to this value.
    QSize sizeHint() const override { return pageSizePx() + QSize(2 * kBorder, 2 * kBorder); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().dark());
        const QRect page(QPoint(kBorder, kBorder), pageSizePx());
        p.fillRect(page, Qt::white);
        // renderPage puts the page's corner at the painter's origin, and the match frame below
        // relies on the same shift.
        p.translate(page.topLeft());
        m_owner->report().renderPage(p, m_owner->currentPage(), dpi());
        const TextMatch m = m_owner->lastMatch();
        // The indices in the match fit only the report they were found in; reload clears them when
        // the pages are replaced, which keeps the at() calls in range.
        if (m.page == m_owner->currentPage() && m.item >= 0) {
            const QRectF r = m_owner->report().pages.at(m.page).items.at(m.item).rect;
            // Item rectangles are in millimetres, so the frame needs the same factor as the page
            // size to land on the text.
            const double k = dpi() / 25.4;
            p.setPen(QPen(QColor(230, 120, 0), 2));
            p.setBrush(QColor(255, 200, 0, 70));
            p.drawRect(QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k));
        }
    }

private:
    // Pixels around the page, the same at every zoom.
    static constexpr int kBorder = 12;
    // Kept apart from parentWidget(), which changes once the scroll area takes the view over.
    PreviewWindow* m_owner;
};

// The order matters: connectControls needs the widgets that makeToolBar and makePages create, and
// reload fills those same widgets.
PreviewWindow::PreviewWindow(const PreparedReport& report, QWidget* parent)
    : ChildFence(parent), m_report(report)
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Aperçu"));
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    QToolBar* bar = makeToolBar();
    QWidget* pages = makePages();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(bar);
    lay->addWidget(pages, 1);

    connectControls();
    resize(1100, 760);
    reload();
}

QToolBar* PreviewWindow::makeToolBar()
{
    auto* bar = new QToolBar(this);
    // Adds one button; the slot may be a member function or a lambda, and the object name gives
    // the action a fixed identity apart from its French caption.
    auto action = [&](const QString& name, const QString& text, auto slot,
                      const QKeySequence& key = {}) {
        QAction* a = bar->addAction(text, this, slot);
        a->setObjectName(name);
        if (!key.isEmpty())
            a->setShortcut(key);
        return a;
    };
    action(QStringLiteral("A_Print"), QStringLiteral("Imprimer"), &PreviewWindow::printReport,
           QKeySequence::Print);
    action(QStringLiteral("A_PageSetup"), QStringLiteral("Mise en page"),
           &PreviewWindow::pageSetup);
    bar->addSeparator();
    action(QStringLiteral("A_Open"), QStringLiteral("Ouvrir"), &PreviewWindow::openAsked,
           QKeySequence::Open);
    action(QStringLiteral("A_Save"), QStringLiteral("Enregistrer"), &PreviewWindow::saveAsked,
           QKeySequence::Save);
    action(QStringLiteral("A_ExportPdf"), QStringLiteral("PDF"), &PreviewWindow::exportPdfAsked);
    action(QStringLiteral("A_ExportXlsx"), QStringLiteral("Excel"),
           &PreviewWindow::exportXlsxAsked);
    action(QStringLiteral("A_Copy"), QStringLiteral("Copier"), &PreviewWindow::copyPageText,
           QKeySequence::Copy);
    bar->addSeparator();
    action(QStringLiteral("A_First"), QStringLiteral("|<"), [this] { setPage(0); });
    // May ask for page -1 on the first page; setPage clamps it, so the navigation buttons need no
    // range checks.
    action(
        QStringLiteral("A_Prior"), QStringLiteral("<"), [this] { setPage(m_page - 1); },
        QKeySequence(Qt::Key_PageUp));
    m_pageSpin = new QSpinBox(bar);
    m_pageSpin->setObjectName(QStringLiteral("PageNumber"));
    bar->addWidget(m_pageSpin);
    m_pageCount = new QLabel(bar);
    bar->addWidget(m_pageCount);
    action(
        QStringLiteral("A_Next"), QStringLiteral(">"), [this] { setPage(m_page + 1); },
        QKeySequence(Qt::Key_PageDown));
    action(QStringLiteral("A_Last"), QStringLiteral(">|"),
           [this] { setPage(m_report.pageCount() - 1); });
    bar->addSeparator();
    // Divides by the factor that zooming in multiplies by, so the two undo each other within the
    // limits: 100 to 80 and back to 100.
    action(
        QStringLiteral("A_ZoomOut"), QStringLiteral("-"), [this] { setZoom(m_zoom / 1.25); },
        QKeySequence::ZoomOut);
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(QStringLiteral("Zoom"));
    m_zoomBox->setEditable(true);
    // The number is stored as item data beside the text, so a chosen entry needs no parsing.
    for (int z : {25, 50, 75, 100, 150, 200, 300})
        m_zoomBox->addItem(QStringLiteral("%1 %").arg(z), z);
    bar->addWidget(m_zoomBox);
    action(
        QStringLiteral("A_ZoomIn"), QStringLiteral("+"), [this] { setZoom(m_zoom * 1.25); },
        QKeySequence::ZoomIn);
    bar->addSeparator();
    m_findEdit = new QLineEdit(bar);
    m_findEdit->setObjectName(QStringLiteral("FindText"));
    Icons::addMagnifier(m_findEdit);
    m_findEdit->setPlaceholderText(QStringLiteral(" Recherche"));
    m_findEdit->setMaximumWidth(200);
    bar->addWidget(m_findEdit);
    action(
        QStringLiteral("A_FindNext"), QStringLiteral("Suivant"),
        [this] { findNext(m_findEdit->text()); }, QKeySequence::FindNext);
    connect(m_findEdit, &QLineEdit::returnPressed, this, [this] { findNext(m_findEdit->text()); });

    return bar;
}

// Builds the page list and the scrolled page side by side; the view is created here but gets its
// size only from setZoom, through reload.
QWidget* PreviewWindow::makePages()
{
    m_outline = new QListWidget(this);
    m_outline->setObjectName(QStringLiteral("Outline"));
    m_view = new PageView(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter);
    auto* split = new QSplitter(this);
    split->addWidget(m_outline);
    split->addWidget(m_scroll);
    // Extra width goes to the page, not to the list.
    split->setStretchFactor(1, 1);
    split->setSizes({120, 900});

    return split;
}

void PreviewWindow::connectControls()
{
    // The spin box counts from 1, m_page from 0.
    connect(m_pageSpin, &QSpinBox::valueChanged, this, [this](int v) { setPage(v - 1); });
    connect(m_outline, &QListWidget::currentRowChanged, this, [this](int r) {
        // The list reports row -1 when it has no current row; passing that on would jump to the
        // first page.
        if (r >= 0)
            setPage(r);
    });
    connect(m_zoomBox, &QComboBox::activated, this,
            [this](int i) { setZoom(m_zoomBox->itemData(i).toDouble()); });
    connect(m_zoomBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        // Accepts the form the box itself shows as well as a bare number: "150 %" and "150" both
        // give 150. Other text leaves the zoom alone.
        const double z = m_zoomBox->currentText().remove(u'%').trimmed().toDouble(&ok);
        if (ok)
            setZoom(z);
    });
}

PreviewWindow::~PreviewWindow() = default;

// Rebuilds everything derived from m_report. Signals are blocked while the list and the page box
// change, since their handlers would call setPage halfway through.
void PreviewWindow::reload()
{
    m_match = {};
    m_outline->blockSignals(true);
    m_outline->clear();
    for (int i = 0; i < m_report.pageCount(); ++i)
        m_outline->addItem(QStringLiteral("Page %1").arg(i + 1));
    m_outline->blockSignals(false);
    m_pageSpin->blockSignals(true);
    // An empty report gets the range 0 to 0, so the box shows 0 / 0 rather than a page that does
    // not exist.
    m_pageSpin->setRange(m_report.pageCount() ? 1 : 0, m_report.pageCount());
    m_pageSpin->blockSignals(false);
    m_pageCount->setText(QStringLiteral(" / %1 ").arg(m_report.pageCount()));
    // No valid page equals -1, so setPage cannot return early and the new content is shown even if
    // page 0 was current before.
    m_page = -1;
    setPage(0);
    // The percentage stays, but the view must be resized because the paper may differ.
    setZoom(m_zoom);
}

// Accepts any number and clamps it: with 10 pages, 10 becomes 9 and -1 becomes 0. An empty report
// gives 0. Asking for the current page does nothing, so callers that need a repaint set m_page to
// -1 first.
void PreviewWindow::setPage(int page)
{
    page = std::clamp(page, 0, std::max(0, m_report.pageCount() - 1));
    if (page == m_page)
        return;
    m_page = page;
    updatePage();
}

// Brings both page controls to m_page with their signals blocked, so that they do not call setPage
// back.
void PreviewWindow::updatePage()
{
    m_pageSpin->blockSignals(true);
    m_pageSpin->setValue(m_page + 1);
    m_pageSpin->blockSignals(false);
    m_outline->blockSignals(true);
    m_outline->setCurrentRow(m_page);
    m_outline->blockSignals(false);
    m_view->update();
}

// Keeps the zoom between 10 and 800 %. The box shows a rounded figure while m_zoom keeps the
// fraction: 64 / 1.25 is held as 51.2 and shown as 51 %.
void PreviewWindow::setZoom(double percent)
{
    m_zoom = std::clamp(percent, 10.0, 800.0);
    m_zoomBox->setEditText(QStringLiteral("%1 %").arg(qRound(m_zoom)));
    m_view->resize(m_view->sizeHint());
    // Resizing to an unchanged size does not repaint, so the update is asked for explicitly.
    m_view->update();
}

bool PreviewWindow::findNext(const QString& text)
{
    const QList<TextMatch> all = m_report.find(text);
    if (all.isEmpty()) {
        // Removes the old frame and makes the next search start from the first match.
        m_match = {};
        m_view->update();
        return false;
    }
    // The first match after the current one, or the first of all when the text changed.
    TextMatch next = all.first();
    // Continues only from a live match of the same text, ignoring case; after a reload
    // m_match.page is -1 and the search starts over.
    if (text.compare(m_lastFind, Qt::CaseInsensitive) == 0 && m_match.page >= 0) {
        for (const TextMatch& m : all) {
            // Compares page first, then item, which relies on find() returning page order. With
            // matches at (0,2), (0,5) and (3,1), the one after (0,2) is (0,5); after (3,1) none is
            // later, so next stays the first and the search wraps.
            if (m.page > m_match.page || (m.page == m_match.page && m.item > m_match.item)) {
                next = m;
                break;
            }
        }
    }
    m_lastFind = text;
    m_match = next;
    // The match may lie on the page already shown; without this setPage would return early and the
    // frame would not move.
    m_page = -1;
    setPage(next.page);
    return true;
}

// Shares its signature with exportXlsx, saveReport and openReport, so that actOnChosen can call
// any of them through a FileAction pointer.
bool PreviewWindow::exportPdf(const QString& path, QString* error)
{
    return m_report.exportPdf(path, error);
}

bool PreviewWindow::exportXlsx(const QString& path, QString* error)
{
    return m_report.exportXlsx(path, error);
}

bool PreviewWindow::saveReport(const QString& path, QString* error)
{
    return m_report.save(path, error);
}

// A failed load leaves the report as it was, so page, zoom and match stay valid and reload is
// skipped.
bool PreviewWindow::openReport(const QString& path, QString* error)
{
    if (!m_report.load(path, error))
        return false;
    reload();
    return true;
}

void PreviewWindow::printReport()
{
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog is built, so that it opens with the report's own paper and
    // orientation.
    printer.setPageLayout(m_report.layout);
    QPrintDialog dlg(&printer, this);
    // The upper limit stays at least 1 so that an empty report still gives a valid range.
    dlg.setMinMax(1, std::max(1, m_report.pageCount()));
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Zeros mean all pages to print(); they stay unless the user picked a range or the current
    // page.
    int from = 0, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        // print() counts pages from 1.
        from = to = m_page + 1;
    }
    QString error;
    if (!m_report.print(printer, &error, from, to))
        Dialogs::instance().error(this, error);
}

void PreviewWindow::pageSetup()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_report.layout);
    QPageSetupDialog dlg(&printer, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const QPageLayout chosen = printer.pageLayout();
    // Without a callback the pages cannot be laid out again: only the paper size and orientation
    // change, and the items keep their positions in millimetres.
    if (!m_reprepare) {
        m_report.layout.setPageSize(chosen.pageSize());
        m_report.layout.setOrientation(chosen.orientation());
        reload();
        return;
    }
    // Filled separately so that a failure leaves the shown report untouched.
    PreparedReport again;
    QString error;
    if (!m_reprepare(chosen, &again, &error)) {
        Dialogs::instance().error(this, error);
        return;
    }
    m_report = std::move(again);
    reload();
}

// Common end of the four file commands: runs the given member function on the path and shows the
// error text it filled in if it returns false.
void PreviewWindow::actOnChosen(const QString& path, FileAction act)
{
    // An empty path: the user cancelled the file dialog.
    if (path.isEmpty())
        return;
    QString error;
    if (!(this->*act)(path, &error))
        Dialogs::instance().error(this, error);
}

void PreviewWindow::exportPdfAsked()
{
    actOnChosen(Dialogs::instance().saveFileNameReplacing(this, QStringLiteral("Exporter en PDF"),
                                                          QString(), QStringLiteral("PDF (*.pdf)")),
                &PreviewWindow::exportPdf);
}

void PreviewWindow::exportXlsxAsked()
{
    actOnChosen(
        Dialogs::instance().saveFileNameReplacing(this, QStringLiteral("Exporter vers Excel"),
                                                  QString(), QStringLiteral("Excel (*.xlsx)")),
        &PreviewWindow::exportXlsx);
}

void PreviewWindow::saveAsked()
{
    actOnChosen(Dialogs::instance().saveFileName(this, QStringLiteral("Enregistrer"), QString(),
                                                 QStringLiteral("Rapport (*.orp)")),
                &PreviewWindow::saveReport);
}

// On success the preview goes to the first page of the opened report and keeps the zoom.
void PreviewWindow::openAsked()
{
    actOnChosen(Dialogs::instance().openFileName(this, QStringLiteral("Ouvrir"), QString(),
                                                 QStringLiteral("Rapport (*.orp)")),
                &PreviewWindow::openReport);
}

// Takes the whole current page, whatever the find match is.
void PreviewWindow::copyPageText()
{
    QApplication::clipboard()->setText(m_report.pageText(m_page));
}

} // namespace orva::report
