#pragma once

#include "RegisterKit.h"

#include <QString>
#include <QWidget>

class QToolButton;

namespace orva::data {
class Connection;
class DataSet;
class EventAlerter;
} // namespace orva::data

namespace orva {
class DataGrid;
}

namespace orva::trade {

class RegisterBar;

/// What the partner and operation registers share: the side they list, told by the caption
/// of the tab that hosts them (or the one they are given) and known once shown, when their
/// list opens; their bar with its "Transfert vers Excel" button; and the partner and
/// operation events they refresh on.
class SideRegister : public FirstShow<QWidget> {
public:
    void setCaption(const QString& caption) { m_caption = caption; }
    /// Side letter ("F" or "C") once shown; until then the caption.
    QString S1;

    RegisterBar* Panel3 = nullptr;
    QToolButton* B_Excel = nullptr;
    data::EventAlerter* EV_FOURNISSEUR_CLIENT = nullptr;
    data::EventAlerter* EV_OPERATION = nullptr;

    void FormShow() override;
    void B_ExcelClick();

protected:
    SideRegister(data::Connection* c, const QString& caption, QWidget* parent)
        : FirstShow(parent), m_conn(c), m_caption(caption)
    {
    }

    /// The list the register opens on the side, and the grid that shows it.
    void setList(data::DataSet* list, DataGrid* grid)
    {
        m_list = list;
        m_grid = grid;
    }

    data::Connection* m_conn;
    QString m_caption;

private:
    data::DataSet* m_list = nullptr;
    DataGrid* m_grid = nullptr;
};

} // namespace orva::trade
