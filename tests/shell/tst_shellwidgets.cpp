/*
 * Exercises the widget kit on its own: each test builds a widget, drives it through its public
 * calls and reads the outcome from properties, returned lists or child widgets found by object
 * name. QtTest calls init before each test function and each data row. The ribbon and the page
 * controls are locals and go with their test, but the splash is one shared instance behind
 * ShowLoading and currentLoadingSplash, so its test has to take it down again.
 */
#include "Icons.h"
#include "LoadingSplash.h"
#include "PageControl.h"
#include "Ribbon.h"
#include "TestMain.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using namespace orva;

// The ribbon, the page control, the loading splash and the icon set of the widget kit.
class TestShellWidgets : public QObject {
    Q_OBJECT

private slots:
    void init() { orva::test::failOnWarnings(); }

    void ribbonGroupsAndDropDown()
    {
        Ribbon r;
        // The number addTab returns is what addButton, addGroup, buttonsOf and commandMenu take;
        // indexOf must give the same number back for the tab's name.
        const int t0 = r.addTab(QStringLiteral("T0"), QStringLiteral("FIRST"));
        r.addButton(t0, QStringLiteral("A"), QStringLiteral("Alpha"), {});
        r.addGroup(t0);
        QToolButton* b = r.addButton(t0, QStringLiteral("B"), QStringLiteral("Beta"), {});
        const int t1 = r.addTab(QStringLiteral("T1"), QStringLiteral("SECOND"));
        r.addButton(t1, QStringLiteral("C"), QStringLiteral("Gamma"), {});
        QCOMPARE(r.buttons().size(), 3);
        QCOMPARE(r.buttonsOf(t1).at(0)->objectName(), QStringLiteral("C"));
        QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QCOMPARE(b->toolTip(), QStringLiteral("Beta"));
        QCOMPARE(r.indexOf(QStringLiteral("T1")), t1);

        // Disabled before the menu is built, so that the entry made from this button can be seen
        // to carry the state over.
        b->setEnabled(false);
        std::unique_ptr<QMenu> menu(r.commandMenu(t0));
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(texts, (QStringList{"Alpha", "|", "Beta"}));
        // Index 2 is Beta: Alpha is 0 and the group break takes 1 as a separator.
        QVERIFY(!menu->actions().at(2)->isEnabled());
        int clicks = 0;
        connect(r.buttonsOf(t0).at(0), &QToolButton::clicked, this, [&] { ++clicks; });
        menu->actions().at(0)->trigger();
        QCOMPARE(clicks, 0); // the command runs once the menu has returned
        // QTRY_COMPARE keeps the event loop turning, without which the deferred click would not
        // arrive.
        QTRY_COMPARE(clicks, 1);
    }

    void ribbonCollapsesToItsHeaders()
    {
        Ribbon r;
        r.addTab(QStringLiteral("T0"), QStringLiteral("FIRST"));
        r.addTab(QStringLiteral("T1"), QStringLiteral("SECOND"));
        r.show();
        QCOMPARE(r.height(), Ribbon::kExpandedHeight);
        r.setCollapsed(true);
        QVERIFY(r.isCollapsed());
        QVERIFY(r.height() < Ribbon::kExpandedHeight);
        // The ribbon itself is on screen, so a false isVisible comes from the collapse and not
        // from a parent never shown.
        QVERIFY(!r.findChild<QWidget*>(QStringLiteral("RibbonPages"))->isVisible());
        // The pin expands it for good.
        r.findChild<QToolButton*>(QStringLiteral("RibbonPin"))->click();
        QVERIFY(!r.isCollapsed());
        QCOMPARE(r.height(), Ribbon::kExpandedHeight);
        r.setTabVisible(QStringLiteral("T1"), false);
        QVERIFY(!r.isTabVisible(QStringLiteral("T1")));
        QVERIFY(r.isTabVisible(QStringLiteral("T0")));
    }

