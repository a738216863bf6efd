#pragma once

#include "DataSet.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <functional>


namespace orva {

/// Ties one editor to one field of a DataSet's current row: the editor shows the field
/// whenever the row, its values or the set change, and a change typed by the user is
/// written with DataSet::setValue, which puts the row in edit.
class FieldLink : public QObject {
    Q_OBJECT
public:
    explicit FieldLink(std::function<void()> load);
    void bind(data::DataSet* ds, const QString& field);
    data::DataSet* dataSet() const { return m_ds; }
    QString field() const { return m_field; }
    QVariant value() const;
    /// Writes a value typed by the user (ignored when unbound or when nothing changed).
    bool write(const QVariant& v);
    /// Shows the field's current value again.
    void reload();

private:
    QPointer<data::DataSet> m_ds;
    QString m_field;
    std::function<void()> m_load;
    bool m_writing = false;
    QList<QMetaObject::Connection> m_conns;
};

/// Text field; optionally forces what is typed to capitals.
class DbLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DbLineEdit(QWidget* parent = nullptr);
    void bind(data::DataSet* ds, const QString& field) { m_link.bind(ds, field); }
    void setUpperCase(bool on) { m_upper = on; }

private:
    FieldLink m_link;
    bool m_upper = false;
};

/// Amount field, right aligned: "1 234.50" when shown, plain while typed. An emptied
/// field stores an empty value; text that is not a number is kept on screen and not stored.
class DbAmountEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DbAmountEdit(QWidget* parent = nullptr);
    void bind(data::DataSet* ds, const QString& field) { m_link.bind(ds, field); }
    /// True when the field shows nothing (blanks only).
    bool isBlank() const { return text().trimmed().isEmpty(); }
    /// The amount shown (0 when blank or not a number).
    double amount() const;
    /// Stores and shows a value.
    void setAmount(double v);

signals:
    /// The focus left the field (after it showed its value again).
    void left();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void show(const QVariant& v);
    FieldLink m_link;
};

/// Date field with a calendar drop-down; can be empty (shows nothing).
class DbDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit DbDateEdit(QWidget* parent = nullptr);
    void bind(data::DataSet* ds, const QString& field) { m_link.bind(ds, field); }
    bool isBlank() const { return date() == minimumDate(); }
    /// The date, invalid when blank.
    QDate value() const { return isBlank() ? QDate() : date(); }

private:
    FieldLink m_link;
    bool m_loading = false;
};

/// Multi-line remark.
class DbMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DbMemo(QWidget* parent = nullptr);
    void bind(data::DataSet* ds, const QString& field) { m_link.bind(ds, field); }

private:
    FieldLink m_link;
    bool m_loading = false;
};

/// Drop-down over the rows of a list DataSet: shows a name, stores a code. Typing searches
/// the names incrementally (start of the name, any case).
class DbLookupCombo : public QComboBox {
    Q_OBJECT
public:
    explicit DbLookupCombo(QWidget* parent = nullptr);
    void bind(data::DataSet* ds, const QString& field) { m_link.bind(ds, field); }
    /// The list to choose from; reread whenever that set is opened or refreshed.
    void setListSource(data::DataSet* list, const QString& keyField, const QString& displayField);
    void setUpperCase(bool on) { m_upper = on; }
    /// Code of the chosen entry (invalid when none).
    QVariant currentKey() const { return currentIndex() >= 0 ? itemData(currentIndex()) : QVariant(); }
    /// Chooses the entry whose code is `key` and stores it.
    bool chooseKey(const QVariant& key);

private:
    void reloadItems();
    void showValue();
    void commitTyped();
    FieldLink m_link;
    QPointer<data::DataSet> m_list;
    QString m_keyField;
    QString m_displayField;
    bool m_loading = false;
    bool m_upper = false;
};

/// Drop-down limited to a fixed list of texts; stores the chosen text.
class DbChoiceCombo : public QComboBox {
    Q_OBJECT
public:
    explicit DbChoiceCombo(QWidget* parent = nullptr);
    void bind(data::DataSet* ds, const QString& field) { m_link.bind(ds, field); }
    void setChoices(const QStringList& items);

private:
    FieldLink m_link;
    bool m_loading = false;
};

} // namespace orva
