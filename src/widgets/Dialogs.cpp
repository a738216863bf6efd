#include "Dialogs.h"

#include <QApplication>
#include <QFileDialog>

namespace orva {

namespace {

class QtDialogs : public Dialogs {
public:
    void message(QWidget* parent, const QString& text, const QString& title) override
    {
        QMessageBox::information(parent, title.isEmpty() ? qApp->applicationDisplayName() : title,
                                 text);
    }
    void error(QWidget* parent, const QString& text, const QString& title) override
    {
        QMessageBox::critical(parent, title.isEmpty() ? qApp->applicationDisplayName() : title,
                              text);
    }
    QMessageBox::StandardButton question(QWidget* parent, const QString& text,
                                         const QString& title,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton def) override
    {
        return QMessageBox::question(parent,
                                     title.isEmpty() ? qApp->applicationDisplayName() : title,
                                     text, buttons, def);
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
};

std::unique_ptr<Dialogs>& current()
{
    static std::unique_ptr<Dialogs> d = std::make_unique<QtDialogs>();
    return d;
}

} // namespace

Dialogs& Dialogs::instance()
{
    return *current();
}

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
    return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
}

QString ScriptedDialogs::saveFileName(QWidget*, const QString& title, const QString& dir,
                                      const QString&)
{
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

QStringList ScriptedDialogs::texts() const
{
    QStringList t;
    for (const Shown& s : shown)
        t << s.text;
    return t;
}

} // namespace orva
