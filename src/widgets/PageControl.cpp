/*
 * Tab widget whose pages are added by addPage() and destroyed by closeTab() or discardTab(), with
 * a corner menu for jumping to an open tab. A close click goes through closeTab(), which settles
 * unsaved rows first and then hands over to discardTab(). Whether a tab may close is recorded on
 * the page itself, and both paths check it.
 */
#include "PageControl.h"

#include "PendingEdits.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>

namespace orva {

PageControl::PageControl(QWidget* parent) : ChildFence(parent)
{
    setTabsClosable(true);
    setMovable(false);
    setUsesScrollButtons(true);
    tabBar()->setElideMode(Qt::ElideRight);
    tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { height: %1px; width: %2px; "
                                           "font-family: Arial; font-weight: bold; }")
                                .arg(kTabHeight)
                                .arg(kTabWidth));
    m_listButton = new QToolButton(this);
    m_listButton->setObjectName(QStringLiteral("TabListButton"));
    m_listButton->setArrowType(Qt::DownArrow);
    m_listButton->setAutoRaise(true);
    m_listButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_listButton);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        // The menu is refilled at each opening, so it needs no update when tabs are added, renamed
        // or closed.
        for (const QString& c : sortedCaptions()) {
            QAction* a = menu->addAction(c);
            connect(a, &QAction::triggered, this, [this, c] {
                // Looks the caption up again at the click instead of keeping an index, which would
                // be wrong once a tab before it had closed; a caption no longer there does
                // nothing.
                const QStringList open = captions();
                const int i = int(open.indexOf(c));
                if (i >= 0)
                    setCurrentIndex(i);
            });
        }
    });
    m_listButton->setMenu(menu);
    setCornerWidget(m_listButton, Qt::TopRightCorner);
    connect(this, &QTabWidget::tabCloseRequested, this, &PageControl::closeTab);
}

int PageControl::addPage(QWidget* page, const QString& caption, bool closable)
{
    const int i = addTab(page, caption);
    if (!closable) {
        // The style decides on which side the close button sits, so both are tried. The tab bar
        // lets go of the button without deleting it, hence the deleteLater().
        for (auto side : {QTabBar::RightSide, QTabBar::LeftSide}) {
            if (QWidget* b = tabBar()->tabButton(i, side)) {
                tabBar()->setTabButton(i, side, nullptr);
                b->deleteLater();
            }
        }
        page->setProperty("orvaUnclosable", true);
    }
    return i;
}

bool PageControl::isClosable(int index) const
{
    QWidget* page = widget(index);
    return page && !page->property("orvaUnclosable").toBool();
}

bool PageControl::closeTab(int index)
{
    QWidget* page = widget(index);
    if (!page || !isClosable(index) || !PendingEdits::resolve(this, page, tabText(index)))
        return false;
    return discardTab(index);
}

bool PageControl::discardTab(int index)
{
    QWidget* page = widget(index);
    if (!page || !isClosable(index))
        return false;
    // removeTab() only takes the page out of the control and leaves it alive, so it is deleted
    // here.
    removeTab(index);
    delete page;
    return true;
}

QStringList PageControl::captions() const
{
    QStringList c;
    for (int i = 0; i < count(); ++i)
        c << tabText(i);
    return c;
}

QStringList PageControl::sortedCaptions() const
{
    QStringList c = captions();
    std::stable_sort(c.begin(), c.end(), [](const QString& a, const QString& b) {
        // Case counts only to separate captions that are otherwise equal: "Achat" comes before
        // "achat", and both before "VENTE".
        const int ci = QString::compare(a, b, Qt::CaseInsensitive);
        return ci != 0 ? ci < 0 : QString::compare(a, b) < 0;
    });
    return c;
}

QString PageControl::captionOf(const QWidget* w)
{
    for (const QWidget* child = w; child; child = child->parentWidget()) {
        const QWidget* stack = child->parentWidget();
        if (!stack)
            break;
        // QTabWidget keeps its pages in an inner stacked widget, so a page is the ancestor whose
        // grandparent is the PageControl. With nested controls the innermost one answers.
        if (auto* pc = qobject_cast<const PageControl*>(stack->parentWidget())) {
            const int i = pc->indexOf(const_cast<QWidget*>(child));
            if (i >= 0)
                return pc->tabText(i);
        }
    }
    return {};
}

} // namespace orva
