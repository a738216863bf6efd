/*
 * Shows one small loading window at a time. ShowLoading creates or deletes it, current() keeps the
 * only pointer to it, and ShowLoadingStep writes into a label it finds by object name. Painting is
 * forced where the text must appear before control returns to the event loop.
 */
#include "LoadingSplash.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orva {

ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("dxActivityIndicator1"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(79);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

bool ActivityIndicator::isAnimating() const
{
    return m_timer->isActive();
}

void ActivityIndicator::showEvent(QShowEvent*)
{
    // The timer runs only while the widget is visible. It fires from the event loop, so the dots
    // stand still while a long task blocks that loop.
    m_timer->start();
}

void ActivityIndicator::hideEvent(QHideEvent*)
{
    m_timer->stop();
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    const double radius = 24;
    // Twelve dots 30 degrees apart, starting at the top and going clockwise. At m_step 2, dot 2
    // has age 0, full colour and radius 4.5; dot 3 has age 11, about 0.15 opacity and radius 2.3,
    // so a tail fades behind the leading dot.
    for (int i = 0; i < 12; ++i) {
        const double a = (i * 30.0 - 90.0) * M_PI / 180.0;
        const int age = (m_step - i + 12) % 12;
        QColor col(30, 90, 180);
        col.setAlphaF(1.0 - age / 13.0);
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        const double r = 4.5 - age * 0.2;
        p.drawEllipse(c + QPointF(std::cos(a) * radius, std::sin(a) * radius), r, r);
    }
}

TfrmLoading::TfrmLoading(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmLoading"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(263, 123);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setStyleSheet(
        QStringLiteral("#Panel1 { background: #FFFBF0; border: 2px outset #d8d2c0; }"));
    outer->addWidget(panel);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(2, 2, 2, 2);
    v->addWidget(new ActivityIndicator(panel));
    v->addStretch(1);
    auto* bar = new QProgressBar(panel);
    bar->setObjectName(QStringLiteral("ProgressBar1"));
    bar->hide();
    v->addWidget(bar);
    auto* label = new QLabel(QStringLiteral("Chargement Data. Please Wait."), panel);
    label->setObjectName(QStringLiteral("cxLabel1"));
    QFont bold(QStringLiteral("Tahoma"), 8);
    bold.setBold(true);
    label->setFont(bold);
    // Both labels stay outside the layout and are placed by hand for the fixed window size, so a
    // new size needs new coordinates.
    label->move(42, 83);
    label->adjustSize();
    auto* step = new QLabel(panel);
    step->setObjectName(QStringLiteral("cxLabelStep"));
    step->setAlignment(Qt::AlignCenter);
    step->setGeometry(4, 98, 255, 20);
}

namespace {
QPointer<TfrmLoading>& current()
{
    // Becomes null by itself if the splash is deleted elsewhere.
    static QPointer<TfrmLoading> splash;
    return splash;
}
} // namespace

void ShowLoading(bool show, const QString& activity)
{
    Q_UNUSED(activity);
    if (!show) {
        // Deleting null does nothing, so hiding without a splash has no effect.
        delete current().data();
        current().clear();
        return;
    }
    // Calls are not counted: a second show is ignored and one hide closes the splash.
    if (current())
        return;
    auto* s = new TfrmLoading;
    s->setAttribute(Qt::WA_DeleteOnClose, false);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        s->move(screen->geometry().center() - s->rect().center());
    s->show();
    // Draws without waiting for the event loop. The pass over pending events then leaves out
    // clicks and keys, so no user command starts inside this call.
    s->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    current() = s;
}

void ShowLoadingStep(const QString& step, const QString& detail)
{
    TfrmLoading* s = current().data();
    if (!s)
        return;
    auto* label = s->findChild<QLabel*>(QStringLiteral("cxLabelStep"));
    const QString text = detail.isEmpty() ? step : step + QStringLiteral(" : ") + detail;
    // The same text again costs no repaint.
    if (label->text() == text)
        return;
    label->setText(text);
    label->repaint();
}

TfrmLoading* currentLoadingSplash()
{
    return current().data();
}

} // namespace orva
