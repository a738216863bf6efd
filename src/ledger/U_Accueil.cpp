/*
 * Fills the home tab with four money tiles, two lists of the ten oldest unpaid documents, a
 * twelve-month bar chart and two backup status lines. The constructor builds widgets and datasets
 * but opens no query; FormShow does the first read, then starts the event alerters. From then on
 * database events and new connections lead to reload, which finishes its queries before it touches
 * the tiles or the chart. The backup lines also have their own event and timer, because they can
 * change while the figures do not.
 */
#include "U_Accueil.h"

#include "BackupRecord.h"
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "EventAlerter.h"
#include "Format.h"
#include "U_Data1.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace orva {

using data::DataSet;

namespace {

/// A figure with its caption above it.
QLabel* tile(QGridLayout* grid, int column, const QString& name, const QString& caption,
             const QColor& colour)
{
    // Neither the box nor the grid has a parent yet: Qt gives the box to the tab when the
    // constructor adds the grid to its main layout.
    auto* box = new QGroupBox(caption);
    box->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; }"));
    auto* v = new QVBoxLayout(box);
    auto* value = new QLabel(box);
    value->setObjectName(name);
    value->setAlignment(Qt::AlignCenter);
    QFont f(QStringLiteral("Arial"), 16);
    f.setBold(true);
    value->setFont(f);
    value->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    v->addWidget(value);
    grid->addWidget(box, 0, column);
    return value;
}

DataGrid* oldestGrid(DataSet* ds, const QString& name, QWidget* parent)
{
    auto* g = new DataGrid(parent);
    g->setObjectName(name);
    g->setDataSet(ds, {"DATEP", "NOM", "FACT_BL", "N_FACTURE_BL", "REST"},
                  {"DATE", "NOM", "FACT/BL", "N° FACT/BL", "RESTE"});
    g->setColumnKind(QStringLiteral("DATEP"), DataGrid::ColumnKind::Date);
    g->setColumnKind(QStringLiteral("FACT_BL"), DataGrid::ColumnKind::Centered);
    g->setColumnKind(QStringLiteral("N_FACTURE_BL"), DataGrid::ColumnKind::Centered);
    g->setColumnKind(QStringLiteral("REST"), DataGrid::ColumnKind::Amount);
    g->setColumnWidth(QStringLiteral("NOM"), 200);
    // The rows keep the order of the query, undated documents first and then the oldest, which is
    // the point of the list.
    g->setSortingEnabled(false);
    g->setFilteringEnabled(false);
    g->setFitColumns(true);
    g->useBlueStyles();
    return g;
}

} // namespace

TF_Accueil::TF_Accueil(TData1* data1, QWidget* parent) : FirstShow(parent), m_data1(data1)
{
    setObjectName(QStringLiteral("F_Accueil"));
    setAttribute(Qt::WA_TranslucentBackground); // the home tab's picture shows around it

    ANCIENS_F = new DataSet(data1->C1, this);
    ANCIENS_F->setObjectName(QStringLiteral("ANCIENS_F"));
    ANCIENS_C = new DataSet(data1->C1, this);
    ANCIENS_C->setObjectName(QStringLiteral("ANCIENS_C"));
    for (DataSet* ds : {ANCIENS_F, ANCIENS_C}) {
        // Both lists share one SQL text; only the F_C parameter set below tells suppliers from
        // customers.
        ds->setSql(ledger::oldestUnpaidSql());
        ds->setKeyFields({QStringLiteral("F_C"), QStringLiteral("NUM")});
    }
    ANCIENS_F->setParam(QStringLiteral("F_C"), QStringLiteral("F"));
    ANCIENS_C->setParam(QStringLiteral("F_C"), QStringLiteral("C"));

    QGridLayout* tiles = makeTiles();
    // The grids take ANCIENS_F and ANCIENS_C as their data, so the datasets must exist before this
    // call.
    QGridLayout* lists = makeOldestLists();
    makeChart();
    QHBoxLayout* backups = makeBackupLines();
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(tiles);
    lay->addLayout(backups);
    lay->addLayout(lists, 1);
    lay->addWidget(CH_DOUZE_MOIS, 1);

    listen();
}

