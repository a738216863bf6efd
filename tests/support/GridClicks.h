#pragma once

#include "DataGrid.h"

#include <QTableView>
#include <QTest>
#include <QVariant>

namespace orva::test {

/// Clicks (or double-clicks) the cell in `column` of the first shown row of `grid` whose
/// `field` holds `value`, scrolled into view first, as a user picks a row. False when no
/// shown row holds it.
[[nodiscard]] inline bool clickRow(DataGrid* grid, const QString& field, const QVariant& value,
                                   int column = 0, bool doubleClick = false)
{
    for (int r = 0; r < grid->shownRowCount(); ++r) {
        if (grid->rawValue(r, field) != value)
            continue;
        QTableView* v = grid->view();
        const QModelIndex idx = v->model()->index(r, column);
        v->scrollTo(idx);
        const QPoint at = v->visualRect(idx).center();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
        if (doubleClick)
            QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
        return true;
    }
    return false;
}

} // namespace orva::test
