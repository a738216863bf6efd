#pragma once

#include "ChildFence.h"
#include "PreparedReport.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QSpinBox;
class QLabel;
class QAction;
class QToolBar;

namespace orva::report {

class PageView;

/// The modal preview of a prepared report: opens at 100 %, pages listed at the left,
/// printing through the print dialog, page setup, zoom, page navigation, find, copy of
/// the page text, saving and opening prepared reports, export to PDF and to xlsx.
class PreviewWindow : public ChildFence<QDialog> {
    Q_OBJECT
public:
    /// Lays the report out again for another paper (page setup); null when it cannot.
    using Reprepare = std::function<bool(const QPageLayout&, PreparedReport*, QString*)>;

    explicit PreviewWindow(const PreparedReport& report, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    void setReprepare(Reprepare fn) { m_reprepare = std::move(fn); }

    const PreparedReport& report() const { return m_report; }
    /// Current page, 0-based.
    int currentPage() const { return m_page; }
    void setPage(int page);
    /// Zoom in percent (100 = paper size on screen).
    double zoom() const { return m_zoom; }
    void setZoom(double percent);

    /// Goes to the next text item containing text after the current find position;
    /// false when there is none (wraps around once).
    bool findNext(const QString& text);
    /// Page and item of the last match (-1 when none).
    TextMatch lastMatch() const { return m_match; }

    bool exportPdf(const QString& path, QString* error = nullptr);
    bool exportXlsx(const QString& path, QString* error = nullptr);
    bool saveReport(const QString& path, QString* error = nullptr);
    bool openReport(const QString& path, QString* error = nullptr);

public slots:
    void printReport();
    void pageSetup();
    void exportPdfAsked();
    void exportXlsxAsked();
    void saveAsked();
    void openAsked();
    void copyPageText();

private:
    QToolBar* makeToolBar();
    QWidget* makePages();
    void connectControls();
    using FileAction = bool (PreviewWindow::*)(const QString& path, QString* error);
    /// Does `act` on the file the user chose and shows its failure.
    void actOnChosen(const QString& path, FileAction act);
    void reload();
    void updatePage();

    PreparedReport m_report;
    Reprepare m_reprepare;
    int m_page = 0;
    double m_zoom = 100;
    TextMatch m_match;
    QString m_lastFind;

    PageView* m_view = nullptr;
    QScrollArea* m_scroll = nullptr;
    QListWidget* m_outline = nullptr;
    QSpinBox* m_pageSpin = nullptr;
    QLabel* m_pageCount = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QLineEdit* m_findEdit = nullptr;
};

} // namespace orva::report
