/*
 * Drives the identity window with simulated keys and clicks, then compares three places: the
 * editors, the shared IDENTITE data set in data1, and the table as read through the separate
 * connection "other". Before each test the table is reset to one known row and the fixture is
 * started; it is stopped afterwards. An edit begins with the first change, lives in the shared
 * data set, and reaches the table only through the save button. Tests that need an empty table
 * delete the row after the start and wait for the data set to notice.
 */
#include "Connection.h"
#include "DataSet.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "EventAlerter.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Data1.h"
#include "U_IDENTITE.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orva;
using orva::test::TestServer;

namespace {

const QString kArabic = QStringLiteral("مؤسسة النور للتجارة");

} // namespace

class TestIdentite : public QObject, public test::WindowFixture {
    Q_OBJECT

    QVariant stored(const QString& column)
    {
        // The column name goes straight into the SQL text, because a column can't be bound as a
        // parameter. Pass only fixed names from the tests.
        return other->scalar(QStringLiteral("select %1 from IDENTITE").arg(column)).value();
    }
    int storedRows()
    {
        return other->scalar(QStringLiteral("select count(*) from IDENTITE"))->toInt();
    }

    // Gives null when the window isn't exposed in time, so callers check the result before they
    // touch an editor. The caller owns the window, which is why its state can still be read after
    // it has closed.
    std::unique_ptr<TF_IDENTITE> openWindow()
    {
        auto w = std::make_unique<TF_IDENTITE>(*data1, nullptr);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

    // Keys are typed at the cursor and replace only selected text: "Import" plus "s" gives
    // "Imports". Call selectAll() first to replace a value.
    static void typeInto(QLineEdit* e, const QString& text)
    {
        e->setFocus();
        QTest::keyClicks(e, text);
    }

    // Text outside Latin-1 arrives as an input method's commit, as from an Arabic keyboard.
    static void typeThroughInputMethod(QLineEdit* e, const QString& text)
    {
        e->setFocus();
        QInputMethodEvent ev;
        ev.setCommitString(text);
        // sendEvent delivers the event before it returns, so callers can check the text at once.
        QApplication::sendEvent(e, &ev);
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        QVERIFY2(prepare(QStringLiteral("identite"), &error), qPrintable(error));
    }

    void init()
    {
        orva::test::failOnWarnings();
        // The row is written before start(), so the window's data begins with it. Columns left out
        // of the insert, such as FAX, TEL2 and MOBILE1, are null, and later tests rely on that to
        // see whether an entry was stored.
        QVERIFY(other->exec(QStringLiteral("delete from IDENTITE")));
        QVERIFY(other->exec(QStringLiteral(
            "insert into IDENTITE (ENTREPRISE, ACTIVITE, ADRESSE, TEL1, CAPITAL) values "
            "('SARL Atlas', 'Import', 'Rue 1, Oran', '041 00 00 00', 100000)")));
        QString error;
        QVERIFY2(start(&error), qPrintable(error));
    }

    void cleanup() { stop(); }

    void showsTheStoredRow()
    {
        auto w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->edit("ENTREPRISE")->text(), QStringLiteral("SARL Atlas"));
        QCOMPARE(w->edit("ADRESSE")->text(), QStringLiteral("Rue 1, Oran"));
        QCOMPARE(w->edit("TEL1")->text(), QStringLiteral("041 00 00 00"));
        // The stored 100000 is shown with a space between thousands and two decimals.
        QCOMPARE(w->edit("CAPITAL")->text(), QStringLiteral("100 000.00"));
        QVERIFY(w->edit("FAX")->text().isEmpty());
        // Every column of the window has its named editor; RIB and MOIS_PEREM are not here.
        for (const char* c : {"ENTREPRISE", "ENTREPRISE_AR", "ACTIVITE", "ADRESSE", "TEL1", "TEL2",
                              "MOBILE1", "MOBILE2", "FAX", "EMAIL", "SITE_WEB", "N_RC", "NIF",
                              "NIS", "ARTICLE_A_IMPOSITION", "COMPTE", "N_COMPTE", "CAPITAL"})
            QVERIFY2(w->findChild<QLineEdit*>(QLatin1String(c)), c);
        QVERIFY(!w->findChild<QWidget*>(QStringLiteral("RIB")));
        QVERIFY(w->findChild<DbPictureBox*>(QStringLiteral("LOGO")));
        QCOMPARE(w->logo()->size(), QSize(180, 180));
        // Tab skips the logo, so keyboard entry runs through the text fields without stopping on
        // the picture.
        QVERIFY(!(w->logo()->focusPolicy() & Qt::TabFocus));
    }

