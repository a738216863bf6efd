/*
 * Builds a tabbed command strip from a tab bar, a page stack and a pin button. One index addresses
 * the same tab in m_tabs, m_pages and m_tabList, because addTab appends to all three and nothing
 * reorders them. Commands live as buttons on the pages; when collapsed, a header click builds a
 * menu whose entries click those buttons, so a command is connected once, on its button. addTab
 * has to run before addGroup or addButton, which take its index unchecked.
 */
#include "Ribbon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace orva {

Ribbon::Ribbon(QWidget* parent) : ChildFence(parent)
{
    setObjectName(QStringLiteral("dxRibbon1"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 4, 0);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("RibbonTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_pin = new QToolButton(this);
    m_pin->setObjectName(QStringLiteral("RibbonPin"));
    m_pin->setAutoRaise(true);
    m_pin->setToolTip(tr("Afficher / masquer le ruban"));
    head->addWidget(m_tabs);
    head->addStretch(1);
    head->addWidget(m_pin);
    v->addLayout(head);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("RibbonPages"));
    m_pages->setStyleSheet(QStringLiteral(
        "#RibbonPages { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f5f9ff, "
        "stop:1 #dbe7f8); border-top: 1px solid #a7bfdc; border-bottom: 1px solid #a7bfdc; }"));
    v->addWidget(m_pages);

    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    // tabBarClicked also fires for the tab that is already current, which currentChanged does not,
    // so a collapsed ribbon can drop down the current tab too.
    connect(m_tabs, &QTabBar::tabBarClicked, this, &Ribbon::headerClicked);
    connect(m_tabs, &QTabBar::tabBarDoubleClicked, this, [this] {
        setCollapsed(false);
        emit pinnedByUser(true);
    });
    // setCollapsed has already flipped m_collapsed when the signal goes out, so !m_collapsed is
    // the new expanded state: a click on an open ribbon emits false.
    connect(m_pin, &QToolButton::clicked, this, [this] {
        setCollapsed(!m_collapsed);
        emit pinnedByUser(!m_collapsed);
    });
    // m_collapsed is false already; the call is there to set the arrow and the fixed height.
    setCollapsed(false);
}

int Ribbon::addTab(const QString& name, const QString& caption)
{
    Tab t;
    t.name = name;
    t.page = new QWidget(m_pages);
    t.page->setObjectName(name);
    auto* h = new QHBoxLayout(t.page);
    h->setContentsMargins(4, 2, 4, 2);
    h->setSpacing(2);
    // This stretch stays the last item and keeps the buttons to the left. Inserting at count() - 1
    // lands just before it: index 0 on a fresh page, 1 after the first button.
    h->addStretch(1);
    // The page goes in before its header, since the first header makes QTabBar emit
    // currentChanged(0) and that index should already name a page.
    m_pages->addWidget(t.page);
    // addButton appends to groups.last(), which needs at least one group.
    t.groups.append(QList<QToolButton*>());
    m_tabList.append(t);
    return m_tabs->addTab(caption);
}

void Ribbon::addGroup(int tab)
{
    Tab& t = m_tabList[tab];
    auto* h = static_cast<QHBoxLayout*>(t.page->layout());
    auto* line = new QFrame(t.page);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    h->insertWidget(h->count() - 1, line);
    t.groups.append(QList<QToolButton*>());
}

QToolButton* Ribbon::addButton(int tab, const QString& name, const QString& caption,
                               const QIcon& icon)
{
    Tab& t = m_tabList[tab];
    auto* b = new QToolButton(t.page);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(caption);
    b->setIcon(icon);
    b->setIconSize(QSize(43, 43));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumWidth(76);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* h = static_cast<QHBoxLayout*>(t.page->layout());
    h->insertWidget(h->count() - 1, b);
    t.groups.last().append(b);
    return b;
}

int Ribbon::tabCount() const
{
    return int(m_tabList.size());
}

// Names are compared exactly and the first match wins; -1 means no such tab.
int Ribbon::indexOf(const QString& name) const
{
    for (int i = 0; i < m_tabList.size(); ++i) {
        if (m_tabList.at(i).name == name)
            return i;
    }
    return -1;
}

QString Ribbon::tabCaption(int tab) const
{
    return m_tabs->tabText(tab);
}

// An unknown name is ignored.
void Ribbon::setTabVisible(const QString& name, bool visible)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_tabs->setTabVisible(i, visible);
}

bool Ribbon::isTabVisible(const QString& name) const
{
    const int i = indexOf(name);
    return i >= 0 && m_tabs->isTabVisible(i);
}

int Ribbon::currentTab() const
{
    return m_tabs->currentIndex();
}

// The page follows through the currentChanged connection.
void Ribbon::setCurrentTab(int tab)
{
    m_tabs->setCurrentIndex(tab);
}

QList<QToolButton*> Ribbon::buttons() const
{
    QList<QToolButton*> all;
    for (int i = 0; i < m_tabList.size(); ++i)
        all += buttonsOf(i);
    return all;
}

QList<QToolButton*> Ribbon::buttonsOf(int tab) const
{
    QList<QToolButton*> all;
    for (const auto& g : m_tabList.at(tab).groups)
        all += g;
    return all;
}

// Emits collapsedChanged on each call, even when the state stays the same. m_collapsed is set
// first because updateHeight reads it.
void Ribbon::setCollapsed(bool collapsed)
{
    m_collapsed = collapsed;
    m_pages->setVisible(!collapsed);
    m_pin->setArrowType(collapsed ? Qt::DownArrow : Qt::UpArrow);
    updateHeight();
    emit collapsedChanged(collapsed);
}

void Ribbon::updateHeight()
{
    const int head = qMax(m_tabs->sizeHint().height(), m_pin->sizeHint().height());
    setFixedHeight(m_collapsed ? head : kExpandedHeight);
}

QMenu* Ribbon::commandMenu(int tab, QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("RibbonDropDown"));
    const auto& groups = m_tabList.at(tab).groups;
    for (int g = 0; g < groups.size(); ++g) {
        // A separator needs entries on both sides. Groups of 0, 2, 0 and 3 buttons give a single
        // one, before the last group.
        if (g > 0 && !groups.at(g).isEmpty() && !menu->isEmpty())
            menu->addSeparator();
        for (QToolButton* b : groups.at(g)) {
            QAction* a = menu->addAction(b->icon(), b->text());
            a->setObjectName(b->objectName());
            // Copied once, as the menu is built; headerClicked builds a new menu for each
            // drop-down, so it shows the current state.
            a->setEnabled(b->isEnabled());
            // Queued: a command may run a nested event loop or replace windows, which must not
            // happen while the menu is still inside its own mouse handler.
            connect(a, &QAction::triggered, b, &QToolButton::click, Qt::QueuedConnection);
        }
    }
    return menu;
}

void Ribbon::headerClicked(int index)
{
    // The index is -1 for a click beside the tabs.
    if (!m_collapsed || index < 0)
        return;
    // The ribbon owns its drop-down. The previous one is hidden by now but may still be
    // unwinding its event handler (a header click closes it first), so it goes later.
    if (m_dropDown)
        m_dropDown->deleteLater();
    m_dropDown = commandMenu(index, this);
    const QRect r = m_tabs->tabRect(index);
    m_dropDown->popup(m_tabs->mapToGlobal(r.bottomLeft()));
}

} // namespace orva
