/*
 * Connects a picture box and line editors to the current row of a DataSet, in both directions.
 * User input arrives as a signal, goes through store(), which puts the row in edit mode, and ends
 * in the set; signals of the set lead to reload(), which writes the row's values back into the
 * editors. Two flags keep these paths apart: m_loading stops store() while editors are being
 * filled, and m_storing stops reload() while an edit is being started. The binding does not own
 * the set, which must outlive it.
 */
#include "RowBinding.h"

#include "DataSet.h"
#include "Dialogs.h"
#include "Format.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>

namespace orva::admin {

using data::DataSet;

PictureBox::PictureBox(QWidget* parent) : QLabel(parent)
{
    setScaledContents(true);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    // Clicked to load or paste, but Tab passes it by.
    setFocusPolicy(Qt::ClickFocus);
}

// The bytes are kept even when they do not decode: the label goes blank, but picture() still
// returns what the row holds.
void PictureBox::setPicture(const QByteArray& bytes)
{
    m_bytes = bytes;
    QPixmap pm;
    if (!bytes.isEmpty() && pm.loadFromData(bytes))
        setPixmap(pm);
    else
        setPixmap(QPixmap());
}

bool PictureBox::loadFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Impossible de lire le fichier %1 : %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    // Decoding here is just a test. The file's own bytes are kept, so a JPEG stays a JPEG and is
    // not encoded again.
    if (QImage::fromData(bytes).isNull()) {
        if (error)
            *error = QStringLiteral("Le fichier %1 n'est pas une image reconnue.").arg(path);
        return false;
    }
    setPicture(bytes);
    // Sent after setPicture(), so a listener that asks for picture() already gets the new bytes.
    emit pictureChanged(m_bytes);
    return true;
}

bool PictureBox::loadFromFile()
{
    const QString path = Dialogs::instance().openFileName(
        this, QStringLiteral("Logo"), QString(),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif);;Tous les fichiers (*)"));
    if (path.isEmpty())
        return false;
    QString error;
    if (!loadFile(path, &error)) {
        Dialogs::instance().error(this, error);
        return false;
    }
    return true;
}

bool PictureBox::paste()
{
    const QImage img = QApplication::clipboard()->image();
    if (img.isNull())
        return false;
    // A clipboard image has no file bytes of its own, so it is encoded into this array through the
    // buffer.
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    setPicture(bytes);
    emit pictureChanged(m_bytes);
    return true;
}

void PictureBox::clearPicture()
{
    // With nothing to clear no signal goes out, so pressing Delete on an empty box does not put
    // the row in edit mode.
    if (m_bytes.isEmpty())
        return;
    setPicture({});
    emit pictureChanged(m_bytes);
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent*)
{
    loadFromFile();
}

void PictureBox::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Charger..."), this, [this] { loadFromFile(); });
    // Whether pasting and clearing are offered is settled as the menu is built, from the clipboard
    // and the picture at that moment.
    menu.addAction(QStringLiteral("Coller"), this, [this] { paste(); })
        ->setEnabled(!QApplication::clipboard()->image().isNull());
    menu.addAction(QStringLiteral("Effacer"), this, [this] { clearPicture(); })
        ->setEnabled(!m_bytes.isEmpty());
    menu.exec(e->globalPos());
}

void PictureBox::keyPressEvent(QKeyEvent* e)
{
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

RowBinding::RowBinding(DataSet* ds, QObject* parent) : QObject(parent), m_ds(ds)
{
    // Values change under the editors when the row moves, is reloaded or an edit ends;
    // changes made while typing (rowChanged) are the editors' own and are not echoed back.
    connect(ds, &DataSet::afterOpen, this, &RowBinding::reload);
    connect(ds, &DataSet::afterScroll, this, &RowBinding::reload);
    connect(ds, &DataSet::afterCancel, this, &RowBinding::reload);
    connect(ds, &DataSet::afterPost, this, &RowBinding::reload);
    connect(ds, &DataSet::resetDone, this, &RowBinding::reload);
}

void RowBinding::bindText(QLineEdit* edit, const QString& field)
{
    m_links.append({edit, field, Kind::Text});
    // textEdited comes from typing and not from setText(), so filling the editor in reload() does
    // not come back here as a change.
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
        store(field, text.isEmpty() ? QVariant() : QVariant(text));
    });
    // Fills the new editor at once; otherwise it would stay blank until the set's next signal.
    reload();
}

