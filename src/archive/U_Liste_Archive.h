#pragma once

#include "ArchiveNames.h"
#include "ChildFence.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace orva {

/// The archive list: the archives of the archive folder, newest first and selected, to
/// choose the one to open. Double click or "Ouvrir" accepts, Escape or "Annuler" cancels.
class TF_Liste_Archive : public ChildFence<QDialog> {
    Q_OBJECT
public:
    /// Reads the rows of the folder; false with a message when it cannot be read.
    using Source = std::function<bool(QList<ArchiveRow>* rows, QString* error)>;

    explicit TF_Liste_Archive(Source source, QWidget* parent = nullptr);

    /// The chosen row's Name (empty when there is none).
    QString chosenName() const;
    /// The rows shown, in order.
    const QList<ArchiveRow>& rows() const { return m_rows; }
    /// Why the folder could not be read when the list came up empty.
    QString readError() const { return m_error; }

    /// Hidden: the folder scanned, as shown to people.
    QLineEdit* DIRECTORY1 = nullptr;
    QTableWidget* G_Archives = nullptr;
    QLabel* Footer = nullptr;
    QPushButton* B_Ouvrir = nullptr;
    QPushButton* B_Annuler = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    Source m_source;
    QList<ArchiveRow> m_rows;
    QString m_error;
};

} // namespace orva
