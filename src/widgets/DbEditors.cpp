/*
 * Ties input widgets to one field of a DataSet's current row, and checks a form's entries before
 * they are stored. A FieldLink sits between the two: signals of the set reach its reload(), which
 * calls the editor's load callback, and user edits go back through write(). A link ignores reloads
 * during its own write, and the editors whose change signals also fire for program changes hold
 * m_loading while they fill themselves; these two flags keep a load from turning into a write and
 * back. Amount and date editors add a parse step, so refused text stays visible while the field
 * returns to its earlier value. The combos also follow a second set that supplies their entries.
 */
#include "DbEditors.h"

#include "DataSet.h"
#include "Dialogs.h"
#include "Format.h"
#include "Icons.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QCalendarWidget>
#include <QClipboard>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QFile>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QRegularExpression>
#include <QStyle>

namespace orva {

using data::DataSet;

namespace {

// Two nulls are equal whatever their types, and a null never equals a value. Plain == is not
// enough, because a typed null carries a default value and could compare equal to 0 or an empty
// text.
bool same(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

// Emptied text is stored as null, not as an empty string, so clearing an editor empties the field.
QVariant textValue(const QString& t)
{
    return t.isEmpty() ? QVariant() : QVariant(t);
}

// A drop-down's entries are read again whenever its list set is opened, refreshed or stored.
void followList(QComboBox* box, QPointer<DataSet>& current, DataSet* list,
                const std::function<void()>& reload)
{
    // Without this, an earlier list would go on refilling the box. If that list has been
    // destroyed, the QPointer is null and its connections are already gone.
    if (current)
        QObject::disconnect(current, nullptr, box, nullptr);
    current = list;
    if (list) {
        // The box is the connection's context, so the callback ends with the box and can capture
        // it.
        QObject::connect(list, &DataSet::resetDone, box, reload);
        QObject::connect(list, &DataSet::afterPost, box, reload);
    }
    // Runs for a null list too, which lets the box drop the entries of the former one.
    reload();
}

} // namespace

// ---------------------------------------------------------------------------------------

FieldLink::FieldLink(std::function<void(bool)> load) : m_load(std::move(load)) {}

// May be called again: the new binding replaces the old. An empty field name makes the link keep
// its value in m_own; a field name with a null set reads as null and refuses writes.
void FieldLink::bind(DataSet* ds, const QString& field)
{
    for (const auto& c : m_conns)
        disconnect(c);
    m_conns.clear();
    m_ds = ds;
    m_field = field.toUpper();
    if (ds) {
        // These signals can mean another row, or values stored or given up, so they reload with
        // reset true and a typed editor drops its refused text. The signals in the list must share
        // one signature, or the loop does not compile.
        auto reset = [this] { reload(true); };
        for (auto sig : {&DataSet::afterScroll, &DataSet::afterOpen, &DataSet::resetDone,
                         &DataSet::afterCancel, &DataSet::afterPost, &DataSet::afterInsert})
            m_conns << connect(ds, sig, this, reset);
        // Same row, changed values: reset is false, so text awaiting correction survives an edit
        // made to another field of the row.
        m_conns << connect(ds, &DataSet::rowChanged, this, [this](int row) {
            if (m_ds && row == m_ds->currentRow())
                reload(false);
        });
    }
    reload(true);
}

QVariant FieldLink::value() const
{
    if (m_field.isEmpty())
        return m_own;
    return m_ds ? m_ds->value(m_field) : QVariant();
}

// Returns 0 for a missing set or an unknown field, which callers take as no limit.
int FieldLink::length() const
{
    const int i = m_ds ? m_ds->fieldIndex(m_field) : -1;
    return i >= 0 ? m_ds->fields().at(i).length : 0;
}

// Returns whether the value was accepted. With no current row it can first append one, but only if
// m_appendWhenEmpty is on and the set is open and empty.
bool FieldLink::write(const QVariant& v)
{
    if (m_field.isEmpty()) {
        m_own = v;
        return true;
    }
    if (!m_ds || m_writing)
        return false;
    // setValue() and append() may emit the signals bound above. The flag stops them from reloading
    // this editor in the middle of typing, and stops a nested write; other links on the same field
    // still reload.
    m_writing = true;
    bool ok = false;
    if (m_ds->currentRow() >= 0)
        ok = m_ds->setValue(m_field, v).ok();
    else if (m_appendWhenEmpty && m_ds->isOpen() && m_ds->isEmpty())
        ok = m_ds->append() && m_ds->setValue(m_field, v).ok();
    // Must be cleared before the reload below, which would otherwise be ignored.
    m_writing = false;
    if (!ok)
        reload(true); // nothing to write into: the editor shows what is stored
    return ok;
}

void FieldLink::reload(bool reset)
{
    if (!m_writing && m_load)
        m_load(reset);
}

// ---------------------------------------------------------------------------------------

DbField::~DbField() = default;

QList<DbField*> dbFieldsOf(QWidget* form)
{
    QList<DbField*> out;
    if (!form)
        return out;
    // The focus chain gives the Tab order; editors outside it follow in creation order.
    QList<QWidget*> order;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // form, and widgets outside the form are left out. The contains() test ends it if the ring
    // closes without meeting the form.
    for (QWidget* w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain()) {
        if (order.contains(w))
            break;
        if (form->isAncestorOf(w))
            order << w;
    }
    for (QWidget* w : form->findChildren<QWidget*>())
        if (!order.contains(w))
            order << w;
    // DbField is not a QWidget; the cast crosses from one base of the editor to the other and
    // gives null for plain widgets.
    for (QWidget* w : std::as_const(order))
        if (auto* f = dynamic_cast<DbField*>(w))
            out << f;
    return out;
}

// Stops at the first refused entry in Tab order, reports it and puts the focus there. Disabled
// editors are passed over, since the user could not correct them.
bool checkTypedEntries(QWidget* form)
{
    for (DbField* f : dbFieldsOf(form)) {
        auto* w = dynamic_cast<QWidget*>(f);
        const QString why = f->invalidReason();
        if (why.isEmpty() || !w->isEnabled())
            continue;
        Dialogs::instance().message(form, f->caption() + QStringLiteral(" : ") + why);
        w->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

// Returns true at once when the set is not being edited. Otherwise the first empty required field
// fails the check: null or a text of blanks counts as empty, while 0 passes. Calculated fields are
// skipped, and error may be null.
bool checkRequiredFields(const DataSet& ds, QString* error)
{
    if (!ds.isEditing())
        return true;
    for (const data::FieldInfo& f : ds.fields()) {
        if (!f.required || f.calculated)
            continue;
        const QVariant v = ds.value(f.name);
        if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())) {
            if (error)
                *error = QStringLiteral("Le champ %1 doit avoir une valeur.").arg(f.name);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------

DbLineEdit::DbLineEdit(QWidget* parent)
    : QLineEdit(parent), DbField([this](bool) {
          // The limit is set before the text, because QLineEdit cuts what it receives to the
          // current maximum.
          if (m_link.length() > 0)
              setMaxLength(m_link.length());
          // setText() moves the cursor to the end, so it is called only for a real difference.
          const QString t = m_link.value().toString();
          if (t != text())
              setText(t);
      })
{
    // textEdited is not emitted by setText(), so neither loading nor the capitals below re-enter
    // this handler.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_upper && t != t.toUpper()) {
            const int pos = cursorPosition();
            setText(t.toUpper());
            setCursorPosition(pos);
        }
        // Reads text() again, since t still holds the letters as typed before the change to
        // capitals.
        m_link.write(textValue(text()));
    });
}

// ---------------------------------------------------------------------------------------

DbTypedEdit::DbTypedEdit(QWidget* parent)
    : QLineEdit(parent), DbField([this](bool reset) { load(reset); })
{
}

void DbTypedEdit::load(bool reset)
{
    // Refused text stays for correction while the row is the same one.
    if (!m_reason.isEmpty() && !reset)
        return;
    m_reason.clear();
    setMarked(false);
    // Remembers the value to go back to if later typing is refused.
    m_before = m_link.value();
    showValue(m_before);
}

// Runs on each edit. Accepted text is written at once, but m_before stays as it was: with 100 in
// the field, typing 12 stores 12, and if the next character makes the text invalid, 100 is written
// back, not 12. markLater holds the warning back while the editor has the focus.
void DbTypedEdit::takeTyped(bool markLater)
{
    QVariant v;
    QString why;
    if (parseShown(&v, &why)) {
        m_reason.clear();
        setMarked(false);
        m_link.write(v);
        return;
    }
    // Set before setMarked(), which uses it as the tooltip.
    m_reason = why;
    setMarked(!markLater || !hasFocus());
    // Nothing of the refused text is stored: the field goes back to its earlier value.
    if (!same(m_link.value(), m_before))
        m_link.write(m_before);
}

// Sets a value from code and drops any refused text. The link ignores reloads during its own
// write, so the result is read back and shown here; if the set refused it, the stored value
// appears.
void DbTypedEdit::store(const QVariant& v)
{
    m_reason.clear();
    setMarked(false);
    m_link.write(v);
    m_before = m_link.value();
    showValue(m_before);
}

void DbTypedEdit::setMarked(bool on)
{
    m_marked = on;
    // The warning icon is created at the first refusal, then only shown or hidden.
    if (on && !m_mark) {
        m_mark = addAction(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                           QLineEdit::LeadingPosition);
    }
    if (m_mark) {
        m_mark->setVisible(on);
        m_mark->setToolTip(m_reason);
    }
    setToolTip(on ? m_reason : QString());
    // The disabled colour stays the style's own: a locked field must look locked.
    QPalette p = palette();
    // Normal colours are taken from the application's palette, not the widget's own, which may
    // still hold the red of an earlier refusal.
    const QPalette app = QApplication::palette(this);
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        p.setColor(g, QPalette::Text, on ? QColor(200, 0, 0) : app.color(g, QPalette::Text));
    p.setColor(QPalette::Disabled, QPalette::Text, app.color(QPalette::Disabled, QPalette::Text));
    setPalette(p);
}

void DbTypedEdit::focusInEvent(QFocusEvent* e)
{
    // While a refusal is pending, m_before already holds the value to go back to and is left
    // alone.
    if (m_reason.isEmpty())
        m_before = m_link.value();
    QLineEdit::focusInEvent(e);
}

void DbTypedEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // Shows the mark that takeTyped() held back during typing.
    if (!m_reason.isEmpty())
        setMarked(true);
}

// ---------------------------------------------------------------------------------------

DbAmountEdit::DbAmountEdit(QWidget* parent) : DbTypedEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::textEdited, this, [this] { takeTyped(); });
}

