#include "ChildFence.h"
#include "TestMain.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace orva;

namespace {

// Set by a probe's destructor body; handlers that run afterwards count as late. Nothing in
// the handlers touches the probe, so the late calls themselves are harmless here.
bool g_destroyed = false;
int g_lateCalls = 0;
int g_calls = 0;

void heard()
{
    ++g_calls;
    if (g_destroyed)
        ++g_lateCalls;
}

// A window that hears its own editors, as the program's windows do.
template <class Base> class Probe : public Base {
public:
    Probe()
    {
        auto* lay = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        combo = new QComboBox(this);
        combo->setEditable(true);
        combo->addItems({QStringLiteral("100%"), QStringLiteral("200%")});
        lay->addWidget(edit);
        lay->addWidget(combo);
        QObject::connect(edit, &QLineEdit::editingFinished, this, [] { heard(); });
        QObject::connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [] { heard(); });
        QObject::connect(combo, &QComboBox::activated, this, [] { heard(); });
    }
    ~Probe() override { g_destroyed = true; }
    QLineEdit* edit = nullptr;
    QComboBox* combo = nullptr;
};

} // namespace

class TestChildFence : public QObject {
    Q_OBJECT
private slots:
    void init() { orva::test::failOnWarnings(); }

    void lastSignalsOfChildren_data();
    void lastSignalsOfChildren();
};

void TestChildFence::lastSignalsOfChildren_data()
{
    QTest::addColumn<bool>("fenced");
    QTest::addColumn<bool>("inCombo");
    // The unfenced rows show that the focus leaving an edited field while the window dies
    // does reach the window's handlers, so the fenced rows prove something.
    QTest::newRow("line edit, plain window") << false << false;
    QTest::newRow("line edit, fenced window") << true << false;
    QTest::newRow("editable combo, plain window") << false << true;
    QTest::newRow("editable combo, fenced window") << true << true;
}

void TestChildFence::lastSignalsOfChildren()
{
    QFETCH(bool, fenced);
    QFETCH(bool, inCombo);
    g_destroyed = false;
    g_lateCalls = 0;
    g_calls = 0;
    QDialog* window = nullptr;
    QWidget* field = nullptr;
    if (fenced) {
        auto* p = new Probe<ChildFence<QDialog>>;
        window = p;
        field = inCombo ? static_cast<QWidget*>(p->combo) : p->edit;
    } else {
        auto* p = new Probe<QDialog>;
        window = p;
        field = inCombo ? static_cast<QWidget*>(p->combo) : p->edit;
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    field->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("150"));
    QCOMPARE(g_calls, 0); // nothing committed while typing
    delete window;
    QVERIFY(g_destroyed);
    if (fenced)
        QCOMPARE(g_lateCalls, 0);
    else
        QVERIFY(g_lateCalls > 0);
}

ORVA_TEST_MAIN(TestChildFence)
#include "tst_childfence.moc"
