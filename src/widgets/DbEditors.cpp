#include "DbEditors.h"

#include "DataSet.h"
#include "Format.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFocusEvent>

namespace orva {

using data::DataSet;

// ---------------------------------------------------------------------------------------

FieldLink::FieldLink(std::function<void()> load) : m_load(std::move(load)) {}

void FieldLink::bind(DataSet* ds, const QString& field)
{
    for (const auto& c : m_conns)
        disconnect(c);
    m_conns.clear();
    m_ds = ds;
    m_field = field.toUpper();
    if (ds) {
        auto load = [this] { reload(); };
        m_conns << connect(ds, &DataSet::afterScroll, this, load);
        m_conns << connect(ds, &DataSet::afterOpen, this, load);
        m_conns << connect(ds, &DataSet::resetDone, this, load);
        m_conns << connect(ds, &DataSet::afterCancel, this, load);
        m_conns << connect(ds, &DataSet::afterPost, this, load);
        m_conns << connect(ds, &DataSet::afterInsert, this, load);
        m_conns << connect(ds, &DataSet::rowChanged, this, [this](int row) {
            if (m_ds && row == m_ds->currentRow())
                reload();
        });
    }
    reload();
}

QVariant FieldLink::value() const
{
    return m_ds ? m_ds->value(m_field) : QVariant();
}

bool FieldLink::write(const QVariant& v)
{
    if (!m_ds || m_ds->currentRow() < 0 || m_writing)
        return false;
    m_writing = true;
    const bool ok = m_ds->setValue(m_field, v);
    m_writing = false;
    return ok;
}

void FieldLink::reload()
{
    if (!m_writing && m_load)
        m_load();
}

// ---------------------------------------------------------------------------------------

DbLineEdit::DbLineEdit(QWidget* parent)
    : QLineEdit(parent), m_link([this] {
          const QString t = m_link.value().toString();
          if (t != text())
              setText(t);
      })
{
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_upper && t != t.toUpper()) {
            const int pos = cursorPosition();
            setText(t.toUpper());
            setCursorPosition(pos);
        }
        m_link.write(text());
    });
}

// ---------------------------------------------------------------------------------------

DbAmountEdit::DbAmountEdit(QWidget* parent)
    : QLineEdit(parent), m_link([this] { show(m_link.value()); })
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t.trimmed().isEmpty()) {
            m_link.write(QVariant());
            return;
        }
        double v = 0;
        if (Format::parseAmount(t, &v))
            m_link.write(v);
    });
}

void DbAmountEdit::show(const QVariant& v)
{
    if (hasFocus()) {
        // While typing, keep what the user typed when it means the same amount.
        double typed = 0;
        const bool same = v.isNull() ? text().trimmed().isEmpty()
                                     : Format::parseAmount(text(), &typed) && typed == v.toDouble();
        if (same)
            return;
        setText(v.isNull() ? QString() : QString::number(v.toDouble(), 'f', 2));
        return;
    }
    setText(v.isNull() ? QString() : Format::amount(v.toDouble()));
}

double DbAmountEdit::amount() const
{
    double v = 0;
    return Format::parseAmount(text(), &v) ? v : 0.0;
}

void DbAmountEdit::setAmount(double v)
{
    m_link.write(v);
    show(v);
}

void DbAmountEdit::focusInEvent(QFocusEvent* e)
{
    const QVariant v = m_link.value();
    setText(v.isNull() ? QString() : Format::amount(v.toDouble()).remove(u' '));
    QLineEdit::focusInEvent(e);
    selectAll();
}

void DbAmountEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    double v = 0;
    if (isBlank() || Format::parseAmount(text(), &v))
        show(m_link.value()); // else keep what was typed so it can be corrected
    emit left();
}

// ---------------------------------------------------------------------------------------

DbDateEdit::DbDateEdit(QWidget* parent)
    : QDateEdit(parent), m_link([this] {
          m_loading = true;
          const QDate d = m_link.value().toDate();
          setDate(d.isValid() ? d : minimumDate());
          m_loading = false;
      })
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // The lowest date stands for "no date" and shows as nothing.
    setMinimumDate(QDate(1900, 1, 1));
    setSpecialValueText(QStringLiteral(" "));
    setDate(minimumDate());
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (!m_loading)
            m_link.write(d == minimumDate() ? QVariant(QMetaType(QMetaType::QDate)) : QVariant(d));
    });
}

