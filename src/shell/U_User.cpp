/*
 * Asks for a user and a password, and accepts the dialog when they match. The list and the
 * password check meet through the users result set: choosing a name moves its current row, and
 * LoginClick reads the stored password from that row, not from the text in the list. Changes to
 * the result set rebuild the list, with m_filling held meanwhile so that the rebuild does not
 * itself move the row. The widgets must exist before connectSignals, which connects them and fills
 * the list for the first time.
 */
#include "U_User.h"

#include "DataSet.h"
#include "DataTables.h"
#include "Dialogs.h"
#include "Icons.h"
#include "LoginRules.h"
#include "Placement.h"
#include "StartupLog.h"
#include "U_Data1.h"
#include "VersionResource.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orva {

namespace {

// The left part's background: the program's blue, darker towards the bottom.
class LeftPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The gradient runs over the current height, so it reaches its darker end exactly at the
    // bottom edge whatever the panel's size.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(29, 79, 145));
        g.setColorAt(1, QColor(12, 38, 82));
        p.fillRect(rect(), g);
    }
};

} // namespace

// Drops the last four characters only when they begin with a dot. "ORVA_INVOICE.exe" has 16
// characters with the dot at index 12, so it becomes "ORVA INVOICE"; plain "ORVA_INVOICE" has an
// "O" at index 8 and keeps its full length.
QString TF_User::applicationName(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    // Without an extension there are no four characters to drop.
    if (name.size() > 4 && name.at(name.size() - 4) == u'.')
        name.chop(4);
    return name.replace(u'_', u' ').toUpper();
}

TF_User::TF_User(TData1& data1, const QString& executablePath, QWidget* parent)
    : ChildFence(parent, Qt::Dialog | Qt::FramelessWindowHint), m_data1(data1),
      m_exePath(executablePath)
{
    setObjectName(QStringLiteral("F_User"));
    setFixedSize(759, 410);
    // The selector goes by object name, so the background and border apply to this window and not
    // to its children. Changing the name set above without changing it here would lose both.
    setStyleSheet(QStringLiteral("#F_User { background: white; border: 1px solid #1d4f91; }"));

    makeLeftPanel();
    makeLoginPart();
    connectSignals();
    PASS->clear();
    CH->setFocus();
    // In the middle of the screen, whatever the size or place of the main window behind.
    centreOnScreen(this);
}