// A blank entry is valid and gives null, which stays distinct from a typed 0.
bool DbAmountEdit::parseShown(QVariant* value, QString* reason) const
{
    if (isBlank()) {
        *value = QVariant();
        return true;
    }
    double v = 0;
    if (!Format::parseAmount(text(), &v, reason, m_negative))
        return false;
    *value = v;
    return true;
}

// Uses the editing form with the focus and the display form without it. Replacing text that
// already means the same amount would disturb the cursor in mid-typing.
void DbAmountEdit::showValue(const QVariant& v)
{
    if (hasFocus()) {
        // While typing, keep what the user typed when it means the same amount.
        QVariant typed;
        QString why;
        if (parseShown(&typed, &why) &&
            same(typed, v.isNull() ? QVariant() : QVariant(v.toDouble())))
            return;
        setText(v.isNull() ? QString() : Format::amountForEditing(v.toDouble()));
        return;
    }
    setText(v.isNull() ? QString() : Format::amount(v.toDouble()));
}

// Reads the text, not the field: refused text gives 0.0 even though the field holds its earlier
// value.
double DbAmountEdit::amount() const
{
    double v = 0;
    return Format::parseAmount(text(), &v, nullptr, m_negative) ? v : 0.0;
}

void DbAmountEdit::setAmount(double v)
{
    store(v);
}

