#include "StatusField.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace orva {

StatusField::StatusField(const QString& text, QWidget* parent) : QLineEdit(text, parent)
{
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(text);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { setToolTip(t); });
}

QRect StatusField::textRect() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QMargins m = textMargins();
    // QLineEdit keeps two pixels of its own on each side of the text.
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
        .marginsRemoved(m)
        .adjusted(2, 0, -2, 0);
}

QString StatusField::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect().width());
}

void StatusField::paintEvent(QPaintEvent* e)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLineEdit::paintEvent(e);
        return;
    }
    // A line edit scrolls to its cursor, which hides the start of a long text: the frame
    // is drawn as usual and the shortened text over it.
    QPainter p(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.drawText(textRect(), int(alignment()), shown);
}

} // namespace orva
