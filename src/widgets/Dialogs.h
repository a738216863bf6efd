#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

namespace orva {

/// Every message box, question and file dialog of the program goes through here, so tests
/// can answer them from a script. Production uses the real Qt dialogs.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// Plain message with an OK button.
    virtual void message(QWidget* parent, const QString& text, const QString& title = {}) = 0;
    /// Error message with an OK button.
    virtual void error(QWidget* parent, const QString& text, const QString& title = {}) = 0;
    /// Question; returns the button pressed.
    virtual QMessageBox::StandardButton
    question(QWidget* parent, const QString& text, const QString& title = {},
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) = 0;
    /// Save-file dialog; empty when cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& dir,
                                 const QString& filter) = 0;
    /// Save-file dialog that lets the user pick an existing file without an overwrite
    /// question (exports that replace silently); empty when cancelled.
    virtual QString saveFileNameReplacing(QWidget* parent, const QString& title, const QString& dir,
                                          const QString& filter)
    {
        return saveFileName(parent, title, dir, filter);
    }
    /// Open-file dialog; empty when cancelled.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& dir,
                                 const QString& filter) = 0;
    /// Asks for a password, typed hidden; nothing when cancelled.
    virtual std::optional<QString> password(QWidget* parent, const QString& text,
                                            const QString& title = {}) = 0;

    /// Title of the boxes opened without one (the application's name until set).
    static void setDefaultTitle(const QString& title);
    static QString defaultTitle();

    /// The service in use.
    static Dialogs& instance();
    /// Replaces the service (tests install ScriptedDialogs); null restores the real one.
    static void install(std::unique_ptr<Dialogs> d);
};

/// Dialogs answered from a queue: records every text shown; answers questions and file
/// dialogs in order (No / empty when the queue is empty). Never blocks.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind; ///< "message", "error", "question", "save", "open", "password"
        QString text;
        QString title;
        /// The default button of a question.
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    void message(QWidget*, const QString& text, const QString& title = {}) override;
    void error(QWidget*, const QString& text, const QString& title = {}) override;
    QMessageBox::StandardButton question(QWidget*, const QString& text, const QString& title = {},
                                         QMessageBox::StandardButtons = {},
                                         QMessageBox::StandardButton = {}) override;
    QString saveFileName(QWidget*, const QString& title, const QString&, const QString&) override;
    QString openFileName(QWidget*, const QString& title, const QString&, const QString&) override;
    std::optional<QString> password(QWidget*, const QString& text,
                                    const QString& title = {}) override;

    QList<Shown> shown;
    /// Answers of the password questions, in order; none left cancels.
    QList<std::optional<QString>> passwordAnswers;
    QList<QMessageBox::StandardButton> answers;
    QStringList fileAnswers;
    /// Starting folder or suggested file name of each file dialog, in order.
    QStringList fileDirs;

    /// Texts shown so far, in order.
    QStringList texts() const;
};

} // namespace orva
