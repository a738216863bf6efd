/*
 * Opens the program's modal dialogs for real and checks what they show and return with the French
 * translation loaded. A modal call blocks until the dialog is answered, so each test first hands a
 * handler to whenModal, then makes the call; the handler reads the dialog, closes it with a key or
 * a click, and the checks run once the call has returned. What the handlers see travels back
 * through local variables captured by reference. The translation and the default title are set
 * once, before the first test, and the later tests rely on both.
 */
#include "Dialogs.h"
#include "Language.h"
#include "ModalScript.h"
#include "TestMain.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace orva;
using orva::test::whenModal;

namespace {

// Strips the "&" that marks a keyboard shortcut and sorts the texts, so the result does not depend
// on the order in which the platform lays out its buttons: "&Oui", "&Non" gives "Non", "Oui".
// Expected lists must therefore be written in sorted order.
QStringList buttonTexts(const QList<QAbstractButton*>& buttons)
{
    QStringList texts;
    for (QAbstractButton* b : buttons)
        texts << b->text().remove(u'&');
    texts.sort();
    return texts;
}

} // namespace

// The real dialogs of the program, in French, as a clerk sees them.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void init() { orva::test::failOnWarnings(); }

    // Runs once, ahead of all tests; if the translation fails to load, QtTest runs none of them.
    void initTestCase()
    {
        QString error;
        QVERIFY2(useFrench(*qApp, &error), qPrintable(error));
        Dialogs::setDefaultTitle(QStringLiteral("ORVA INVOICE"));
    }

    void questionsAnswerInFrench_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("click");
        QTest::addColumn<int>("answer");
        // The columns are declared as int and a row's values must match the declared types, so
        // button sets and answers are stored as int and turned back into flags at the call.
        const int yesNo = QMessageBox::Yes | QMessageBox::No;
        const int yesNoCancel = yesNo | QMessageBox::Cancel;
        QTest::newRow("Non") << yesNo << QStringList{"Non", "Oui"} << "Non" << int(QMessageBox::No);
        QTest::newRow("Oui") << yesNo << QStringList{"Non", "Oui"} << "Oui"
                             << int(QMessageBox::Yes);
        QTest::newRow("Annuler") << yesNoCancel << QStringList{"Annuler", "Non", "Oui"} << "Annuler"
                                 << int(QMessageBox::Cancel);
    }
    void questionsAnswerInFrench()
    {
        QFETCH(int, buttons);
        QFETCH(QStringList, texts);
        QFETCH(QString, click);
        QFETCH(int, answer);
        QStringList seen;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            seen = buttonTexts(box->buttons());
            for (QAbstractButton* b : box->buttons()) {
                // The shortcut mark has to go before comparing, or "&Oui" would not match "Oui"
                // and no button would be clicked.
                if (b->text().remove(u'&') == click)
                    QTest::mouseClick(b, Qt::LeftButton);
            }
        });
        const auto got = Dialogs::instance().question(nullptr, QStringLiteral("Enregistrer ?"), {},
                                                      QMessageBox::StandardButtons(buttons));
        QCOMPARE(seen, texts);
        QCOMPARE(int(got), answer);
    }

    void aShortMessageLeavesRoomForItsTitle_data()
    {
        QTest::addColumn<QString>("title");
        // An empty title stands for the default one set in initTestCase.
        QTest::newRow("program's name") << QString();
        QTest::newRow("long title") << QStringLiteral("Confirmation de la suppression du paiement");
    }
    void aShortMessageLeavesRoomForItsTitle()
    {
        QFETCH(QString, title);
        int width = 0;
        QString shownTitle;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            // The size and title are read before Escape, while the box is still open.
            width = box->width();
            shownTitle = box->windowTitle();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        Dialogs::instance().message(nullptr, QStringLiteral("Saisie le Nom"), title);
        QCOMPARE(shownTitle, title.isEmpty() ? QStringLiteral("ORVA INVOICE") : title);
        const QFontMetrics fm(QApplication::font("QMdiSubWindowTitleBar"));
        // The width must exceed the title's text by more than 100 pixels: a title 150 pixels wide
        // needs a box of at least 251.
        QVERIFY2(width > fm.horizontalAdvance(shownTitle) + 100,
                 qPrintable(QStringLiteral("%1 px for \"%2\"").arg(width).arg(shownTitle)));
    }

    void fileDialogsSpeakFrench()
    {
        QStringList seen;
        whenModal<QFileDialog>([&](QFileDialog* d) {
            // Without a button box the list stays empty, so the comparison at the end fails
            // instead of a null pointer being used.
            if (auto* box = d->findChild<QDialogButtonBox*>())
                seen = buttonTexts(box->buttons());
            QTest::keyClick(d, Qt::Key_Escape);
        });
        const QString chosen = Dialogs::instance().saveFileName(nullptr, QString(), QString(),
                                                                QStringLiteral("*.xlsx (*.xlsx)"));
        QVERIFY(chosen.isEmpty());
        QCOMPARE(seen, (QStringList{"Annuler", "Enregistrer"}));
    }

    void theCalendarNamesMonthsAndDaysInFrench()
    {
        QCalendarWidget calendar;
        calendar.setCurrentPage(2026, 3);
        calendar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&calendar));
        // The month button is reached by the object name Qt gives it inside the calendar, so the
        // pointer is checked before use.
        auto* month = calendar.findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(month);
        QCOMPARE(month->text().toLower(), QStringLiteral("mars"));
        // Weeks start on Monday, "lun." first.
        QCOMPARE(calendar.firstDayOfWeek(), Qt::Monday);
        // QLocale counts days from 1 for Monday to 7 for Sunday.
        QCOMPARE(calendar.locale().dayName(1, QLocale::ShortFormat), QStringLiteral("lun."));
    }

    // The password question: typed hidden, character by character; "OK" gives it, Escape
    // or "Annuler" gives nothing.
    void aPasswordIsTypedHidden_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("given");
        QTest::newRow("OK") << QStringLiteral("mot \"2\" @") << QStringLiteral("OK") << true;
        QTest::newRow("Enter") << QStringLiteral("x") << QStringLiteral("Enter") << true;
        // An empty password confirmed with OK still counts as given: the result holds an empty
        // string, unlike a cancelled dialog, which holds no value.
        QTest::newRow("empty, OK") << QString() << QStringLiteral("OK") << true;
        QTest::newRow("Annuler") << QStringLiteral("abc") << QStringLiteral("Annuler") << false;
        QTest::newRow("Escape") << QStringLiteral("abc") << QStringLiteral("Escape") << false;
    }
    void aPasswordIsTypedHidden()
    {
        QFETCH(QString, typed);
        QFETCH(QString, end);
        QFETCH(bool, given);
        QString label, title;
        bool hidden = false;
        QStringList buttons;
        whenModal<QDialog>([&](QDialog* box) {
            title = box->windowTitle();
            label = box->findChild<QLabel*>()->text();
            auto* edit = box->findChild<QLineEdit*>();
            hidden = edit->echoMode() == QLineEdit::Password;
            buttons = buttonTexts(box->findChild<QDialogButtonBox*>()->buttons());
            for (const QChar c : typed)
                QTest::keyClicks(edit, QString(c));
            // "Enter" and "Escape" are keys sent to the edit field, not button texts, so the
            // handler returns before the search for a button to click.
            if (end == QLatin1String("Enter") || end == QLatin1String("Escape")) {
                QTest::keyClick(edit,
                                end == QLatin1String("Enter") ? Qt::Key_Return : Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* b : box->findChild<QDialogButtonBox*>()->buttons()) {
                if (b->text().remove(u'&') == end)
                    QTest::mouseClick(b, Qt::LeftButton);
            }
        });
        const std::optional<QString> got =
            Dialogs::instance().password(nullptr, QStringLiteral("Mot de passe de l'archive :"),
                                         QStringLiteral("Mot de passe de l'archive"));
        QCOMPARE(title, QStringLiteral("Mot de passe de l'archive"));
        QCOMPARE(label, QStringLiteral("Mot de passe de l'archive :"));
        QVERIFY(hidden);
        QCOMPARE(buttons, (QStringList{QStringLiteral("Annuler"), QStringLiteral("OK")}));
        QCOMPARE(got.has_value(), given);
        // The value is read only where one is expected; the comparison just before has already
        // left the test if it is absent.
        if (given)
            QCOMPARE(*got, typed);
    }
};

ORVA_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