void DbAmountEdit::focusInEvent(QFocusEvent* e)
{
    // Swaps the display form for the editing form, unless refused text is waiting to be corrected.
    if (invalidReason().isEmpty()) {
        const QVariant v = m_link.value();
        setText(v.isNull() ? QString() : Format::amountForEditing(v.toDouble()));
    }
    DbTypedEdit::focusInEvent(e);
    selectAll();
}

void DbAmountEdit::focusOutEvent(QFocusEvent* e)
{
    DbTypedEdit::focusOutEvent(e);
    if (invalidReason().isEmpty())
        showValue(m_link.value()); // else what was typed stays, marked, to be corrected
    // Emitted last, once the text has its final form and any refusal is marked.
    emit left();
}

// ---------------------------------------------------------------------------------------

namespace {

// Day, month and year positions of the mask; blanks show as '_'.
const QString kDateMask = QStringLiteral("99/99/9999;_");

// The size test comes first because keys such as arrows carry no text, and at(0) needs one
// character.
bool isDateSeparator(const QString& t)
{
    return t.size() == 1 && QStringLiteral("/.-, ").contains(t.at(0));
}

} // namespace

DbDateEdit::DbDateEdit(QWidget* parent) : DbTypedEdit(parent)
{
    QAction* drop =
        addAction(Icons::named(QStringLiteral("calendar")), QLineEdit::TrailingPosition);
    drop->setToolTip(QStringLiteral("Calendrier (F4)"));
    connect(drop, &QAction::triggered, this, &DbDateEdit::showCalendar);
    connect(this, &QLineEdit::textEdited, this, [this] {
        // An unfinished date is marked once the field is left, an impossible one at once.
        takeTyped(displayText().contains(u'_'));
    });
}

