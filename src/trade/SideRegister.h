#pragma once

#include "RegisterKit.h"

#include <QString>
#include <QWidget>

class QToolButton;

namespace orva::data {
class Connection;
class EventAlerter;
} // namespace orva::data

namespace orva::trade {

class RegisterBar;

/// What the partner and operation registers share: the side they list, told by the caption
/// of the tab that hosts them (or the one they are given) and known once shown, their bar
/// with its "Transfert vers Excel" button, and the partner and operation events they
/// refresh on.
class SideRegister : public FirstShow<QWidget> {
public:
    void setCaption(const QString& caption) { m_caption = caption; }
    /// Side letter ("F" or "C") once shown; until then the caption.
    QString S1;

    RegisterBar* Panel3 = nullptr;
    QToolButton* B_Excel = nullptr;
    data::EventAlerter* EV_FOURNISSEUR_CLIENT = nullptr;
    data::EventAlerter* EV_OPERATION = nullptr;

protected:
    SideRegister(data::Connection* c, const QString& caption, QWidget* parent)
        : FirstShow(parent), m_conn(c), m_caption(caption)
    {
    }

    data::Connection* m_conn;
    QString m_caption;
};

} // namespace orva::trade