    void okFollowsTheEditState()
    {
        auto w = openWindow();
        QVERIFY(w);
        // Opening the window must not start an edit: the button is enabled only once a key has
        // moved the data set from Browse to Edit.
        QVERIFY(!w->saveButton()->isEnabled());
        typeInto(w->edit("ACTIVITE"), QStringLiteral("s"));
        QVERIFY(w->saveButton()->isEnabled());
        QCOMPARE(data1->IDENTITE->state(), data::DataSet::State::Edit);
        // The typed character is in the data set at once, before the editor loses focus. That is
        // why leaving the window has to undo the change and not just close.
        QCOMPARE(data1->IDENTITE->value(QStringLiteral("ACTIVITE")).toString(),
                 QStringLiteral("Imports"));
        QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->result(), int(QDialog::Rejected));
        QVERIFY(!w->saveButton()->isEnabled());
        QCOMPARE(data1->IDENTITE->state(), data::DataSet::State::Browse);
        // The closed window also takes the old value back, so editor, data set and table agree
        // again.
        QCOMPARE(w->edit("ACTIVITE")->text(), QStringLiteral("Import"));
        QCOMPARE(stored("ACTIVITE").toString(), QStringLiteral("Import"));
    }

    void okStoresEveryKindOfEntry()
    {
        auto w = openWindow();
        QVERIFY(w);
        w->edit("ENTREPRISE")->selectAll();
        typeInto(w->edit("ENTREPRISE"), QStringLiteral("SARL Atlas Nord"));
        typeInto(w->edit("EMAIL"), QStringLiteral("contact@atlas.dz"));
        w->edit("CAPITAL")->selectAll();
        // Spaces typed between the thousands are accepted as input. The trailing .5 becomes .50
        // when Tab leaves the field, and the number stored is 1234567.5.
        typeInto(w->edit("CAPITAL"), QStringLiteral("1 234 567.5"));
        QTest::keyClick(w->edit("CAPITAL"), Qt::Key_Tab);
        QCOMPARE(w->edit("CAPITAL")->text(), QStringLiteral("1 234 567.50"));
        w->edit("ADRESSE")->selectAll();
        QTest::keyClick(w->edit("ADRESSE"), Qt::Key_Delete); // emptied: stored as null
        QTest::mouseClick(w->saveButton(), Qt::LeftButton);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->result(), int(QDialog::Accepted));
        // Still one row: saving changed the existing identity and did not insert a second one.
        QCOMPARE(storedRows(), 1);
        QCOMPARE(stored("ENTREPRISE").toString(), QStringLiteral("SARL Atlas Nord"));
        QCOMPARE(stored("EMAIL").toString(), QStringLiteral("contact@atlas.dz"));
        QCOMPARE(stored("CAPITAL").toDouble(), 1234567.5);
        QVERIFY(stored("ADRESSE").isNull());
        // TEL1 was not edited and must come through the save unchanged.
        QCOMPARE(stored("TEL1").toString(), QStringLiteral("041 00 00 00"));
        QCOMPARE(data1->IDENTITE->state(), data::DataSet::State::Browse);
    }

    void everyOtherWayOutDiscards_data()
    {
        QTest::addColumn<int>("way");
        // The number selects the branch in the test: 0 clicks the cancel button, 1 presses Escape,
        // and 2 takes the last branch, which closes the window.
        QTest::newRow("Annuler") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("title bar") << 2;
    }
    void everyOtherWayOutDiscards()
    {
        QFETCH(int, way);
        auto w = openWindow();
        QVERIFY(w);
        w->edit("ENTREPRISE")->selectAll();
        // One field held a value and the other was null. The checks below need both kinds, since a
        // discard has to bring back the old text and also the null, not an empty string.
        typeInto(w->edit("ENTREPRISE"), QStringLiteral("Autre nom"));
        typeInto(w->edit("FAX"), QStringLiteral("041 11"));
        QVERIFY(w->saveButton()->isEnabled());
        if (way == 0)
            QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(w->edit("FAX"), Qt::Key_Escape);
        else
            QVERIFY(w->close());
        QVERIFY(!w->isVisible());
        QCOMPARE(data1->IDENTITE->state(), data::DataSet::State::Browse);
        // The shared row (what reports print) and the database keep the stored identity.
        QCOMPARE(data1->IDENTITE->value(QStringLiteral("ENTREPRISE")).toString(),
                 QStringLiteral("SARL Atlas"));
        QVERIFY(data1->IDENTITE->value(QStringLiteral("FAX")).isNull());
        QCOMPARE(stored("ENTREPRISE").toString(), QStringLiteral("SARL Atlas"));
        QVERIFY(stored("FAX").isNull());
        // Opening again shows the stored values with OK disabled.
        auto again = openWindow();
        QVERIFY(again);
        QCOMPARE(again->edit("ENTREPRISE")->text(), QStringLiteral("SARL Atlas"));
        QVERIFY(!again->saveButton()->isEnabled());
    }

    void enterMovesOnAndNeverConfirms()
    {
        auto w = openWindow();
        QVERIFY(w);
        typeInto(w->edit("ENTREPRISE"), QStringLiteral("x"));
        // The typed "x" has already made saving possible, so a Return that triggered the save
        // button would close the window and change the table. Instead the focus moves on and the
        // stored name stays.
        QTest::keyClick(w->edit("ENTREPRISE"), Qt::Key_Return);
        QVERIFY(w->isVisible());
        QVERIFY(!w->edit("ENTREPRISE")->hasFocus());
        QCOMPARE(stored("ENTREPRISE").toString(), QStringLiteral("SARL Atlas"));
    }

    void emptyTableStartsTheRowOnTheFirstValue()
    {
        QVERIFY(other->exec(QStringLiteral("delete from IDENTITE")));
        // The row is deleted behind the data set's back, so the test waits up to five seconds for
        // it to become empty. Opening the window earlier would show the old row and begin an Edit
        // instead of an Insert.
        QTRY_VERIFY_WITH_TIMEOUT(data1->IDENTITE->isEmpty(), 5000);
        auto w = openWindow();
        QVERIFY(w);
        QVERIFY(!w->saveButton()->isEnabled());
        QVERIFY(w->edit("ENTREPRISE")->text().isEmpty());
        typeInto(w->edit("ENTREPRISE"), QStringLiteral("E"));
        // The insert begins with the first character, not when the window opens; otherwise just
        // looking at an empty identity would leave a row pending.
        QCOMPARE(data1->IDENTITE->state(), data::DataSet::State::Insert);
        QVERIFY(w->saveButton()->isEnabled());
        // The rest of the word follows the "E" typed above, giving "EURL Sahel". Starting the new
        // row must neither drop that first character nor move the cursor in front of it.
        typeInto(w->edit("ENTREPRISE"), QStringLiteral("URL Sahel"));
        typeInto(w->edit("NIF"), QStringLiteral("0001"));
        QTest::mouseClick(w->saveButton(), Qt::LeftButton);
        QVERIFY(!w->isVisible());
        QCOMPARE(storedRows(), 1);
        QCOMPARE(stored("ENTREPRISE").toString(), QStringLiteral("EURL Sahel"));
        QCOMPARE(stored("NIF").toString(), QStringLiteral("0001"));
        // The data set also holds one row, so the insert was not shown twice after the save.
        QCOMPARE(data1->IDENTITE->rowCount(), 1);
    }

    void emptyTableLeftAloneAddsNothing()
    {
        QVERIFY(other->exec(QStringLiteral("delete from IDENTITE")));
        QTRY_VERIFY_WITH_TIMEOUT(data1->IDENTITE->isEmpty(), 5000);
        auto w = openWindow();
        QVERIFY(w);
        typeInto(w->edit("ACTIVITE"), QStringLiteral("Negoce"));
        QTest::keyClick(w->edit("ACTIVITE"), Qt::Key_Escape);
        // Escape drops the row begun by typing, in the data set as well as in the table.
        QVERIFY(data1->IDENTITE->isEmpty());
        QCOMPARE(storedRows(), 0);
    }

    void refusedStoreKeepsTheWindowAndTheEntries()
    {
        auto w = openWindow();
        QVERIFY(w);
        typeInto(w->edit("TEL2"), QStringLiteral("041 22"));
        w->edit("ENTREPRISE")->selectAll();
        // An emptied name is what makes the store fail. TEL2 is filled in beforehand to show that
        // a valid entry survives the refusal and is not stored on its own.
        QTest::keyClick(w->edit("ENTREPRISE"), Qt::Key_Backspace);
        QTest::mouseClick(w->saveButton(), Qt::LeftButton);
        QVERIFY(w->isVisible());
        QCOMPARE(dialogs->shown.size(), 1);
        QCOMPARE(dialogs->shown.first().kind, QStringLiteral("error"));
        // The message has to name the column, so the user can tell which field to correct.
        QVERIFY2(dialogs->shown.first().text.contains(QLatin1String("ENTREPRISE")),
                 qPrintable(dialogs->shown.first().text));
        QCOMPARE(w->edit("TEL2")->text(), QStringLiteral("041 22"));
        QVERIFY(w->saveButton()->isEnabled());
        QCOMPARE(stored("ENTREPRISE").toString(), QStringLiteral("SARL Atlas"));
        QVERIFY(stored("TEL2").isNull());
        // Corrected, it stores.
        typeInto(w->edit("ENTREPRISE"), QStringLiteral("SARL Atlas"));
        // TEL2 is not typed again: it is still pending from the first attempt and is stored
        // together with the corrected name.
        QTest::mouseClick(w->saveButton(), Qt::LeftButton);
        QVERIFY(!w->isVisible());
        QCOMPARE(stored("TEL2").toString(), QStringLiteral("041 22"));
    }

    void arabicNameRoundTrip()
    {
        auto w = openWindow();
        QVERIFY(w);
        typeThroughInputMethod(w->edit("ENTREPRISE_AR"), kArabic);
        QVERIFY(w->saveButton()->isEnabled());
        QCOMPARE(w->edit("ENTREPRISE_AR")->text(), kArabic);
        QTest::mouseClick(w->saveButton(), Qt::LeftButton);
        QCOMPARE(stored("ENTREPRISE_AR").toString(), kArabic);
        // Another session reads it back unchanged.
        data1 = std::make_unique<TData1>();
        QString error;
        // The new TData1 connects and loads afresh, so the name shown next comes from the database
        // and not from values kept since the typing.
        QVERIFY2(data1->connectTo(TestServer::instance().server(), path, &error),
                 qPrintable(error));
        auto again = openWindow();
        QVERIFY(again);
        QCOMPARE(again->edit("ENTREPRISE_AR")->text(), kArabic);
        QVERIFY(!again->saveButton()->isEnabled());
    }

    void logoStoredAndShownAgain_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("PNG") << "PNG";
        QTest::newRow("JPEG") << "JPEG";
    }
    void logoStoredAndShownAgain()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        QImage img(64, 40, QImage::Format_RGB32);
        img.fill(QColor(20, 90, 200));
        // The extension follows the format in lower case, giving logo.png or logo.jpeg.
        const QString file = dir.filePath(QStringLiteral("logo.") + format.toLower());
        QVERIFY(img.save(file, qPrintable(format)));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The raw file content is kept for comparison, since the picture must be stored byte for
        // byte. Encoding it again could change a JPEG even if it looked the same.
        const QByteArray bytes = f.readAll();

        auto w = openWindow();
        QVERIFY(w);
        // The answer is queued before the double click, because the click opens the file dialog
        // and takes its answer from this list.
        dialogs->fileAnswers << file;
        QTest::mouseDClick(w->logo(), Qt::LeftButton);
        QVERIFY(w->saveButton()->isEnabled());
        QVERIFY(!w->logo()->pixmap().isNull());
        QTest::mouseClick(w->saveButton(), Qt::LeftButton);
        QVERIFY(!w->isVisible());
        QCOMPARE(stored("LOGO").toByteArray(), bytes);

        data1 = std::make_unique<TData1>();
        QString error;
        QVERIFY2(data1->connectTo(TestServer::instance().server(), path, &error),
                 qPrintable(error));
        auto again = openWindow();
        QVERIFY(again);
        QCOMPARE(again->logo()->picture(), bytes);
        const QPixmap shown = again->logo()->pixmap();
        // The pixmap keeps the picture's own 64 x 40 size; only the drawing is stretched.
        QCOMPARE(shown.size(), QSize(64, 40));
        QVERIFY(again->logo()->hasScaledContents()); // stretched to the 180 x 180 box
        const QColor c = shown.toImage().pixelColor(10, 10);
        // JPEG is lossy, so the colour may drift a little: blue from 193 to 207 and red from 13 to
        // 27 pass.
        QVERIFY(qAbs(c.blue() - 200) < 8 && qAbs(c.red() - 20) < 8);
    }

    void notAPictureIsRefused()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("notes.png"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The extension says PNG but the content is plain text, so the choice has to be refused by
        // content.
        f.write("this is text, not a picture");
        f.close();
        auto w = openWindow();
        QVERIFY(w);
        dialogs->fileAnswers << file;
        QTest::mouseDClick(w->logo(), Qt::LeftButton);
        QCOMPARE(dialogs->shown.size(), 2); // the open dialog, then the error
        QCOMPARE(dialogs->shown.last().kind, QStringLiteral("error"));
        // A refused file must not begin an edit, or the window would offer to save a change that
        // was never made.
        QVERIFY(!w->saveButton()->isEnabled());
        QCOMPARE(data1->IDENTITE->state(), data::DataSet::State::Browse);
    }

    void changeElsewhereNeitherStoresNorLosesPendingEntries()
    {
        auto w = openWindow();
        QVERIFY(w);
        typeInto(w->edit("MOBILE1"), QStringLiteral("0550"));
        // The spy is attached before the update is sent, so the event can't slip by between the
        // two.
        QSignalSpy heard(data1->EV_IDENTITE, &data::EventAlerter::eventReceived);
        // The other workstation changes ACTIVITE while MOBILE1 is being typed here. With different
        // columns, the test can tell a lost entry from a change that has not yet been shown.
        QVERIFY(other->exec(QStringLiteral("update IDENTITE set ACTIVITE='Export'")));
        QVERIFY(heard.wait(5000));
        QVERIFY(data1->IDENTITE->refreshPending()); // it waits for the edit to end
        QCOMPARE(w->edit("MOBILE1")->text(), QStringLiteral("0550"));
        QVERIFY(data1->IDENTITE->isEditing());
        // The incoming event must not push the unfinished entry into the table either.
        QVERIFY(stored("MOBILE1").isNull());
        QTest::keyClick(w->edit("MOBILE1"), Qt::Key_Escape);
        // After the discard the pending refresh shows the other workstation's change.
        QTRY_COMPARE_WITH_TIMEOUT(data1->IDENTITE->value(QStringLiteral("ACTIVITE")).toString(),
                                  QStringLiteral("Export"), 5000);
        QVERIFY(data1->IDENTITE->value(QStringLiteral("MOBILE1")).isNull());
    }
};

ORVA_TEST_MAIN(TestIdentite)
#include "tst_identite.moc"