// Under the mask, text() keeps the slashes even with nothing typed, so emptiness is judged by the
// absence of digits.
bool DbDateEdit::isBlank() const
{
    return !text().contains(QRegularExpression(QStringLiteral("\\d")));
}

QDate DbDateEdit::value() const
{
    QDate d;
    return !isBlank() && Format::parseDate(displayText(), &d) ? d : QDate();
}

bool DbDateEdit::parseShown(QVariant* value, QString* reason) const
{
    // The null carries the date type, as in setDate(), so an emptied date is written as an empty
    // date.
    if (isBlank()) {
        *value = QVariant(QMetaType(QMetaType::QDate));
        return true;
    }
    QDate d;
    // displayText() keeps the '_' of unfilled places, which text() would drop, so the parser sees
    // each digit in its position.
    if (!Format::parseDate(displayText(), &d, reason))
        return false;
    *value = d;
    return true;
}

// An empty date shows the mask only while it has the focus; elsewhere the editor looks empty
// instead of showing __/__/____.
void DbDateEdit::showValue(const QVariant& v)
{
    if (Format::isNoDate(v)) {
        setMasked(hasFocus());
        setText(QString());
        return;
    }
    setMasked(true);
    setText(v.toDate().toString(QStringLiteral("dd/MM/yyyy")));
}

void DbDateEdit::setDate(const QDate& d)
{
    store(d.isValid() ? QVariant(d) : QVariant(QMetaType(QMetaType::QDate)));
}

void DbDateEdit::setMasked(bool on)
{
    if (on == !inputMask().isEmpty())
        return;
    // Taking the mask off a blank date would leave its two slashes as ordinary text, so an empty
    // string is put back instead.
    const QString shown = on ? text() : (isBlank() ? QString() : text());
    setInputMask(on ? kDateMask : QString());
    setText(shown);
}

void DbDateEdit::focusInEvent(QFocusEvent* e)
{
    // The mask must be in place before the cursor or the selection is set, as both are positions
    // within it.
    setMasked(true);
    DbTypedEdit::focusInEvent(e);
    if (isBlank())
        setCursorPosition(0);
    else if (e->reason() != Qt::MouseFocusReason)
        selectAll(); // typing replaces the whole date, from its first digit
}

void DbDateEdit::focusOutEvent(QFocusEvent* e)
{
    DbTypedEdit::focusOutEvent(e);
    // A popup, such as the calendar, takes the focus only for a while, so the mask stays. A partly
    // typed date keeps it too.
    if (isBlank() && e->reason() != Qt::PopupFocusReason)
        setMasked(false);
}

