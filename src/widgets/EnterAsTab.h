#pragma once

#include <QObject>

class QWidget;

namespace orva {

/// Makes Enter (and keypad Enter) move the focus to the next control, as Tab does, in a
/// window and all its children. Enter never confirms a dialog. Multi-line editors keep
/// their Enter; Shift+Enter moves backwards.
class EnterAsTab : public QObject {
    Q_OBJECT
public:
    /// Installs the filter on the window; it is owned by the window.
    static EnterAsTab* install(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EnterAsTab(QWidget* window);
    QWidget* m_window;
};

} // namespace orva
