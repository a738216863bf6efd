/*
 * Lays out the heading band of a register as a single row: bold title, the register's buttons,
 * then a stretch.
 */
#include "AdminWidgets.h"

#include "WindowKit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace orva::admin {

QWidget* titleBand(QWidget* parent, const QString& title, const QString& table,
                   RegisterButtons* buttons, QHBoxLayout** buttonRow)
{
    auto* band = new QFrame(parent);
    band->setFrameShape(QFrame::StyledPanel);
    fillBackground(band, QColor(0xD6, 0xE6, 0xF5));
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(6, 2, 6, 2);
    auto* label = new QLabel(title, band);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    label->setFont(f);
    row->addWidget(label);
    row->addSpacing(12);
    *buttons = addRegisterButtons(band, row, table);
    // Widgets the caller later adds through buttonRow come after this stretch and so sit at the
    // band's right end.
    row->addStretch();
    if (buttonRow)
        *buttonRow = row;
    return band;
}

} // namespace orva::admin
