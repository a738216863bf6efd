#pragma once

#include "ChildFence.h"
#include "Result.h"
#include "WindowKit.h"

#include <QFrame>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace orva {
class DataGrid;
}
namespace orva::data {
class Connection;
class DataSet;
class EventAlerter;
} // namespace orva::data

namespace orva::trade {

/// Heading bar of a register: its caption, flat icon buttons on the left, a magnifier and
/// the search box on the right.
class RegisterBar : public ChildFence<QFrame> {
    Q_OBJECT
public:
    explicit RegisterBar(QWidget* parent = nullptr);
    QToolButton* addButton(const QString& objectName, int iconIndex, const QString& hint);

    /// The register's "Ajouter", "Modifier" and "Supprimé" buttons, named after its table.
    using EditButtons = RegisterButtons;
    EditButtons addEditButtons(const QString& table);
    /// The search box (hint "Recherche", placeholder " Recherche").
    QLineEdit* addSearch(const QString& objectName);
    void setCaption(const QString& text);
    QString caption() const;

private:
    QHBoxLayout* m_buttons;
    QLabel* m_caption;
    QHBoxLayout* m_layout;
};

/// Columns of a register's grid: fields with their captions, those centred, and starting
/// widths (weights once the grid fits its columns to the view).
struct GridColumns {
    QStringList fields;
    QStringList captions;
    QStringList centered;
    QList<QPair<QString, int>> widths;
};

/// The grid of a trade register named `name` over `ds`: its columns named <name><field>,
/// rows 28 and header 30 pixels high.
DataGrid* registerGrid(QWidget* parent, const QString& name, data::DataSet* ds,
                       const GridColumns& columns);

/// Appends a row to `ds` numbered by `next` and filled by `row` from that number; a
/// numbering read error is shown and nothing is appended. True when the row was appended.
bool appendNumbered(QWidget* window, data::DataSet* ds, const std::function<Result<int>()>& next,
                    const std::function<QVariantMap(int)>& row);

/// What a register's buttons run.
struct RegisterCommands {
    std::function<void()> add, modify, remove, excel;
};

/// Lays the register out (its bar above its grid, edge to edge, the grid's columns fitting
/// it in the blue styles) and wires it: the edit buttons and `excel` run their commands, a
/// double click on a row modifies it, the search box finds in the grid.
void setUpRegister(QWidget* window, RegisterBar* bar, const RegisterBar::EditButtons& buttons,
                   QToolButton* excel, DataGrid* grid, QLineEdit* search,
                   const RegisterCommands& commands);

/// Event alerters of the two trade tables, both refreshing the register through `changed`
/// (each register shows figures of the other table). Started by openRegister().
void watchTradeTables(QWidget* window, data::Connection* c, data::EventAlerter** partners,
                      data::EventAlerter** operations, const std::function<void()>& changed);

/// First show of a trade register: reads the side from `caption` (the host tab's when
/// empty), shows the caption in the bar, sets `*side` and (re)opens `ds` on that side (a
/// failure is shown), then starts the alerters.
void openRegister(QWidget* window, const QString& caption, RegisterBar* bar, data::DataSet* ds,
                  const QList<data::EventAlerter*>& alerters, QString* side);

} // namespace orva::trade
