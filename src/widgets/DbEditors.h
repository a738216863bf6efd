#pragma once

#include "DataSet.h"

#include <QByteArray>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <functional>

class QCalendarWidget;

namespace orva {

/// Ties one editor to one field of a DataSet's current row: the editor shows the field
/// whenever the row, its values or the set change, and a change typed by the user is
/// written with DataSet::setValue, which puts the row in edit. An editor never bound keeps
/// its value itself (a date or an amount asked for outside any row).
class FieldLink : public QObject {
    Q_OBJECT
public:
    /// `load` shows the field's value; its argument is true when the row was moved to or
    /// read again (open, scroll, insert, post, cancel, refresh) and false when only a value
    /// of the same row changed.
    explicit FieldLink(std::function<void(bool reset)> load);
    void bind(data::DataSet* ds, const QString& field);
    /// When the set holds no row, the first change starts a new one instead of being lost.
    void setAppendWhenEmpty(bool on) { m_appendWhenEmpty = on; }
    data::DataSet* dataSet() const { return m_ds; }
    QString field() const { return m_field; }
    QVariant value() const;
    /// Declared length of a text field (0 when unknown).
    int length() const;
    /// Writes a value typed by the user; when there is no row to write into, the editor
    /// shows the stored value again and false is returned.
    bool write(const QVariant& v);
    /// Shows the field's current value again.
    void reload(bool reset = true);

private:
    QPointer<data::DataSet> m_ds;
    QString m_field;
    std::function<void(bool)> m_load;
    bool m_writing = false;
    bool m_appendWhenEmpty = false;
    QVariant m_own; ///< the value of an editor never bound
    QList<QMetaObject::Connection> m_conns;
};

/// What every data-aware editor offers the form it sits in: its binding, its name in
/// messages and whether the text it shows can be stored.
class DbField {
public:
    virtual ~DbField();
    DbField(const DbField&) = delete;
    DbField& operator=(const DbField&) = delete;