// The application's name and version over the company's colours.
void TF_User::makeLeftPanel()
{
    auto* left = new LeftPanel(this);
    left->setGeometry(0, 0, 400, 410);
    auto* logo = new QLabel(left);
    logo->setPixmap(Icons::named(QStringLiteral("app")).pixmap(64, 64));
    // Centred by hand in the 400 pixel panel: 168 plus half of 64 is 200. The sizes are fixed, so
    // a change of width means working out these positions again.
    logo->setGeometry(168, 30, 64, 64);
    // This text and the version below are placeholders; showEvent replaces them with values taken
    // from the executable.
    Nom_Application = new QLabel(QStringLiteral("NOM APPLICATION"), left);
    Nom_Application->setObjectName(QStringLiteral("Nom_Application"));
    Nom_Application->setAlignment(Qt::AlignCenter);
    Nom_Application->setStyleSheet(QStringLiteral("color: white; font: bold 20pt 'Arial';"));
    Nom_Application->setGeometry(0, 100, 400, 40);
    Version_Application = new QLabel(QStringLiteral("version"), left);
    Version_Application->setObjectName(QStringLiteral("Version_Application"));
    Version_Application->setAlignment(Qt::AlignCenter);
    Version_Application->setStyleSheet(QStringLiteral("color: #dbe7f8; font: 10pt 'Arial';"));
    Version_Application->setGeometry(0, 140, 400, 24);
    cxGroupBox1 = new QGroupBox(QStringLiteral(" Info : "), left);
    cxGroupBox1->setObjectName(QStringLiteral("cxGroupBox1"));
    cxGroupBox1->setStyleSheet(
        QStringLiteral("QGroupBox { color: white; border: 1px solid #7fa3d6; "
                       "margin-top: 8px; } QGroupBox::title { left: 8px; } "
                       "QLabel { color: white; }"));
    cxGroupBox1->setGeometry(30, 200, 340, 130);
    auto* info = new QVBoxLayout(cxGroupBox1);
    for (const char* line : {"Contact : support interne de l'entreprise",
                             "Site web : voir l'administrateur du poste serveur",
                             "Email : voir l'administrateur du poste serveur"})
        info->addWidget(new QLabel(QString::fromUtf8(line), cxGroupBox1));
    auto* notice = new QLabel(QStringLiteral("Gestion de paiements des factures"), left);
    notice->setStyleSheet(QStringLiteral("color: #a9c1e6; font: 8pt 'Arial';"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setGeometry(0, 380, 400, 20);
}

// The user's name and password, laid out from the right edge.
void TF_User::makeLoginPart()
{
    // Right part, laid out from the right edge.
    auto* picture = new QLabel(this);
    picture->setPixmap(Icons::named(QStringLiteral("switch-user")).pixmap(72, 72));
    // The login part has the 359 pixels between the panel's edge at 400 and the window's at 759.
    // Their middle is about 579, which is 543 plus half of 72.
    picture->setGeometry(543, 40, 72, 72);
    CH = new QComboBox(this);
    CH->setObjectName(QStringLiteral("CH"));
    CH->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    CH->setGeometry(450, 140, 260, 30);
    PASS = new QLineEdit(this);
    PASS->setObjectName(QStringLiteral("PASS"));
    PASS->setEchoMode(QLineEdit::Password);
    PASS->setAlignment(Qt::AlignCenter);
    PASS->setStyleSheet(QStringLiteral("lineedit-password-character: 9679;"));
    // Code can still give it the focus, as LoginClick does when no password has been typed or a
    // wrong one is refused.
    PASS->setFocusPolicy(Qt::ClickFocus); // skipped by Tab
    PASS->setGeometry(450, 185, 224, 30);
    B_PASS = new QToolButton(this);
    B_PASS->setObjectName(QStringLiteral("B_PASS"));
    B_PASS->setIcon(Icons::named(QStringLiteral("password")));
    B_PASS->setAutoRaise(true);
    B_PASS->setFocusPolicy(Qt::NoFocus);
    // Ends at 710, level with the list above: 450 + 260 and 680 + 30 give the same right edge.
    B_PASS->setGeometry(680, 185, 30, 30);
    Login = new QToolButton(this);
    Login->setObjectName(QStringLiteral("Login"));
    Login->setIcon(Icons::named(QStringLiteral("login")));
    Login->setIconSize(QSize(48, 48));
    Login->setAutoRaise(true);
    Login->setCursor(Qt::PointingHandCursor);
    Login->setToolTip(QStringLiteral("Connexion"));
    Login->setGeometry(556, 240, 56, 56);
    Anuller = new QPushButton(QStringLiteral("Fermer"), this);
    Anuller->setObjectName(QStringLiteral("Anuller"));
    Anuller->setFlat(true);
    // A push button in a dialog is auto-default unless told otherwise, so Enter could press this
    // one and cancel the login.
    Anuller->setAutoDefault(false);
    Anuller->setCursor(Qt::PointingHandCursor);
    Anuller->setStyleSheet(QStringLiteral("color: #1d4f91; font: bold 10pt 'Arial';"));
    Anuller->setGeometry(534, 320, 100, 28);
    OLD_user = new QLabel(QStringLiteral("admin"), this);
    OLD_user->setObjectName(QStringLiteral("OLD_user"));
    OLD_user->hide();
}

void TF_User::connectSignals()
{
    connect(Login, &QToolButton::clicked, this, &TF_User::LoginClick);
    connect(Anuller, &QPushButton::clicked, this, &QDialog::reject);
    connect(CH, &QComboBox::currentTextChanged, this, &TF_User::CHChange);
    // The filter sees the keys of these two fields before they do, which lets Enter start the
    // login from either.
    CH->installEventFilter(this);
    PASS->installEventFilter(this);

    // The list follows the users result set: names added or renamed elsewhere show up.
    data::DataSet* users = m_data1.UTILISATEUR;
    // The list in braces needs pointers of a single type, so a signal with another signature
    // cannot join it. The slot takes no arguments, and Qt drops whatever the signals carry.
    for (auto sig :
         {&data::DataSet::resetDone, &data::DataSet::afterPost, &data::DataSet::afterDelete})
        connect(users, sig, this, &TF_User::fillUsers);
    connect(users, &data::DataSet::rowInserted, this, &TF_User::fillUsers);
    connect(users, &data::DataSet::rowRemoved, this, &TF_User::fillUsers);
    connect(users, &data::DataSet::rowChanged, this, &TF_User::fillUsers);
    // Rows already loaded send no signal, so the first fill is made by hand.
    fillUsers();
}

// Rebuilds the whole list instead of patching single entries, so the same slot serves every kind
// of change. It then selects the current user again.
void TF_User::fillUsers()
{
    data::DataSet* users = m_data1.UTILISATEUR;
    QStringList names;
    for (int r = 0; r < users->rowCount(); ++r)
        names << users->value(r, tables::Utilisateur::UTILISATEUR).toString();
    // Sorting compares character codes, so capitals come before small letters: "Zoe" stands before
    // "adam".
    std::sort(names.begin(), names.end());
    // Clearing and adding items change the combo box's current text, and CHChange would answer by
    // making the first name's row current. The flag has to stay up until the selection is
    // restored.
    m_filling = true;
    CH->clear();
    CH->addItems(names);
    // A current user who is not in the list gives -1, which leaves the box without a selection.
    CH->setCurrentIndex(int(names.indexOf(m_data1.currentUser())));
    m_filling = false;
}

// Carries the user's choice over to the result set. An empty name comes from a box with no
// selection and leaves the current row where it is.
void TF_User::CHChange(const QString& name)
{
    if (m_filling || name.isEmpty())
        return;
    m_data1.UTILISATEUR->locate(tables::Utilisateur::UTILISATEUR, name);
}

void TF_User::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Nom_Application->setText(applicationName(m_exePath));
    Version_Application->setText(QStringLiteral("Version: ") + ProductVersionOf(m_exePath));
    // m_filling is not set here, so a change of selection goes through CHChange and makes that
    // user's row current. An unknown name gives -1 and an empty text, which CHChange ignores.
    CH->setCurrentIndex(CH->findText(m_data1.currentUser()));
    CH->setFocus();
    startupMark("login window shown");
}

bool TF_User::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == CH || watched == PASS)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            LoginClick();
            // Consumes the key, so neither the field nor the dialog acts on the same Enter a
            // second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Ends in one of three ways: it moves to the empty password field without a message, refuses with
