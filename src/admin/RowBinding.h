#pragma once

#include <QByteArray>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>

class QLineEdit;

namespace orva::data {
class DataSet;
}

namespace orva::admin {

/// A picture editor: shows the picture held as encoded bytes (PNG, JPEG, ...) stretched to
/// its size. Double click or its menu loads a file; its menu also pastes and clears.
class PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    QByteArray picture() const { return m_bytes; }
    /// Shows the bytes (nothing when they do not decode); does not signal.
    void setPicture(const QByteArray& bytes);
    /// Loads a picture file chosen by the user (through Dialogs); true when one was taken.
    bool loadFromFile();
    /// Reads a picture file as is; false with a message when it is not a picture.
    bool loadFile(const QString& path, QString* error = nullptr);
    /// Takes the clipboard's picture (stored as PNG); false when it holds none.
    bool paste();
    void clearPicture();

signals:
    /// The user changed the picture (load, paste, clear).
    void pictureChanged(const QByteArray& bytes);

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QByteArray m_bytes;
};

/// Binds plain editors to the fields of a DataSet's current row: they show the row's values,
/// and what the user types goes into the row, putting it in edit mode first (or starting a
/// new row when the set is empty and that is allowed). Emptied text becomes null, so a
/// required field left empty is refused by the database when the row is stored.
class RowBinding : public QObject {
    Q_OBJECT
public:
    explicit RowBinding(data::DataSet* ds, QObject* parent = nullptr);

    /// When the set holds no row, the first change starts a new one.
    void setAppendWhenEmpty(bool on) { m_appendWhenEmpty = on; }

    void bindText(QLineEdit* edit, const QString& field);
    /// Amount entry: shown formatted, typed as a number.
    void bindAmount(QLineEdit* edit, const QString& field);
    void bindPicture(PictureBox* box, const QString& field);

    /// Shows the current row's values again.
    void reload();

    /// Checks the edited row's required fields before it is stored: false with a message
    /// naming the first one left empty. (The client library would store an empty text in
    /// place of a null in a NOT NULL column, so the database alone does not refuse it.)
    bool checkRequired(QString* error) const;

private:
    enum class Kind { Text, Amount, Picture };
    struct Link {
        QPointer<QWidget> widget;
        QString field;
        Kind kind;
    };
    bool startEdit();
    void store(const QString& field, const QVariant& value);

    data::DataSet* m_ds;
    QList<Link> m_links;
    bool m_appendWhenEmpty = false;
    bool m_loading = false;
    bool m_storing = false;
};

} // namespace orva::admin
