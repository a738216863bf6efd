#pragma once

#include "ChildFence.h"
#include <QDialog>

class QPushButton;

namespace orva {
class DataGrid;
namespace data {
class Connection;
class DataSet;
} // namespace data

/// The invoice picker: the partner's operations that still carry an amount to pay, with a
/// tick stored in each operation's SELECT1 and the total of the ticked amounts.
class TF_select_fact : public ChildFence<QDialog> {
    Q_OBJECT
public:
    explicit TF_select_fact(data::Connection* connection, QWidget* parent = nullptr);

    data::DataSet* OPERATION = nullptr;
    DataGrid* G_OPERATION = nullptr;
    QPushButton* Sauvgarder = nullptr;
    QPushButton* Anuller = nullptr;

    /// Ticks or clears a row as a click on its tick cell does.
    bool setTicked(int row, bool on);

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void G_ACHATselect1PropertiesChange();
    void FormClose();
};

} // namespace orva
