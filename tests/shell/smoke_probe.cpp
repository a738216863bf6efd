// Where the smoke test clicks: builds the program's windows at the size the running program
// has on the same display and prints, for every visible named control, its centre relative
// to its window ("scope/objectName x y"), and the ribbon's tab headers ("tab:CAPTION x y").
// The windows are the program's own classes, so the places follow the code, not a guess.
#include "AppWiring.h"
#include "Dialogs.h"
#include "PageControl.h"
#include "PreparedReport.h"
#include "PreviewWindow.h"
#include "Ribbon.h"
#include "U_Data1.h"
#include "U_PRINCIPAL.h"
#include "U_Paiement_Facture.h"
#include "U_select_fact.h"

#include <QAction>
#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <QToolButton>

using namespace orva;

namespace {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

void settle(QWidget* w)
{
    QApplication::processEvents();
    if (!QTest::qWaitForWindowExposed(w))
        QTextStream(stderr) << "not exposed: " << w->objectName() << "\n";
    QTest::qWait(50);
}

// Every visible named control under `root`, centred, in `top`'s coordinates.
void dump(const QString& scope, QWidget* root, QWidget* top)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) ||
            !w->isVisibleTo(top) || w->width() <= 0)
            continue;
        const QPoint c = w->mapTo(top, w->rect().center());
        out() << scope << '/' << w->objectName() << ' ' << c.x() << ' ' << c.y() << '\n';
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        QTextStream(stderr) << "usage: smoke_probe WIDTH HEIGHT (the main window's size)\n";
        return 2;
    }
    // Windows open on an unopened connection: their lists stay empty, their controls are placed.
    Dialogs::install(std::make_unique<ScriptedDialogs>());
    TData1 data1;
    TF_PRINCIPAL w(QStringLiteral("/nonexistent/ORVA_INVOICE"));
    w.setData1(&data1);
    wireWindows(w, data1);
    w.demarage1 = 1; // no login here
    w.resize(QString::fromLatin1(argv[1]).toInt(), QString::fromLatin1(argv[2]).toInt());
    w.show();
    settle(&w);

    // Collapsed: the tab headers, and the pin.
    w.dxRibbon1->setCollapsed(true);
    settle(&w);
    auto* tabs = w.dxRibbon1->findChild<QTabBar*>(QStringLiteral("RibbonTabs"));
    for (int i = 0; i < tabs->count(); ++i) {
        const QPoint c = tabs->mapTo(&w, tabs->tabRect(i).center());
        out() << "tab:" << tabs->tabText(i) << ' ' << c.x() << ' ' << c.y() << '\n';
    }
    dump(QStringLiteral("collapsed"), w.dxRibbon1, &w);
    // Expanded: the commands of each tab.
    w.dxRibbon1->setCollapsed(false);
    for (int i = 0; i < tabs->count(); ++i) {
        w.dxRibbon1->setCurrentTab(i);
        settle(&w);
        dump(QStringLiteral("ribbon"), w.dxRibbon1, &w);
    }
    w.dxRibbon1->setCollapsed(true);
    settle(&w);

    // Each register in its tab, as the collapsed ribbon leaves the work area.
    // In the order the smoke test opens them, so the work area's tabs sit in the same places.
    const QStringList commands = {
        "B_Achat",          "B_Vente", "B_FOURNISSEUR", "B_CLIENT", "B_Paiement_Fournisseur",
        "B_Paiement_Client"};
    for (const QString& c : commands) {
        w.command(c)->click();
        settle(&w);
        const QString caption = w.cxPageControl2->tabText(w.cxPageControl2->currentIndex());
        dump(caption, w.cxPageControl2->currentWidget(), &w);
        if (auto* pay = w.cxPageControl2->currentWidget()->findChild<TF_Paiement_Facture*>()) {
            pay->cxPageControl1->setCurrentWidget(pay->Paiement);
            settle(&w);
            dump(caption + QStringLiteral("/Paiement"), pay->Paiement, &w);
            auto* payTabs =
                pay->cxPageControl1->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
            for (int i = 0; payTabs && i < payTabs->count(); ++i) {
                const QPoint c = payTabs->mapTo(&w, payTabs->tabRect(i).center());
                out() << caption << "/tab:" << payTabs->tabText(i) << ' ' << c.x() << ' ' << c.y()
                      << '\n';
            }
            pay->cxPageControl1->setCurrentWidget(pay->Liste_Des_Paiement);
        }
    }

    PageControl* pc = w.cxPageControl2;
    auto* pages = pc->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (int i = 0; pages && i < pages->count(); ++i) {
        const QPoint c = pages->mapTo(&w, pages->tabRect(i).center());
        out() << "page:" << pages->tabText(i) << ' ' << c.x() << ' ' << c.y() << '\n';
    }

    // The invoice picker and the print preview, at the sizes they open with.
    {
        TF_select_fact picker(data1.C1, &w);
        picker.show();
        settle(&picker);
        dump(QStringLiteral("select"), &picker, &picker);
    }
    {
        report::PreparedReport empty;
        report::PreviewWindow preview(empty, &w);
        preview.show();
        settle(&preview);
        for (QWidget* b : preview.findChildren<QWidget*>()) {
            // Tool bar buttons carry no name of their own: they are found by their action.
            if (auto* tb = qobject_cast<QToolButton*>(b);
                tb && tb->defaultAction() && !tb->defaultAction()->objectName().isEmpty()) {
                const QPoint c = tb->mapTo(&preview, tb->rect().center());
                out() << "preview/" << tb->defaultAction()->objectName() << ' ' << c.x() << ' '
                      << c.y() << '\n';
            }
        }
    }
    out().flush();
    w.closeRegisterTabs();
    data1.setStatusView(nullptr);
    return 0;
}
