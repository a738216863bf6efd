#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QToolButton;
class QWidget;

namespace orva::admin {

/// The heading band of an administration register: a title and flat picture buttons.
QWidget* titleBand(QWidget* parent, const QString& title, QHBoxLayout** buttonRow);

/// A flat picture button of the shared image list with its hint.
QToolButton* flatButton(QWidget* parent, const QString& objectName, int icon, const QString& hint);

} // namespace orva::admin
