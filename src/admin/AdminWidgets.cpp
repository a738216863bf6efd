#include "AdminWidgets.h"

#include "Icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace orva::admin {

QWidget* titleBand(QWidget* parent, const QString& title, QHBoxLayout** buttonRow)
{
    auto* band = new QFrame(parent);
    band->setFrameShape(QFrame::StyledPanel);
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, QColor(0xD6, 0xE6, 0xF5));
    band->setPalette(pal);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(6, 2, 6, 2);
    auto* label = new QLabel(title, band);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    label->setFont(f);
    row->addWidget(label);
    row->addSpacing(12);
    *buttonRow = row;
    return band;
}

QToolButton* flatButton(QWidget* parent, const QString& objectName, int icon, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setIcon(Icons::orva(icon));
    b->setIconSize(QSize(Icons::kOrvaSize, Icons::kOrvaSize));
    b->setToolTip(hint);
    return b;
}

} // namespace orva::admin