// Each keystroke that parses goes into the row; one that does not leaves the last good value
// there. If "12" parses and "12x" does not, the row keeps 12, and leaving the editor shows 12 in
// the amount format again.
void RowBinding::bindAmount(QLineEdit* edit, const QString& field)
{
    m_links.append({edit, field, Kind::Amount});
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& text) {
        double v = 0;
        if (text.trimmed().isEmpty())
            store(field, QVariant());
        else if (Format::parseAmount(text, &v))
            store(field, v);
    });
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, field] {
        // Show the stored amount in its format; an entry that is not a number reverts.
        const QVariant v = m_ds->value(field);
        const QString shown = v.isNull() ? QString() : Format::amount(v.toDouble());
        if (edit->text() != shown)
            edit->setText(shown);
    });
    reload();
}

void RowBinding::bindPicture(PictureBox* box, const QString& field)
{
    m_links.append({box, field, Kind::Picture});
    connect(box, &PictureBox::pictureChanged, this, [this, field](const QByteArray& bytes) {
        store(field, bytes.isEmpty() ? QVariant() : QVariant(bytes));
    });
    reload();
}

// Tells whether the row can take a value. An edit already under way is kept as it is, which lets
// several editors fill the same row before it is posted. An empty set gets a new row if
// setAppendWhenEmpty() allowed it; otherwise the answer is false and store() drops the input.
bool RowBinding::startEdit()
{
    if (m_ds->isEditing())
        return true;
    if (!m_ds->isOpen())
        return false;
    if (m_ds->isEmpty())
        return m_appendWhenEmpty && m_ds->append();
    return m_ds->edit();
}

void RowBinding::store(const QString& field, const QVariant& value)
{
    if (m_loading)
        return;
    // Starting a new row moves to it; the editors must not be reset under the typing.
    m_storing = true;
    const bool editing = startEdit();
    // Cleared before the fallback below, because reload() returns at once while this flag is set.
    m_storing = false;
    if (!editing) {
        reload(); // nothing to edit: the editor goes back to what is stored
        return;
    }
    m_ds->setValue(field, value);
}

bool RowBinding::checkRequired(QString* error) const
{
    // Outside edit mode no row is waiting to be stored, so there is nothing to check.
    if (!m_ds->isEditing())
        return true;
    for (const data::FieldInfo& f : m_ds->fields()) {
        if (!f.required || f.calculated)
            continue;
        const QVariant v = m_ds->value(f.name);
        // Text made of blanks counts as empty: "   " is refused, while a number 0 passes because
        // it is neither null nor text.
        if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())) {
            if (error)
                *error = QStringLiteral("Le champ %1 doit avoir une valeur.").arg(f.name);
            return false;
        }
    }
    return true;
}

void RowBinding::reload()
{
    if (m_storing)
        return;
    m_loading = true;
    for (const Link& l : std::as_const(m_links)) {
        // The link holds a QPointer, which turns null when its editor is destroyed, so a binding
        // may outlive its editors.
        if (!l.widget)
            continue;
        const QVariant v = m_ds->value(l.field);
        switch (l.kind) {
        case Kind::Text: {
            // The cast relies on kind, which the bind function set together with the widget; a new
            // kind needs its own case here.
            auto* e = static_cast<QLineEdit*>(l.widget.data());
            const int i = m_ds->fieldIndex(l.field);
            // The limit follows the column's length and is set before the text. An unknown field
            // or a length of 0 leaves the editor's limit alone.
            if (i >= 0 && m_ds->fields().at(i).length > 0)
                e->setMaxLength(m_ds->fields().at(i).length);
            // setText() moves the cursor to the end even for equal text, so an unchanged value is
            // left alone.
            if (e->text() != v.toString())
                e->setText(v.toString());
            break;
        }
        case Kind::Amount: {
            auto* e = static_cast<QLineEdit*>(l.widget.data());
            const QString shown = v.isNull() ? QString() : Format::amount(v.toDouble());
            if (e->text() != shown)
                e->setText(shown);
            break;
        }
        case Kind::Picture:
            static_cast<PictureBox*>(l.widget.data())->setPicture(v.toByteArray());
            break;
        }
    }
    m_loading = false;
}

} // namespace orva::admin