QGridLayout* TF_Accueil::makeTiles()
{
    auto* tiles = new QGridLayout;
    L_DU_FOURNISSEURS = tile(tiles, 0, QStringLiteral("L_DU_FOURNISSEURS"),
                             QStringLiteral("Dû aux fournisseurs"), QColor(163, 84, 30));
    L_DU_CLIENTS = tile(tiles, 1, QStringLiteral("L_DU_CLIENTS"),
                        QStringLiteral("Dû par les clients"), QColor(46, 125, 91));
    L_ACHATS_MOIS = tile(tiles, 2, QStringLiteral("L_ACHATS_MOIS"),
                         QStringLiteral("Achats du mois"), QColor(29, 79, 145));
    L_VENTES_MOIS = tile(tiles, 3, QStringLiteral("L_VENTES_MOIS"),
                         QStringLiteral("Ventes du mois"), QColor(29, 79, 145));

    return tiles;
}

QGridLayout* TF_Accueil::makeOldestLists()
{
    auto* lists = new QGridLayout;
    auto* fBox = new QGroupBox(QStringLiteral("Fournisseurs : les dix plus anciens impayés"), this);
    auto* cBox = new QGroupBox(QStringLiteral("Clients : les dix plus anciens impayés"), this);
    G_ANCIENS_FOURNISSEURS = oldestGrid(ANCIENS_F, QStringLiteral("G_ANCIENS_FOURNISSEURS"), fBox);
    G_ANCIENS_CLIENTS = oldestGrid(ANCIENS_C, QStringLiteral("G_ANCIENS_CLIENTS"), cBox);
    (new QVBoxLayout(fBox))->addWidget(G_ANCIENS_FOURNISSEURS);
    (new QVBoxLayout(cBox))->addWidget(G_ANCIENS_CLIENTS);
    lists->addWidget(fBox, 0, 0);
    lists->addWidget(cBox, 0, 1);

    return lists;
}

void TF_Accueil::makeChart()
{
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Achats et ventes des douze derniers mois"));
    chart->setAnimationOptions(QChart::NoAnimation);
    m_purchases = new QBarSet(QStringLiteral("Achats"));
    // Same colours as the two balance tiles, so that brown means suppliers and green means
    // customers in both places.
    m_purchases->setColor(QColor(163, 84, 30));
    m_sales = new QBarSet(QStringLiteral("Ventes"));
    m_sales->setColor(QColor(46, 125, 91));
    auto* series = new QBarSeries;
    series->append(m_purchases);
    series->append(m_sales);
    // Each set gets its twelve bars now because reload only replaces values by index, which needs
    // a bar already there.
    for (int i = 0; i < 12; ++i) {
        m_purchases->append(0);
        m_sales->append(0);
    }
    chart->addSeries(series);
    m_months = new QBarCategoryAxis;
    m_values = new QValueAxis;
    m_values->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(m_months, Qt::AlignBottom);
    chart->addAxis(m_values, Qt::AlignLeft);
    // An axis can be attached only after the series and the axis have both been added to the
    // chart.
    series->attachAxis(m_months);
    series->attachAxis(m_values);
    chart->legend()->setAlignment(Qt::AlignBottom);
    CH_DOUZE_MOIS = new QChartView(chart, this);
    CH_DOUZE_MOIS->setObjectName(QStringLiteral("CH_DOUZE_MOIS"));
    CH_DOUZE_MOIS->setRenderHint(QPainter::Antialiasing);
    CH_DOUZE_MOIS->setMinimumHeight(260);
}

QHBoxLayout* TF_Accueil::makeBackupLines()
{
    auto* backups = new QHBoxLayout;
    L_Derniere_Sauvegarde = new QLabel(this);
    L_Derniere_Sauvegarde->setObjectName(QStringLiteral("L_Derniere_Sauvegarde"));
    L_Derniere_Copie = new QLabel(this);
    L_Derniere_Copie->setObjectName(QStringLiteral("L_Derniere_Copie"));
    for (QLabel* l : {L_Derniere_Sauvegarde, L_Derniere_Copie}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        backups->addWidget(l);
    }
    backups->addStretch(1);

    return backups;
}

