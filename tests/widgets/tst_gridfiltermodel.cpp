// The grid's sort order is kept row by row as the rows change; after any sequence of
// inserts, removals and edits it must be the order a fresh sort gives.
#include "DataSet.h"
#include "DataSetModel.h"
#include "GridFilterModel.h"
#include "TestMain.h"

#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTest>

using namespace orva;

namespace {

constexpr int kRaw = data::DataSetModel::RawRole;

/// The source rows in the order the proxy shows them, by their id in column 0.
QList<int> shownIds(const GridFilterModel& m)
{
    QList<int> ids;
    for (int r = 0; r < m.rowCount(); ++r)
        ids << m.index(r, 0).data(kRaw).toInt();
    return ids;
}

QVariant randomValue(QRandomGenerator& rng, int column)
{
    const int pick = int(rng.bounded(10));
    if (pick == 0)
        return {}; // empty cell
    switch (column) {
    case 1: // amounts with many ties
        return double(rng.bounded(8)) * 2.5;
    case 2: // dates
        return QDate(2026, 1, 1).addDays(rng.bounded(20));
    default: // text, case mixed
        return QString(QChar(u"aAbBcC"[rng.bounded(6)])) + QString::number(rng.bounded(3));
    }
}

} // namespace

class TestGridFilterModel : public QObject {
    Q_OBJECT

private slots:
    void init() { orva::test::failOnWarnings(); }

    void sortFollowsChanges_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::newRow("amount ascending") << 1 << int(Qt::AscendingOrder);
        QTest::newRow("date descending") << 2 << int(Qt::DescendingOrder);
        QTest::newRow("text ascending") << 3 << int(Qt::AscendingOrder);
    }

    void sortFollowsChanges()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QRandomGenerator rng(20261215 + column);
        QStandardItemModel source(0, 4);
        int nextId = 0;
        auto makeRow = [&] {
            QList<QStandardItem*> items;
            for (int c = 0; c < 4; ++c) {
                auto* item = new QStandardItem;
                item->setData(c == 0 ? QVariant(nextId) : randomValue(rng, c), kRaw);
                items << item;
            }
            ++nextId;
            return items;
        };
        for (int i = 0; i < 200; ++i)
            source.appendRow(makeRow());
        GridFilterModel kept;
        kept.setSourceModel(&source);
        kept.sort(column, Qt::SortOrder(order));
        for (int step = 0; step < 300; ++step) {
            const int n = source.rowCount();
            switch (rng.bounded(4)) {
            case 0: { // a few rows added anywhere
                const int at = int(rng.bounded(n + 1));
                const int count = 1 + int(rng.bounded(3));
                for (int i = 0; i < count; ++i)
                    source.insertRow(at + i, makeRow());
                break;
            }
            case 1: // a few rows removed
                if (n > 10)
                    source.removeRows(int(rng.bounded(n - 3)), 1 + int(rng.bounded(3)));
                break;
            case 2: { // the sorted value edited
                const int r = int(rng.bounded(n));
                source.setData(source.index(r, column), randomValue(rng, column), kRaw);
                break;
            }
            default: { // another column edited
                const int r = int(rng.bounded(n));
                const int c = column == 1 ? 2 : 1;
                source.setData(source.index(r, c), randomValue(rng, c), kRaw);
            }
            }
            GridFilterModel fresh;
            fresh.setSourceModel(&source);
            fresh.sort(column, Qt::SortOrder(order));
            QCOMPARE(shownIds(kept), shownIds(fresh));
        }
        // Many rows at once are ranked again whole.
        source.removeRows(0, 100);
        GridFilterModel fresh;
        fresh.setSourceModel(&source);
        fresh.sort(column, Qt::SortOrder(order));
        QCOMPARE(shownIds(kept), shownIds(fresh));
    }
};

ORVA_TEST_GUILESS_MAIN(TestGridFilterModel)
#include "tst_gridfiltermodel.moc"
