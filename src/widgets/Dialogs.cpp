/*
 * Shows message boxes, file dialogs and a password prompt through one replaceable service, and
 * supplies a scripted version that records requests and answers them from queues. Callers get the
 * service from instance(), which reads the single holder in current(); install() swaps what it
 * holds. The Qt version sends its message boxes through showBox, which fills in the default title
 * when none is given. The scripted one keeps titles as passed and opens no window.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QSpacerItem>

namespace orva {

namespace {

// A message box as wide as its title needs: Qt sizes it to its text only, so a short
// text under a longer title would leave the title cut in the frame.
QMessageBox::StandardButton showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                    const QString& title, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton def)
{
    QMessageBox box(icon, title.isEmpty() ? Dialogs::defaultTitle() : title, text, buttons, parent);
    // NoButton matches no button of the box, so message and error leave the default to
    // QMessageBox.
    box.setDefaultButton(def);
    box.setObjectName(QStringLiteral("DialogsBox"));
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        // Room for the frame's own buttons beside the title.
        const int needed = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 140;
        // The empty row goes below the last one and spans the columns, so it widens the box
        // without moving its contents: a title 200 pixels wide asks for 340. The layout takes
        // ownership of the spacer.
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return QMessageBox::StandardButton(box.exec());
}

class QtDialogs : public Dialogs {
public:
    void message(QWidget* parent, const QString& text, const QString& title) override
    {
        showBox(parent, QMessageBox::Information, text, title, QMessageBox::Ok,
                QMessageBox::NoButton);
    }
    void error(QWidget* parent, const QString& text, const QString& title) override
    {
        showBox(parent, QMessageBox::Critical, text, title, QMessageBox::Ok, QMessageBox::NoButton);
    }
    QMessageBox::StandardButton question(QWidget* parent, const QString& text, const QString& title,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton def) override
    {
        return showBox(parent, QMessageBox::Question, text, title, buttons, def);
    }
    QString saveFileName(QWidget* parent, const QString& title, const QString& dir,
                         const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, title, dir, filter);
    }
    QString saveFileNameReplacing(QWidget* parent, const QString& title, const QString& dir,
                                  const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, title, dir, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }
    QString openFileName(QWidget* parent, const QString& title, const QString& dir,
                         const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, title, dir, filter);
    }
    std::optional<QString> password(QWidget* parent, const QString& text,
                                    const QString& title) override
    {
        QInputDialog box(parent);
        box.setObjectName(QStringLiteral("DialogsPassword"));
        box.setWindowTitle(title.isEmpty() ? Dialogs::defaultTitle() : title);
        box.setLabelText(text);
        box.setTextEchoMode(QLineEdit::Password);
        // Cancelling gives nullopt while OK on an empty field gives an empty string, so callers
        // can tell the two apart.
        if (box.exec() != QDialog::Accepted)
            return std::nullopt;
        return box.textValue();
    }
};

// Built on first use, so dialogs work without a call to install(). It is returned by reference so
// that install() can replace the content, which must never be null because instance() dereferences
// it unchecked.
std::unique_ptr<Dialogs>& current()
{
    static std::unique_ptr<Dialogs> d = std::make_unique<QtDialogs>();
    return d;
}

QString& defaultTitleText()
{
    static QString t;
    return t;
}

} // namespace

void Dialogs::setDefaultTitle(const QString& title)
{
    defaultTitleText() = title;
}

// The application's name is looked up at each call, so a later change of it shows; setting an
// empty title brings this fallback back.
QString Dialogs::defaultTitle()
{
    return defaultTitleText().isEmpty() ? QApplication::applicationDisplayName()
                                        : defaultTitleText();
}

Dialogs& Dialogs::instance()
{
    return *current();
}

// The previous service is destroyed here, so a reference kept from instance() must not be used
// afterwards.
void Dialogs::install(std::unique_ptr<Dialogs> d)
{
    current() = d ? std::move(d) : std::make_unique<QtDialogs>();
}

void ScriptedDialogs::message(QWidget*, const QString& text, const QString& title)
{
    shown.append({QStringLiteral("message"), text, title});
}

void ScriptedDialogs::error(QWidget*, const QString& text, const QString& title)
{
    shown.append({QStringLiteral("error"), text, title});
}

QMessageBox::StandardButton ScriptedDialogs::question(QWidget*, const QString& text,
                                                      const QString& title,
                                                      QMessageBox::StandardButtons,
                                                      QMessageBox::StandardButton defaultButton)
{
    shown.append({QStringLiteral("question"), text, title, defaultButton});
    // An empty queue gives No even when the caller did not offer that button; the default button
    // is only recorded.
    return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
}

QString ScriptedDialogs::saveFileName(QWidget*, const QString& title, const QString& dir,
                                      const QString&)
{
    // Save and open requests draw on the same fileAnswers queue, so answers must be queued in the
    // order the dialogs come up. saveFileNameReplacing is not overridden and ends up here too.
    fileDirs << dir;
    shown.append({QStringLiteral("save"), QString(), title});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString ScriptedDialogs::openFileName(QWidget*, const QString& title, const QString& dir,
                                      const QString&)
{
    fileDirs << dir;
    shown.append({QStringLiteral("open"), QString(), title});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

std::optional<QString> ScriptedDialogs::password(QWidget*, const QString& text,
                                                 const QString& title)
{
    shown.append({QStringLiteral("password"), text, title});
    // A queued nullopt scripts a cancel ahead of later answers.
    return passwordAnswers.isEmpty() ? std::nullopt : passwordAnswers.takeFirst();
}

QStringList ScriptedDialogs::texts() const
{
    QStringList t;
    // File dialogs are recorded with an empty text, so a message "A" followed by a save gives "A"
    // and "".
    for (const Shown& s : shown)
        t << s.text;
    return t;
}

} // namespace orva