    void bind(data::DataSet* ds, const QString& field) { m_link.bind(ds, field); }
    FieldLink& link() { return m_link; }
    /// The field's name in messages (usually its label); the column name when not set.
    void setCaption(const QString& caption) { m_caption = caption; }
    QString caption() const { return m_caption.isEmpty() ? m_link.field() : m_caption; }
    /// Why the text shown cannot be stored; empty when it can.
    virtual QString invalidReason() const { return {}; }

protected:
    explicit DbField(std::function<void(bool)> load) : m_link(std::move(load)) {}
    FieldLink m_link;

private:
    QString m_caption;
};

/// The data-aware editors inside `form`, in the order Tab visits them.
QList<DbField*> dbFieldsOf(QWidget* form);

/// True when every enabled editor inside `form` shows text that can be stored; otherwise
/// tells the user which field and why (through Dialogs), puts the focus there and returns
/// false. Forms call it before they store a row.
[[nodiscard]] bool checkTypedEntries(QWidget* form);

/// Checks the edited row's required fields: false with a message naming the first one left
/// empty. (The client library stores an empty text in place of a null in a NOT NULL column,
/// so the database alone does not refuse it.)
[[nodiscard]] bool checkRequiredFields(const data::DataSet& ds, QString* error);

/// Text field; optionally forces what is typed to capitals. Emptied text stores null; the
/// field's declared length limits what can be typed.
class DbLineEdit : public QLineEdit, public DbField {
    Q_OBJECT
public:
    explicit DbLineEdit(QWidget* parent = nullptr);
    void setUpperCase(bool on) { m_upper = on; }

private:
    bool m_upper = false;
};

/// Line editor for text that must parse into a value (amounts, dates). What parses is
/// stored as it is typed. What does not is kept on screen with a warning mark and its
/// reason as tooltip, the field keeps the value it had before, and checkTypedEntries
/// refuses the form until it is corrected. Moving to another row or cancelling drops it.
class DbTypedEdit : public QLineEdit, public DbField {
    Q_OBJECT
public:
    QString invalidReason() const override { return m_reason; }
    /// True while the warning mark shows.
    bool isMarked() const { return m_marked; }

protected:
    explicit DbTypedEdit(QWidget* parent);
    /// Parses the text shown: true with the value to store (null for none), else false
    /// with the reason.
    virtual bool parseShown(QVariant* value, QString* reason) const = 0;
    /// Shows a value of the field.
    virtual void showValue(const QVariant& v) = 0;
    /// Stores what is shown, or refuses it (marked now or, when `markLater`, once the
    /// focus leaves).
    void takeTyped(bool markLater = false);
    /// Stores a value given by the program and shows it.
    void store(const QVariant& v);
    /// The value the field held before the text being typed.
    QVariant valueBefore() const { return m_before; }
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void load(bool reset);
    void setMarked(bool on);
    QString m_reason;
    QVariant m_before;
    bool m_marked = false;
    QAction* m_mark = nullptr;
};

/// Amount field, right aligned: "1 234.50" when shown, plain while typed (see
/// Format::parseAmount for what is accepted). An emptied field stores an empty value.
class DbAmountEdit : public DbTypedEdit {
    Q_OBJECT
public:
    explicit DbAmountEdit(QWidget* parent = nullptr);
    /// Whether a leading minus is accepted (it is unless turned off).
    void setNegativeAllowed(bool on) { m_negative = on; }
    /// True when the field shows nothing (blanks only).
    bool isBlank() const { return text().trimmed().isEmpty(); }
    /// The amount shown (0 when blank or not an amount).
    double amount() const;
    /// Stores and shows a value.
    void setAmount(double v);

signals:
    /// The focus left the field (after it showed its value again).
    void left();

protected:
    bool parseShown(QVariant* value, QString* reason) const override;
    void showValue(const QVariant& v) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool m_negative = true;
};

/// Date field typed as a clerk does: dd/MM/yyyy from left to right, digits only, the
/// separators passed over (typing one after a single digit pads it: "5/" gives "05/").
/// A calendar drops down from its button, F4 or Alt+Down, on the date shown or today. An
/// empty field stores null; rows holding the old "no date" mark show empty.
class DbDateEdit : public DbTypedEdit {
    Q_OBJECT
public:
    explicit DbDateEdit(QWidget* parent = nullptr);
    /// True when no digit is shown.
    bool isBlank() const;
    /// The date shown, invalid when blank or not a date.
    QDate value() const;
    /// Stores and shows a date (an invalid one empties the field).
    void setDate(const QDate& d);
    /// Opens the calendar drop-down.
    void showCalendar();
    /// The calendar drop-down (null until first opened).
    QCalendarWidget* calendar() const { return m_calendar; }

protected:
    bool parseShown(QVariant* value, QString* reason) const override;
    void showValue(const QVariant& v) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void setMasked(bool on);
    bool skipSeparator();
    QCalendarWidget* m_calendar = nullptr;
};

/// Multi-line remark; what passes the field's declared length is not stored.
class DbMemo : public QPlainTextEdit, public DbField {
    Q_OBJECT
public:
    explicit DbMemo(QWidget* parent = nullptr);

private:
    bool m_loading = false;
};

/// Drop-down over the rows of a list DataSet: shows a name, stores a code. Typing searches
/// the names incrementally (start of the name, any case).
class DbLookupCombo : public QComboBox, public DbField {
    Q_OBJECT
public:
    explicit DbLookupCombo(QWidget* parent = nullptr);
    /// The list to choose from; reread whenever that set is opened or refreshed.
    void setListSource(data::DataSet* list, const QString& keyField, const QString& displayField);
    void setUpperCase(bool on) { m_upper = on; }
    /// Code of the chosen entry (invalid when none).
    QVariant currentKey() const
    {
        return currentIndex() >= 0 ? itemData(currentIndex()) : QVariant();
    }
    /// Chooses the entry whose code is `key` and stores it.
    bool chooseKey(const QVariant& key);
    /// Takes the typed text as a choice now (the first name it matches), as leaving the box
    /// does; for a window that moves on with Enter before the box sees the key.
    void commitTyped();

private:
    void reloadItems();
    void showValue();
    QPointer<data::DataSet> m_list;
    QString m_keyField;
    QString m_displayField;
    bool m_loading = false;
    bool m_upper = false;
};

/// Editable drop-down that suggests the values of a list DataSet's column and stores the
/// text typed or chosen (null when emptied).
class DbSuggestCombo : public QComboBox, public DbField {
    Q_OBJECT
public:
    explicit DbSuggestCombo(QWidget* parent = nullptr);
    /// The suggestions; reread whenever that set is opened or refreshed.
    void setListSource(data::DataSet* list, const QString& field);
    void setUpperCase(bool on) { m_upper = on; }

private:
    void reloadItems();
    void showValue();
    QPointer<data::DataSet> m_list;
    QString m_listField;
    bool m_loading = false;
    bool m_upper = false;
};

/// Drop-down limited to a fixed list of texts; stores the chosen text.
class DbChoiceCombo : public QComboBox, public DbField {
    Q_OBJECT
public:
    explicit DbChoiceCombo(QWidget* parent = nullptr);
    void setChoices(const QStringList& items);

private:
    bool m_loading = false;
};

/// Picture field: shows the picture held as encoded bytes (PNG, JPEG, ...) stretched to
/// its size. Double click or its menu loads a file; its menu also pastes and clears.
class DbPictureBox : public QLabel, public DbField {
    Q_OBJECT
public:
    explicit DbPictureBox(QWidget* parent = nullptr);

    QByteArray picture() const { return m_bytes; }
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
    void showPicture(const QByteArray& bytes);
    void take(const QByteArray& bytes);
    QByteArray m_bytes;
};

/// A data-aware editor of class E named `objectName`, set up by `setUp` (choices, list
/// source, limits: what must be in place before it shows a value) and bound to `field`.
template <class E>
E* boundEditor(QWidget* parent, const QString& objectName, data::DataSet* ds, const QString& field,
               const std::function<void(E*)>& setUp = {})
{
    auto* e = new E(parent);
    e->setObjectName(objectName);
    if (setUp)
        setUp(e);
    e->bind(ds, field);
    return e;
}

} // namespace orva
