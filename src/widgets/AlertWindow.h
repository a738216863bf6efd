#pragma once

#include "ChildFence.h"
#include <QWidget>

class QLabel;
class QPushButton;
class QPropertyAnimation;
class QTimer;

namespace orva {

/// A small notification that slides in at the bottom right corner of the screen, stays a
/// while and goes: a caption, a text, a picture and one button. It never takes the focus.
class AlertWindow : public ChildFence<QWidget> {
    Q_OBJECT
public:
    explicit AlertWindow(QWidget* parent = nullptr);

    int slideMs = 600;  ///< duration of the slide in
    int showMs = 10000; ///< time shown once in place

    /// Shows the notification (again, from the start, when it is already up).
    void showAlert(const QString& caption, const QString& text);

    QLabel* Caption = nullptr;
    QLabel* Text = nullptr;
    QPushButton* Button0 = nullptr;

signals:
    /// A button of the notification was clicked (0 for the first).
    void buttonClicked(int index);

private:
    QPropertyAnimation* m_slide = nullptr;
    QTimer* m_stay = nullptr;
};

} // namespace orva
