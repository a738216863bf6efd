/*
 * Lays out a register's heading as one row: buttons, caption, then search box. The buttons have a
 * nested layout of their own, so one added after the search box still lands on the left.
 * addButton() and addSearch() return widgets parented to the bar, which Qt deletes with it.
 */
#include "RegisterBar.h"

#include "Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>

namespace orva::trade {

RegisterBar::RegisterBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Panel3"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(4, 2, 4, 2);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(2);
    m_layout->addLayout(m_buttons);
    m_caption = new QLabel(this);
    m_caption->setAlignment(Qt::AlignCenter);
    QFont f = m_caption->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    m_caption->setFont(f);
    // Stretch 1 gives the caption the width that the buttons and search box leave; its text is
    // centred in that space, not in the whole bar.
    m_layout->addWidget(m_caption, 1);
}

QToolButton* RegisterBar::addButton(const QString& objectName, int iconIndex, const QString& hint)
{
    auto* b = new QToolButton(this);
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setIcon(Icons::orva(iconIndex));
    b->setIconSize(QSize(Icons::kOrvaSize, Icons::kOrvaSize));
    b->setToolTip(hint);
    // The button gets an icon and no text, so the hint also serves as its name for screen readers.
    b->setAccessibleName(hint);
    m_buttons->addWidget(b);
    return b;
}

QLineEdit* RegisterBar::addSearch(const QString& objectName)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(objectName);
    Icons::addMagnifier(e);
    e->setToolTip(QStringLiteral("Recherche"));
    e->setPlaceholderText(QStringLiteral(" Recherche"));
    e->setClearButtonEnabled(true);
    e->setMinimumWidth(260);
    m_layout->addWidget(e);
    return e;
}

void RegisterBar::setCaption(const QString& text)
{
    m_caption->setText(text);
}

QString RegisterBar::caption() const
{
    return m_caption->text();
}

} // namespace orva::trade
