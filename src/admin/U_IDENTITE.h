#pragma once

#include "ChildFence.h"
#include <QDialog>
#include <QHash>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace orva {
class DbPictureBox;
struct IdentityEntry;
class TData1;
namespace data {
class DataSet;
}

/// The firm's identity, edited directly on the data module's shared IDENTITE row: any
/// change puts the row in edit mode (or starts it when the table is empty), "OK" stores it,
/// "Annuler", Escape and the title bar discard it.
class TF_IDENTITE : public ChildFence<QDialog> {
    Q_OBJECT
public:
    TF_IDENTITE(TData1& data1, QWidget* parent);
    ~TF_IDENTITE() override;

    QLineEdit* edit(const QString& column) const { return m_edits.value(column); }
    DbPictureBox* logo() const { return m_logo; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    void done(int result) override;

private:
    QLineEdit* makeEdit(const QString& column, bool centred);
    QGroupBox* makeBox(const QString& title, const QList<IdentityEntry>& entries,
                       Qt::Alignment labelAlignment = {});
    QGroupBox* makeFirmBox();
    QGroupBox* makeAccountBox();
    void bindEntries();
    void D_IDENTITEStateChange();
    void B_Save_IDENTITEClick();
    void B_Cancel_IDENTITEClick();

    TData1& m_data1;
    data::DataSet* D_IDENTITE;
    QHash<QString, QLineEdit*> m_edits;
    DbPictureBox* m_logo = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace orva