void DbDateEdit::mousePressEvent(QMouseEvent* e)
{
    QLineEdit::mousePressEvent(e);
    if (isBlank())
        setCursorPosition(0); // an empty date is typed from its first digit
}

// Returns true in every case, so the separator key never reaches QLineEdit. Cursor positions 1 and
// 4 are just after the first digit of the day and of the month.
bool DbDateEdit::skipSeparator()
{
    // A single day or month digit followed by a separator means that digit with a zero
    // before it; any other separator is already in place and is passed over.
    const int pos = cursorPosition();
    const QString shown = displayText();
    if (hasSelectedText() || (pos != 1 && pos != 4) || !shown.at(pos - 1).isDigit() ||
        shown.at(pos) != u'_')
        return true;
    // With 5_/__/____ and the cursor at 1, places 0 and 1 are replaced by 05 and the cursor goes
    // to 3, the first month digit. For the month, 05/3_/____ at 4 becomes 05/03/____ with the
    // cursor at 6, on the year.
    setSelection(pos - 1, 2);
    insert(QStringLiteral("0") + shown.at(pos - 1));
    setCursorPosition(pos + 2);
    takeTyped(true);
    return true;
}

void DbDateEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F4 ||
        (e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier))) {
        showCalendar();
        return;
    }
    if (isDateSeparator(e->text()) && !isReadOnly() && skipSeparator())
        return;
    // Digits fill the date from the left: none is put after a place still empty.
    const int blank = displayText().indexOf(u'_');
    // With 12/__/____ and the cursor at 8, the first blank is 3, so the digit goes there. A
    // selection is left alone, because typing replaces it.
    if (e->text().size() == 1 && e->text().at(0).isDigit() && !hasSelectedText() && blank >= 0 &&
        blank < cursorPosition())
        setCursorPosition(blank);
    QLineEdit::keyPressEvent(e);
}

void DbDateEdit::showCalendar()
{
    if (isReadOnly() || !isEnabled())
        return;
    // Built at first use and kept for later openings.
    if (!m_calendar) {
        m_calendar = new QCalendarWidget(this);
        m_calendar->setObjectName(objectName() + QStringLiteral("_calendar"));
        m_calendar->setWindowFlags(Qt::Popup);
        m_calendar->setMinimumDate(QDate(1901, 1, 1));
        m_calendar->setGridVisible(true);
        // The focus returns before the date is stored, so the editor is masked again and m_before
        // is refreshed before store() replaces them.
        auto choose = [this](const QDate& d) {
            m_calendar->hide();
            setFocus(Qt::PopupFocusReason);
            setDate(d);
        };
        connect(m_calendar, &QCalendarWidget::activated, this, choose);
        connect(m_calendar, &QCalendarWidget::clicked, this, choose);
    }
    // A blank or unfinished date opens the calendar on today.
    const QDate shown = value();
    const QDate d = shown.isValid() ? shown : QDate::currentDate();
    m_calendar->setSelectedDate(d);
    m_calendar->setCurrentPage(d.year(), d.month());
    m_calendar->adjustSize();
    m_calendar->move(mapToGlobal(QPoint(0, height())));
    m_calendar->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

// ---------------------------------------------------------------------------------------

DbMemo::DbMemo(QWidget* parent)
    : QPlainTextEdit(parent), DbField([this](bool) {
          const QString t = m_link.value().toString();
          if (t != toPlainText()) {
              // Unlike textEdited, textChanged also fires for setPlainText(); without the flag, a
              // load would be written back to the field.
              m_loading = true;
              setPlainText(t);
              m_loading = false;
          }
      })
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_loading)
            return;
        // QPlainTextEdit has no maximum length, so the limit applies to what is written: with a
        // length of 10, the first 10 of 12 characters are stored.
        const int max = m_link.length();
        m_link.write(textValue(max > 0 ? toPlainText().left(max) : toPlainText()));
    });
}

// ---------------------------------------------------------------------------------------

