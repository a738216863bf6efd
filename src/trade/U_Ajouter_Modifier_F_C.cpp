/*
 * Lays out a modal form of line editors, each bound to one column of the data set it is given. The
 * constructor builds them from a single table of labels, columns and sides, and field() finds them
 * again by column name.
 */
#include "U_Ajouter_Modifier_F_C.h"

#include "DbEditors.h"
#include "EnterAsTab.h"
#include "WindowKit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva {

TF_Ajouter_Modifier_F_C::TF_Ajouter_Modifier_F_C(data::DataSet* row, QWidget* parent)
    : ChildFence(parent)
{
    setObjectName(QStringLiteral("F_Ajouter_Modifier_F_C"));
    setWindowTitle(QStringLiteral("Ajouter/Modifier"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    struct Entry {
        const char* label;
        const char* column;
        int side; // 0 left, 1 right
    };
    // The order matters: entries fill their side from top to bottom, and NOM must stay first
    // because the upper-case setting below goes to the first editor made.
    static const Entry entries[] = {
        {"NOM : ", "NOM", 0},
        {"R.C.N : ", "N_RC", 0},
        {"N.I.F : ", "NIF", 0},
        {"A.I : ", "N_ARTICLE", 0},
        {"N.I.S : ", "NIS", 0},
        {"ADRESSE : ", "ADRESSE", 0},
        {"VILLE : ", "VILLE", 0},
        {"ACTIVITE : ", "ACTIVITE", 0},
        {"MOBILE : ", "MOBILE", 1},
        {"TEL : ", "TEL", 1},
        {"FAX : ", "FAX", 1},
        {"EMAIL : ", "E_MAIL", 1},
        {"COMPTE : ", "COMPTE", 1},
        {"N° COMPTE : ", "N_COMPTE", 1},
        {"OBSERVATION : ", "OBSERVATION", 1},
    };
    auto* grid = new QGridLayout;
    // Holds the next free row of each side, which spans two grid columns. NOM goes to row 0,
    // columns 0 and 1; MOBILE, the first entry on the right, goes to row 0, columns 2 and 3.
    int rows[2] = {0, 0};
    for (const Entry& e : entries) {
        // Labels are read as UTF-8 because of the degree sign in "N° COMPTE"; column names are
        // plain ASCII.
        auto* label = new QLabel(QString::fromUtf8(e.label), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = new DbLineEdit(this);
        // This name is the key that field() searches by.
        edit->setObjectName(QString::fromLatin1(e.column));
        edit->setMinimumWidth(230);
        edit->bind(row, QString::fromLatin1(e.column));
        label->setBuddy(edit);
        grid->addWidget(label, rows[e.side], e.side * 2);
        grid->addWidget(edit, rows[e.side]++, e.side * 2 + 1);
        m_fields << edit;
    }
    m_fields.first()->setUpperCase(true);

    const EditorButtons buttons =
        addEditorButtons(this, QStringLiteral("Sauvgarder"), QStringLiteral("Anuller"));
    Sauvgarder = buttons.ok;
    Anuller = buttons.cancel;

    auto* lay = new QVBoxLayout(this);
    lay->addLayout(grid);
    lay->addLayout(buttons.rightAligned());
    EnterAsTab::install(this);
}

DbLineEdit* TF_Ajouter_Modifier_F_C::field(const QString& column) const
{
    // The match is exact and case-sensitive. A column without an editor here, such as CODE, gives
    // null, so callers must test the result.
    for (DbLineEdit* e : m_fields)
        if (e->objectName() == column)
            return e;
    return nullptr;
}

} // namespace orva