    void pageControlTabs()
    {
        PageControl pc;
        auto* home = new QWidget;
        pc.addPage(home, QStringLiteral("  HOME  "), false);
        // A QPointer, to see below that closing the tab deletes the page and does not just take it
        // out.
        QPointer<QWidget> b = new QWidget;
        pc.addPage(b, QStringLiteral("beta"));
        pc.addPage(new QWidget, QStringLiteral("Alpha"));
        pc.addPage(new QWidget, QStringLiteral("Zed"));
        QCOMPARE(pc.captions(), (QStringList{"  HOME  ", "beta", "Alpha", "Zed"}));
        // The order ignores case: by character code "beta" would come after "Zed". captions()
        // keeps the order of adding.
        QCOMPARE(pc.sortedCaptions(), (QStringList{"  HOME  ", "Alpha", "beta", "Zed"}));
        QVERIFY(!pc.tabBar()->tabButton(0, QTabBar::RightSide));
        QVERIFY(pc.tabBar()->tabButton(1, QTabBar::RightSide));
        // The control is not shown yet, so isVisible would be false whatever the button's state;
        // isVisibleTo leaves the unshown parent out.
        QVERIFY(pc.tabListButton()->isVisibleTo(&pc));
        pc.show();
        QCOMPARE(pc.tabBar()->tabRect(1).height(), PageControl::kTabHeight);
        QCOMPARE(pc.tabBar()->tabRect(1).width(), PageControl::kTabWidth);
        QVERIFY(pc.closeTab(1));
        QVERIFY(b.isNull());
        // The page added with false has no close button and cannot be closed by call either. An
        // index past the end is refused the same way, so 4 pages less beta leave 3.
        QVERIFY(!pc.closeTab(0));
        QVERIFY(!pc.closeTab(7));
        QCOMPARE(pc.count(), 3);
    }

    void captionOfAHostedWindow()
    {
        PageControl pc;
        auto* page = new QWidget;
        auto* inner = new QWidget(page);
        auto* deeper = new QLabel(inner);
        // A first page with another caption: an answer that just took the first tab would fail.
        pc.addPage(new QWidget, QStringLiteral("HOME"), false);
        pc.addPage(page, QStringLiteral("Paiement Client"));
        QCOMPARE(PageControl::captionOf(inner), QStringLiteral("Paiement Client"));
        QCOMPARE(PageControl::captionOf(deeper), QStringLiteral("Paiement Client"));
        QWidget loose;
        QCOMPARE(PageControl::captionOf(&loose), QString());
    }

    void loadingSplash()
    {
        ShowLoading(false); // nothing up: nothing happens
        QVERIFY(!currentLoadingSplash());
        ShowLoading(true, QStringLiteral("Instalation  ....."));
        QPointer<TfrmLoading> s = currentLoadingSplash();
        QVERIFY(s);
        QVERIFY(s->isVisible());
        QCOMPARE(s->size(), QSize(263, 123));
        QVERIFY(s->windowFlags() & Qt::FramelessWindowHint);
        // The label shows this sentence, not the text handed to ShowLoading.
        QCOMPARE(s->findChild<QLabel*>(QStringLiteral("cxLabel1"))->text(),
                 QStringLiteral("Chargement Data. Please Wait."));
        QVERIFY(s->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"))->isHidden());
        auto* ind = s->findChild<ActivityIndicator*>(QStringLiteral("dxActivityIndicator1"));
        QVERIFY(ind && ind->isAnimating());
        ShowLoading(true, QStringLiteral("again"));
        // A second call reuses the splash already up, so one ShowLoading(false) is enough to
        // remove it.
        QCOMPARE(currentLoadingSplash(), s.data());
        ShowLoading(false);
        QVERIFY(s.isNull());
        QVERIFY(!currentLoadingSplash());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TfrmLoading*>(w));
    }

    void iconsComeFromTheProgramsOwnSet_data()
    {
        QTest::addColumn<int>("index");
        for (int i : {0, 1, 2, 3, 4, 5, 26})
            QTest::newRow(qPrintable(QString::number(i))) << i;
    }
    void iconsComeFromTheProgramsOwnSet()
    {
        QFETCH(int, index);
        const QIcon icon = Icons::orva(index);
        QVERIFY(!icon.isNull());
        const QImage img = icon.pixmap(Icons::kOrvaSize, Icons::kOrvaSize).toImage();
        QCOMPARE(img.size(), QSize(Icons::kOrvaSize, Icons::kOrvaSize));
        // Our pictures are drawn tiles: the centre is not transparent.
        QVERIFY(qAlpha(img.pixel(16, 16)) > 0);
        // An index without a picture gives a null icon, which the caller can test for.
        QVERIFY(Icons::orva(6).isNull());
    }
};

ORVA_TEST_MAIN(TestShellWidgets)
#include "tst_shellwidgets.moc"