// ---------------------------------------------------------------------------------------

DbMemo::DbMemo(QWidget* parent)
    : QPlainTextEdit(parent), m_link([this] {
          const QString t = m_link.value().toString();
          if (t != toPlainText()) {
              m_loading = true;
              setPlainText(t);
              m_loading = false;
          }
      })
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_loading)
            m_link.write(toPlainText());
    });
}

// ---------------------------------------------------------------------------------------

DbLookupCombo::DbLookupCombo(QWidget* parent)
    : QComboBox(parent), m_link([this] { showValue(); })
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    auto* c = new QCompleter(model(), this);
    c->setCaseSensitivity(Qt::CaseInsensitive);
    c->setCompletionMode(QCompleter::InlineCompletion);
    c->setFilterMode(Qt::MatchStartsWith);
    setCompleter(c);
    connect(this, &QComboBox::activated, this, [this](int i) {
        if (!m_loading && i >= 0)
            m_link.write(itemData(i));
    });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_upper && t != t.toUpper()) {
            const int pos = lineEdit()->cursorPosition();
            lineEdit()->setText(t.toUpper());
            lineEdit()->setCursorPosition(pos);
        }
    });
    connect(lineEdit(), &QLineEdit::editingFinished, this, [this] { commitTyped(); });
}

void DbLookupCombo::setListSource(DataSet* list, const QString& keyField, const QString& displayField)
{
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    m_keyField = keyField;
    m_displayField = displayField;
    if (list) {
        connect(list, &DataSet::resetDone, this, [this] { reloadItems(); });
        connect(list, &DataSet::afterPost, this, [this] { reloadItems(); });
    }
    reloadItems();
}

void DbLookupCombo::reloadItems()
{
    m_loading = true;
    clear();
    if (m_list) {
        const int k = m_list->fieldIndex(m_keyField);
        const int d = m_list->fieldIndex(m_displayField);
        for (int r = 0; r < m_list->rowCount(); ++r)
            addItem(m_list->value(r, d).toString(), m_list->value(r, k));
    }
    m_loading = false;
    showValue();
}

void DbLookupCombo::showValue()
{
    m_loading = true;
    const QVariant v = m_link.value();
    const int i = v.isNull() ? -1 : findData(v);
    setCurrentIndex(i);
    if (i < 0)
        setEditText(QString());
    m_loading = false;
}

bool DbLookupCombo::chooseKey(const QVariant& key)
{
    const int i = findData(key);
    if (i < 0)
        return false;
    setCurrentIndex(i);
    return m_link.write(itemData(i));
}

void DbLookupCombo::commitTyped()
{
    if (m_loading)
        return;
    const QString t = currentText();
    if (t.trimmed().isEmpty() && currentIndex() < 0) {
        m_link.write(QVariant());
        return;
    }
    // The typed text chooses the first name it matches; anything else puts the choice back.
    int i = findText(t, Qt::MatchFixedString);
    if (i < 0)
        i = findText(t, Qt::MatchStartsWith);
    if (i >= 0) {
        setCurrentIndex(i);
        if (!(itemData(i) == m_link.value()))
            m_link.write(itemData(i));
    } else {
        showValue();
    }
}

// ---------------------------------------------------------------------------------------

DbChoiceCombo::DbChoiceCombo(QWidget* parent)
    : QComboBox(parent), m_link([this] {
          m_loading = true;
          setCurrentIndex(findText(m_link.value().toString(), Qt::MatchFixedString));
          m_loading = false;
      })
{
    setEditable(false);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_loading && i >= 0)
            m_link.write(itemText(i));
    });
}

void DbChoiceCombo::setChoices(const QStringList& items)
{
    m_loading = true;
    clear();
    addItems(items);
    m_loading = false;
    m_link.reload();
}

} // namespace orva