DbLookupCombo::DbLookupCombo(QWidget* parent)
    : QComboBox(parent), DbField([this](bool) { showValue(); })
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    auto* c = new QCompleter(model(), this);
    c->setCaseSensitivity(Qt::CaseInsensitive);
    c->setCompletionMode(QCompleter::InlineCompletion);
    c->setFilterMode(Qt::MatchStartsWith);
    setCompleter(c);
    // Also fires when code calls setCurrentIndex(), which is how a choice made by chooseKey() or
    // commitTyped() reaches the field.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_loading && i >= 0)
            m_link.write(itemData(i));
    });
    // Typing only changes the case here; the key is looked up when editing finishes, in
    // commitTyped().
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_upper && t != t.toUpper()) {
            const int pos = lineEdit()->cursorPosition();
            lineEdit()->setText(t.toUpper());
            lineEdit()->setCursorPosition(pos);
        }
    });
    connect(lineEdit(), &QLineEdit::editingFinished, this, [this] { commitTyped(); });
}

void DbLookupCombo::setListSource(DataSet* list, const QString& keyField,
                                  const QString& displayField)
{
    // Both names must be set before followList(), which reloads the items at once.
    m_keyField = keyField;
    m_displayField = displayField;
    followList(this, m_list, list, [this] { reloadItems(); });
}

void DbLookupCombo::reloadItems()
{
    // Clearing and filling move the current index; without the flag, the first entry's key could
    // be written into the row.
    m_loading = true;
    clear();
    if (m_list) {
        const int k = m_list->fieldIndex(m_keyField);
        const int d = m_list->fieldIndex(m_displayField);
        for (int r = 0; r < m_list->rowCount(); ++r)
            addItem(m_list->value(r, d).toString(), m_list->value(r, k));
    }
    m_loading = false;
    // Selects the row's key again among the new entries.
    showValue();
}

// A key missing from the list shows as empty, but the field keeps it.
void DbLookupCombo::showValue()
{
    m_loading = true;
    const QVariant v = m_link.value();
    const int i = v.isNull() ? -1 : findData(v);
    setCurrentIndex(i);
    // When the index was already -1, setCurrentIndex() changes nothing, and leftover typed text
    // has to be removed here.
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
    // If the entry was already current, no index change is signalled, so the write is made here;
    // it also supplies the result.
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
    // A whole match, ignoring case, goes before a prefix match: typing "paris" takes "Paris" even
    // when "Paris Nord" comes first in the list.
    if (i < 0)
        i = findText(t, Qt::MatchStartsWith);
    if (i >= 0) {
        setCurrentIndex(i);
        // Needed when the index did not change and the handler therefore wrote nothing, although
        // the field holds something else.
        if (!same(itemData(i), m_link.value()))
            m_link.write(itemData(i));
    } else {
        showValue();
    }
}

// ---------------------------------------------------------------------------------------

DbSuggestCombo::DbSuggestCombo(QWidget* parent)
    : QComboBox(parent), DbField([this](bool) { showValue(); })
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The list only suggests: any text is accepted and written as it changes, whether typed or
    // picked. This signal also fires for program changes, hence m_loading.
    connect(this, &QComboBox::editTextChanged, this, [this](const QString& t) {
        if (m_loading)
            return;
        const QString upper = m_upper ? t.toUpper() : t;
        if (upper != t) {
            const int pos = lineEdit()->cursorPosition();
            lineEdit()->setText(upper);
            lineEdit()->setCursorPosition(pos);
            return; // the capitals come back through this handler
        }
        m_link.write(textValue(t));
    });
}

void DbSuggestCombo::setListSource(DataSet* list, const QString& field)
{
    m_listField = field;
    followList(this, m_list, list, [this] { reloadItems(); });
}

void DbSuggestCombo::reloadItems()
{
    m_loading = true;
    // The text on screen is kept across the refill, since it need not be one of the entries.
    const QString shown = currentText();
    clear();
    if (m_list) {
        const int f = m_list->fieldIndex(m_listField);
        for (int r = 0; r < m_list->rowCount(); ++r)
            addItem(m_list->value(r, f).toString());
    }
    setEditText(shown);
    m_loading = false;
}

