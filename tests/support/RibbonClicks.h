#pragma once

#include "Ribbon.h"

#include <QAction>
#include <QMenu>
#include <QTabBar>
#include <QTest>

namespace orva::test {

/// Clicks the ribbon tab header `tabCaption`, then the entry `command` of its drop-down, as
/// a clerk does on a collapsed ribbon. Fails the running test when either is missing.
inline void clickRibbonDropDown(Ribbon* r, const QString& tabCaption, const QString& command)
{
    auto* bar = r->findChild<QTabBar*>(QStringLiteral("RibbonTabs"));
    QVERIFY(bar);
    int tab = -1;
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabText(i) == tabCaption)
            tab = i;
    }
    QVERIFY2(tab >= 0, qPrintable(tabCaption));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    QTRY_VERIFY(r->dropDown() && r->dropDown()->isVisible());
    QMenu* menu = r->dropDown();
    auto* entry = menu->findChild<QAction*>(command);
    QVERIFY2(entry && entry->isEnabled(), qPrintable(command));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
}

} // namespace orva::test
