/*
 * Builds a small frameless window and runs it through one cycle: showAlert places it below the
 * usable screen area and starts the slide, the end of the slide starts the stay timer, and the
 * timer hides the window. The window is only hidden, so the same object serves the next alert. A
 * click on the button is passed on as buttonClicked(0) and does not hide the window by itself.
 */
#include "AlertWindow.h"

#include "Icons.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace orva {

AlertWindow::AlertWindow(QWidget* parent)
    : ChildFence(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(340, 110);
    setStyleSheet(
        QStringLiteral("AlertWindow { background: #f4f8ff; border: 1px solid #5b86c5; }"));
    auto* picture = new QLabel(this);
    picture->setPixmap(Icons::named(QStringLiteral("update")).pixmap(48, 48));
    Caption = new QLabel(this);
    Caption->setObjectName(QStringLiteral("Caption"));
    Caption->setStyleSheet(QStringLiteral("font-weight: bold; color: #1d4f91;"));
    Text = new QLabel(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setWordWrap(true);
    Button0 = new QPushButton(QStringLiteral("Mettre à jour"), this);
    Button0->setObjectName(QStringLiteral("Button0"));
    Button0->setFocusPolicy(Qt::NoFocus);
    connect(Button0, &QPushButton::clicked, this, [this] { emit buttonClicked(0); });

    auto* texts = new QVBoxLayout;
    texts->addWidget(Caption);
    texts->addWidget(Text, 1);
    texts->addWidget(Button0, 0, Qt::AlignRight);
    auto* row = new QHBoxLayout(this);
    row->addWidget(picture, 0, Qt::AlignTop);
    row->addLayout(texts, 1);

    m_slide = new QPropertyAnimation(this, "pos", this);
    m_stay = new QTimer(this);
    m_stay->setSingleShot(true);
    connect(m_stay, &QTimer::timeout, this, &QWidget::hide);
    // showMs is read when the slide ends, so a change made before then still counts. Stopping the
    // slide midway does not emit finished and so does not start the timer.
    connect(m_slide, &QPropertyAnimation::finished, this, [this] { m_stay->start(showMs); });
}

void AlertWindow::showAlert(const QString& caption, const QString& text)
{
    Caption->setText(caption);
    Text->setText(text);
    // A timer left running from the previous alert would hide the new one too early.
    m_stay->stop();
    m_slide->stop();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // With an area of 1024 by 768 at the origin, right() is 1023 and bottom() is 767, so the
    // window ends at (675, 649) and starts at y = 768, just out of the area.
    const QPoint end(area.right() - width() - 8, area.bottom() - height() - 8);
    m_slide->setStartValue(QPoint(end.x(), area.bottom() + 1));
    m_slide->setEndValue(end);
    m_slide->setDuration(slideMs);
    // Moved before show(), so that the window does not flash at its former position.
    move(QPoint(end.x(), area.bottom() + 1));
    show();
    m_slide->start();
}

} // namespace orva