void DbSuggestCombo::showValue()
{
    if (m_link.length() > 0)
        lineEdit()->setMaxLength(m_link.length());
    const QString t = m_link.value().toString();
    // Leaves the cursor in place when the text is already right.
    if (t == currentText())
        return;
    m_loading = true;
    setEditText(t);
    m_loading = false;
}

// ---------------------------------------------------------------------------------------

DbChoiceCombo::DbChoiceCombo(QWidget* parent)
    : QComboBox(parent), DbField([this](bool) {
          m_loading = true;
          // The field holds the entry's text, not its index. A value that is not among the choices
          // gives -1 and shows no selection.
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
    // The stored value is looked up again among the new choices, without being written.
    m_link.reload();
}

// ---------------------------------------------------------------------------------------

DbPictureBox::DbPictureBox(QWidget* parent)
    : QLabel(parent), DbField([this](bool) { showPicture(m_link.value().toByteArray()); })
{
    setScaledContents(true);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    // Clicked to load or paste, but Tab passes it by.
    setFocusPolicy(Qt::ClickFocus);
}

// m_bytes keeps the data even if it cannot be decoded, so such a picture shows as blank but can
// still be cleared.
void DbPictureBox::showPicture(const QByteArray& bytes)
{
    m_bytes = bytes;
    QPixmap pm;
    if (!bytes.isEmpty() && pm.loadFromData(bytes))
        setPixmap(pm);
    else
        setPixmap(QPixmap());
}

void DbPictureBox::take(const QByteArray& bytes)
{
    showPicture(bytes);
    m_link.write(bytes.isEmpty() ? QVariant() : QVariant(bytes));
    // Sends m_bytes, not the argument: if the set refuses the write, the link's reload has already
    // put the stored picture back.
    emit pictureChanged(m_bytes);
}

bool DbPictureBox::loadFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error =
                QStringLiteral("Impossible de lire le fichier %1 : %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    // Decoding is only a test: the file's own bytes are stored, in their original format. On
    // failure the current picture is untouched.
    if (QImage::fromData(bytes).isNull()) {
        if (error)
            *error = QStringLiteral("Le fichier %1 n'est pas une image reconnue.").arg(path);
        return false;
    }
    take(bytes);
    return true;
}

bool DbPictureBox::loadFromFile()
{
    const QString path = Dialogs::instance().openFileName(
        this, QStringLiteral("Logo"), QString(),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif);;Tous les fichiers (*)"));
    // Cancelling returns false without a message, unlike a file that cannot be loaded.
    if (path.isEmpty())
        return false;
    QString error;
    if (!loadFile(path, &error)) {
        Dialogs::instance().error(this, error);
        return false;
    }
    return true;
}

bool DbPictureBox::paste()
{
    const QImage img = QApplication::clipboard()->image();
    if (img.isNull())
        return false;
    // The clipboard gives a decoded image with no file bytes, so it is encoded as PNG for storage.
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    take(bytes);
    return true;
}

void DbPictureBox::clearPicture()
{
    // With nothing to clear, neither a write nor pictureChanged takes place.
    if (!m_bytes.isEmpty())
        take({});
}

void DbPictureBox::mouseDoubleClickEvent(QMouseEvent*)
{
    loadFromFile();
}

void DbPictureBox::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Charger..."), this, [this] { loadFromFile(); });
    menu.addAction(QStringLiteral("Coller"), this, [this] { paste(); })
        ->setEnabled(!QApplication::clipboard()->image().isNull());
    menu.addAction(QStringLiteral("Effacer"), this, [this] { clearPicture(); })
        ->setEnabled(!m_bytes.isEmpty());
    menu.exec(e->globalPos());
}

void DbPictureBox::keyPressEvent(QKeyEvent* e)
{
    // Paste and Delete work once a click has given the label the focus; other keys go to QLabel.
    if (e->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    if (e->key() == Qt::Key_Delete) {
        clearPicture();
        return;
    }
    QLabel::keyPressEvent(e);
}

} // namespace orva
