#pragma once

#include "WindowKit.h"

#include <QString>

class QDialog;
class QHBoxLayout;
class QWidget;

namespace orva::admin {

/// The heading band of an administration register: a title, the register's buttons for
/// `table` (see addRegisterButtons) and room after them; `buttonRow` takes more widgets.
QWidget* titleBand(QWidget* parent, const QString& title, const QString& table,
                   RegisterButtons* buttons, QHBoxLayout** buttonRow = nullptr);

} // namespace orva::admin