// a message and an emptied field, or accepts. The result set's current row decides whose password
// is compared.
void TF_User::LoginClick()
{
    const QString stored = m_data1.UTILISATEUR->value(tables::Utilisateur::PASS).toString();
    const QString typed = PASS->text();
    // The comparison is part of the test so that an empty entry is held back only when it does not
    // match what is stored.
    if (m_data1.UTILISATEUR->currentRow() >= 0 && typed.isEmpty() &&
        !LoginRules::matches(typed, stored)) {
        // Enter from the list before any password typed: nothing refused yet, go and type it.
        PASS->setFocus();
        return;
    }
    // The row is tested first, so nothing is compared when no user is chosen. The same test then
    // selects which of the two messages is shown.
    if (m_data1.UTILISATEUR->currentRow() < 0 || !LoginRules::matches(typed, stored)) {
        PASS->clear();
        Dialogs::instance().message(
            this, m_data1.UTILISATEUR->currentRow() < 0
                      ? QStringLiteral("Choisissez un utilisateur dans la liste avant de vous "
                                       "connecter.")
                      : QStringLiteral("Mot de passe incorrect pour l'utilisateur %1 : "
                                       "saisissez-le de nouveau.")
                            .arg(m_data1.currentUser()));
        PASS->setFocus();
        return;
    }
    // The typed text has just matched, so it can be used to upgrade the stored form. A failure
    // here is shown but does not stop the login.
    QString error;
    if (!LoginRules::upgradeStoredPassword(m_data1, typed, &error))
        Dialogs::instance().error(this, error);
    accept();
}

} // namespace orva
