#pragma once

#include "ChildFence.h"
#include <QStringList>
#include <QTabWidget>

class QToolButton;

namespace orva {

/// The work area's tab control: tabs 33 pixels high and 180 wide in Arial bold, kept in
/// the order they were opened, a close button on every tab that allows it, and a button,
/// always shown, that drops down the open tabs in alphabetical order of caption.
///
/// A window hosted in a tab learns which tab hosts it with captionOf(this): when it is
/// first shown, its tab is already the active tab and carries its caption.
class PageControl : public ChildFence<QTabWidget> {
    Q_OBJECT
public:
    static constexpr int kTabHeight = 33;
    static constexpr int kTabWidth = 180;

    explicit PageControl(QWidget* parent = nullptr);

    /// Adds a tab holding `page`; without `closable` it has no close button.
    int addPage(QWidget* page, const QString& caption, bool closable = true);
    bool isClosable(int index) const;

    /// Destroys a tab and the window inside it, once rows typed there and not yet stored
    /// are stored or dropped (PendingEdits asks); false for an invalid index, a tab without
    /// a close button, a cancelled question or a refused store.
    bool closeTab(int index);
    /// Destroys a tab and the window inside it without asking (the program is ending).
    bool discardTab(int index);

    /// Captions of the open tabs in page order.
    QStringList captions() const;
    /// Captions as the drop-down lists them: alphabetical.
    QStringList sortedCaptions() const;
    /// The button that drops down the list of tabs.
    QToolButton* tabListButton() const { return m_listButton; }

    /// Caption of the tab that hosts `w` (any widget inside a tab); empty when none.
    static QString captionOf(const QWidget* w);

private:
    QToolButton* m_listButton = nullptr;
};

} // namespace orva
