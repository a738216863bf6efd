#pragma once

#include "ChildFence.h"
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

class QStackedWidget;
class QTabBar;
class QToolButton;

namespace orva {

/// A ribbon: tabs of command groups, each command a large button with its picture above
/// its caption. Collapsed, only the tab headers show and a click on a header drops down
/// that tab's commands; the pin button (or a double click on a header) expands it for good.
class Ribbon : public ChildFence<QWidget> {
    Q_OBJECT
public:
    static constexpr int kExpandedHeight = 134;

    explicit Ribbon(QWidget* parent = nullptr);

    /// Adds a tab (objectName `name`) and returns its index; its first group is started.
    int addTab(const QString& name, const QString& caption);
    /// Starts a new group of commands on a tab.
    void addGroup(int tab);
    /// Adds a large button to the current group of a tab; its hint repeats the caption.
    QToolButton* addButton(int tab, const QString& name, const QString& caption, const QIcon& icon);

    int tabCount() const;
    int indexOf(const QString& name) const;
    QString tabCaption(int tab) const;
    void setTabVisible(const QString& name, bool visible);
    bool isTabVisible(const QString& name) const;
    int currentTab() const;
    void setCurrentTab(int tab);

    /// Every large button, tab by tab, group by group.
    QList<QToolButton*> buttons() const;
    /// The buttons of one tab, in order.
    QList<QToolButton*> buttonsOf(int tab) const;

    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }

    /// The drop-down of a tab's commands shown when collapsed (caller owns it); each
    /// entry follows its button's enabled state and clicks it once the menu has closed.
    QMenu* commandMenu(int tab, QWidget* parent = nullptr) const;
    /// The drop-down shown by the last click on a collapsed tab header, null before one.
    QMenu* dropDown() const { return m_dropDown; }

signals:
    void collapsedChanged(bool collapsed);
    /// The user pinned the ribbon open or collapsed it (pin button, double click on a
    /// header); not sent when the program collapses it.
    void pinnedByUser(bool expanded);

private:
    struct Tab {
        QString name;
        QWidget* page = nullptr;
        QList<QList<QToolButton*>> groups;
    };
    void headerClicked(int index);
    void updateHeight();

    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    QToolButton* m_pin = nullptr;
    QList<Tab> m_tabList;
    QPointer<QMenu> m_dropDown;
    bool m_collapsed = false;
};

} // namespace orva