void TF_Accueil::listen()
{
    m_events = new data::EventAlerter(
        m_data1->C1, {QStringLiteral("EV_OPERATION"), QStringLiteral("EV_FOURNISSEUR_CLIENT")},
        this);
    connect(m_events, &data::EventAlerter::eventReceived, this, [this] { reload(); });
    m_backupEvents = new data::EventAlerter(m_data1->C1, {BackupRecord::kEvent}, this);
    connect(m_backupEvents, &data::EventAlerter::eventReceived, this, &TF_Accueil::reloadBackups);
    // A backup turns old by itself: the lines are read again now and then.
    auto* clock = new QTimer(this);
    // Ten minutes, or 600,000 ms; while the tab is hidden a tick does nothing and the next one
    // tries again.
    clock->setInterval(10 * 60 * 1000);
    connect(clock, &QTimer::timeout, this, [this] {
        if (isVisible())
            reloadBackups();
    });
    clock->start();
    // Opening an archive or going back to the working database changes every figure.
    connect(
        m_data1->C1, &data::Connection::afterConnect, this,
        [this] {
            // The queued connection runs this from the event loop, after the code that emitted
            // afterConnect has returned, so the queries do not start in the middle of connecting.
            if (isVisible())
                reload();
        },
        Qt::QueuedConnection);
}

TF_Accueil::~TF_Accueil()
{
    // The alerters are children of the tab, deleted only later by QObject's destructor, so they
    // are stopped here while the tab is still whole.
    m_events->stop();
    m_backupEvents->stop();
}

void TF_Accueil::FormShow()
{
    // Passing true makes a failed read show its message in a dialog; with false, reload returns
    // quietly and the old figures stay.
    reload(true);
    m_events->start();
    m_backupEvents->start();
}

void TF_Accueil::reloadBackups()
{
    // A journal that cannot be read leaves the lines as they were: the figures above say
    // whether the database answers.
    BackupRecord::Summary summary;
    if (!BackupRecord(*m_data1->C1).summary(&summary))
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const std::pair<QLabel*, BackupStatusLine> lines[] = {
        {L_Derniere_Sauvegarde, backupStatusLine(summary, now)},
        {L_Derniere_Copie, copyStatusLine(summary, now)},
    };
    for (const auto& [label, line] : lines) {
        label->setText(line.text);
        QPalette p = label->palette();
        // Black is set explicitly too, otherwise a line that was once in alarm would stay red
        // after a new backup.
        p.setColor(QPalette::WindowText, line.alarm ? QColor(192, 0, 0) : QColor(Qt::black));
        label->setPalette(p);
    }
}

void TF_Accueil::reload(bool report)
{
    QString error;
    ledger::Dashboard d;
    // Read into a local, so that a failure leaves the tiles, the chart and m_figures as they were.
    bool ok = ledger::loadDashboard(*m_data1->C1, QDate::currentDate(), &d, &error);
    // A dataset is opened the first time and refreshed afterwards. After a failure the && chain
    // skips the remaining queries, so error keeps the message of the one that failed.
    for (DataSet* ds : {ANCIENS_F, ANCIENS_C})
        ok = ok && (ds->isOpen() ? ds->refresh(&error) : ds->open(&error));
    if (!ok) {
        if (report)
            Dialogs::instance().error(this, error);
        return;
    }
    m_figures = d;
    L_DU_FOURNISSEURS->setText(Format::amount(d.dueToSuppliers));
    L_DU_CLIENTS->setText(Format::amount(d.dueFromCustomers));
    L_ACHATS_MOIS->setText(Format::amount(d.monthPurchases));
    L_VENTES_MOIS->setText(Format::amount(d.monthSales));

    const QLocale fr(QLocale::French);
    QStringList months;
    double top = 0;
    // loadDashboard gives twelve entries in each list, oldest month first, matching the bars made
    // in makeChart; index 11 is the current month.
    for (int i = 0; i < d.months.size(); ++i) {
        months << fr.toString(d.months.at(i), QStringLiteral("MMM yy"));
        m_purchases->replace(i, d.purchases.at(i));
        m_sales->replace(i, d.sales.at(i));
        top = std::max({top, d.purchases.at(i), d.sales.at(i)});
    }
    m_months->setCategories(months);
    // Round ticks: whole-number labels over a 0..1 range read "0 0 1 1 1".
    m_values->setRange(0, top > 0 ? top * 1.1 : 100);
    m_values->applyNiceNumbers();
    reloadBackups();
    // Sent only when the figures and both lists were read; a backup journal that cannot be read
    // does not hold it back.
    emit reloaded();
}

} // namespace orva
