/*
 * Builds the main window and steers its ribbon commands, register tabs, login, rights and closing.
 * A ribbon click passes through runCommand, which finds by button name a built-in handler, a
 * register, a dialog or an action; the last three are supplied from outside through the setters.
 * The first show queues the login, and an accepted login leads to Tache_Open, which enables the
 * commands the user's rights allow. m_quitting links these paths: while it is set no command runs
 * and closing skips the exit question. setData1 has to be called before the login is due, or none
 * is shown.
 */
#include "U_PRINCIPAL.h"

#include "AppSettings.h"
#include "DataSet.h"
#include "DataTables.h"
#include "DesktopShortcut.h"
#include "Dialogs.h"
#include "EnterAsTab.h"
#include "FolderShare.h"
#include "Icons.h"
#include "LoadingSplash.h"
#include "LoginRules.h"
#include "LongJob.h"
#include "PageControl.h"
#include "PendingEdits.h"
#include "Ribbon.h"
#include "StatusField.h"
#include "U_Confirmer.h"
#include "U_User.h"
#include "WindowKit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace orva {

namespace {

struct Command {
    // Becomes the object name of the button, and is the key by which runCommand, enabledAtStart
    // and Tache_Open recognise the command.
    const char* name;
    const char* caption;
    const char* icon;
    // The state before any rights are applied, which Tache_Open restores first and then hands to
    // LoginRules::commandEnabled.
    bool enabled;
};

// Ribbon tabs and their groups, in order; an empty name starts a new group.
struct TabDef {
    const char* name;
    const char* caption;
    QList<Command> commands;
};

const QList<TabDef>& ribbonDefinition()
{
    // Built once, on the first call. buildRibbon and enabledAtStart read this same list, so a
    // button's first state and its later resets agree.
    static const QList<TabDef> tabs = {
        {"Fichier",
         "FICHIER",
         {{"B_Quitter", "Quitter", "quit", true},
          {"B_Changer_Utulisateur", "Changer Utilisateur", "switch-user", true},
          {"", "", "", true},
          {"B_Utilisateur", "Utilisateur", "users", true},
          {"", "", "", true},
          {"B_IDENTITE", "Societé", "company", false},
          {"B_Parametres", "Parametres", "settings", false}}},
        {"Operations",
         "OPERATIONS",
         {{"B_Achat", "Achat", "purchase", true},
          {"B_Vente", "Vente", "sale", true},
          {"B_FOURNISSEUR", "Fournisseur", "supplier", true},
          {"B_CLIENT", "Client", "customer", true}}},
        {"Paiements",
         "PAIEMENT",
         {{"B_Paiement_Fournisseur", "Paiement Fournisseur", "pay-supplier", true},
          {"B_Paiement_Client", "Paiement Client", "pay-customer", true}}},
        {"Etats",
         "ETATS",
         {{"B_Releve", "Relevé", "statement", true},
          {"B_Balance_Agee", "Balance âgée", "aged", true}}},
        {"Sauvgarger_Restoration",
         "ARCHIVE",
         {{"B_Sauvgarger_Base", "Sauvegarde", "backup", false},
          {"B_Restore_base", "Restauration", "restore", false},
          {"B_Restaurer_Base_Travail", "Restaurer la base de travail", "restore-working", false}}},
        {"Affichage",
         "A PROPOS",
         {{"B_Telecharger_Mise_a_Jour", "Mise a Jour", "update", true},
          {"B_a_propos", "A Propos", "about", true}}},
        {"Administrateur", "Administrateur", {{"B_TAche", "Taches", "tasks", true}}},
    };
    return tabs;
}

// The register each command opens, by tab caption.
const QHash<QString, QString>& registerCaptions()
{
    // The captions serve twice: as keys into m_registers and as tab titles by which an open
    // register is found again. A factory registered under another spelling is never reached from
    // the ribbon.
    static const QHash<QString, QString> m = {
        {QStringLiteral("B_Achat"), QStringLiteral("ACHAT")},
        {QStringLiteral("B_Vente"), QStringLiteral("VENTE")},
        {QStringLiteral("B_FOURNISSEUR"), QStringLiteral("FOURNISSEUR")},
        {QStringLiteral("B_CLIENT"), QStringLiteral("CLIENT")},
        {QStringLiteral("B_Paiement_Fournisseur"), QStringLiteral("Paiement Fournisseur")},
        {QStringLiteral("B_Paiement_Client"), QStringLiteral("Paiement Client")},
        {QStringLiteral("B_Releve"), QStringLiteral("RELEVÉ")},
        {QStringLiteral("B_Balance_Agee"), QStringLiteral("BALANCE ÂGÉE")},
    };
    return m;
}

// The home tab's stretched background.
class HomePage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(232, 240, 252));
        g.setColorAt(1, QColor(185, 206, 255));
        p.fillRect(rect(), g);
        // Once the dashboard lies over the page, its picture would show through the gaps
        // between the dashboard's parts.
        for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                return;
        }
        // The picture scales with the shorter side. On a page of 1200 by 800, side is 200 and the
        // box starts at (500, 200); the text begins at y 409, ten pixels below the box's bottom
        // row 399, in a 33 point font. On small pages the font stops shrinking at 12.
        const int side = qMin(width(), height()) / 4;
        const QRect box(width() / 2 - side / 2, height() / 2 - side, side, side);
        Icons::named(QStringLiteral("app")).paint(&p, box);
        QFont f(QStringLiteral("Arial"), qMax(12, side / 6));
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(29, 79, 145));
        p.drawText(QRect(0, box.bottom() + 10, width(), side / 2), Qt::AlignCenter,
                   QStringLiteral("GESTION DE PAIEMENTS DES FACTURES"));
    }
};

QLineEdit* statusField(QWidget* parent, const char* name, int width)
{
    auto* e = new StatusField(QString::fromLatin1(name), parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setFixedWidth(width);
    e->setAlignment(Qt::AlignCenter);
    QFont f = e->font();
    f.setBold(true);
    e->setFont(f);
    return e;
}

} // namespace

TF_PRINCIPAL::TF_PRINCIPAL(const QString& executablePath, QWidget* parent)
    : ChildFence(parent), m_exePath(executablePath)
{
    setObjectName(QStringLiteral("F_PRINCIPAL"));
    setWindowTitle(QString());
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    resize(1312, 818);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    dxRibbon1 = new Ribbon(this);
    buildRibbon();
    // The user's choice of a pinned or collapsed ribbon is kept for the next start.
    connect(dxRibbon1, &Ribbon::pinnedByUser, this, [](bool expanded) {
        // The settings are loaded afresh so that saving changes this one value and keeps the
        // others as stored.
        AppSettings s = AppSettings::load();
        s.ribbonExpanded = expanded;
        s.save();
    });
    v->addWidget(dxRibbon1);

    v->addWidget(makeArchiveBanner());
    makePages();
    v->addWidget(cxPageControl2, 1);
    v->addWidget(makeStatusBar());
    setUpServices();

    EnterAsTab::install(this);
    // Installed on the application, because the keys go to whichever widget has the focus and not
    // to this window. eventFilter therefore sees the events of other windows too and must sort
    // them out.
    qApp->installEventFilter(this);

    demarage1 = 0;
    Createshortcut();
}

// Shown while an archive is open in place of the working database.
QWidget* TF_PRINCIPAL::makeArchiveBanner()
{
    Panel_ARCHIVE = new QWidget(this);
    Panel_ARCHIVE->setObjectName(QStringLiteral("Panel_ARCHIVE"));
    Panel_ARCHIVE->setFixedHeight(27);
    fillBackground(Panel_ARCHIVE, QColor(0, 223, 112));
    auto* banner = new QHBoxLayout(Panel_ARCHIVE);
    banner->setContentsMargins(6, 0, 2, 0);
    ArchiveCaption = new QLabel(Panel_ARCHIVE);
    ArchiveCaption->setObjectName(QStringLiteral("ArchiveCaption"));
    QFont bold = ArchiveCaption->font();
    bold.setBold(true);
    ArchiveCaption->setFont(bold);
    B_Fermer_Archive = new QPushButton(QStringLiteral("Fermer L'Archive"), Panel_ARCHIVE);
    B_Fermer_Archive->setObjectName(QStringLiteral("B_Fermer_Archive"));
    banner->addWidget(ArchiveCaption, 1);
    banner->addWidget(B_Fermer_Archive);
    Panel_ARCHIVE->hide();
    return Panel_ARCHIVE;
}

void TF_PRINCIPAL::makePages()
{
    cxPageControl2 = new PageControl(this);
    cxPageControl2->setObjectName(QStringLiteral("cxPageControl2"));
    cxTabSheet1 = new HomePage(cxPageControl2);
    cxTabSheet1->setObjectName(QStringLiteral("cxTabSheet1"));
    // Added first, so the home page has index 0, which showEvent selects.
    cxPageControl2->addPage(cxTabSheet1, kHomeCaption, false);
}

QWidget* TF_PRINCIPAL::makeStatusBar()
{
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(29);
    Panel2->setFocusPolicy(Qt::NoFocus);
    auto* status = new QHBoxLayout(Panel2);
    status->setContentsMargins(2, 2, 2, 2);
    Utilisateur = statusField(Panel2, "Utilisateur", 150);
    Serveur = statusField(Panel2, "Serveur", 150);
    Database = statusField(Panel2, "Database", 344);
    Label4 = new QLabel(QStringLiteral(" Version :  "), Panel2);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = Label4->font();
    bold.setBold(true);
    Label4->setFont(bold);
    Version = new QLabel(QStringLiteral("  Version  "), Panel2);
    Version->setObjectName(QStringLiteral("Version"));
    Version->setStyleSheet(QStringLiteral("color: blue; font-family: Arial; font-weight: bold;"));
    Partager_Dossier = new QPushButton(QStringLiteral("Partager"), Panel2);
    Partager_Dossier->setObjectName(QStringLiteral("Partager_Dossier"));
    Partager_Dossier->hide();
    status->addWidget(Utilisateur);
    status->addWidget(Serveur);
    status->addWidget(Database);
    status->addStretch(1);
    status->addWidget(Label4);
    status->addWidget(Version);
    status->addWidget(Partager_Dossier);
    return Panel2;
}

void TF_PRINCIPAL::setUpServices()
{
    // The folder of ARCHIVE and Updates: installed, the data folder, not the executable's.
    shareFolder = [this] {
        // The qualified name is needed: inside this class a plain shareFolder is the member
        // holding this very lambda. m_data1 is looked up at the click, since it is still unset
        // during construction.
        orva::shareFolder(m_data1 ? m_data1->DIR_ORVA_FB : QFileInfo(m_exePath).absolutePath());
    };
    terminate = [] {
        // exit(), not quit(): quit() asks every window to close, and this window's close asks
        // "Etes vous sûr de quitter ?", whose "Non" would leave the program running. Before
        // the loop runs, exit() would be lost, so it waits for the loop.
        if (QThread::currentThread()->loopLevel() > 0)
            QCoreApplication::exit(0);
        else
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
    connect(Partager_Dossier, &QPushButton::clicked, this, &TF_PRINCIPAL::Partager_DossierClick);
    // While a backup, an archive switch or an update runs, no command starts another job or
    // ends the program under it.
    connect(LongJob::notifier(), &LongJobNotifier::busyChanged, this, [this](bool busy) {
        // Disabling the whole ribbon leaves each button's own enabled state untouched, so the
        // user's rights are back in force as soon as the job ends.
        dxRibbon1->setEnabled(!busy);
        B_Fermer_Archive->setEnabled(!busy);
    });
}

TF_PRINCIPAL::~TF_PRINCIPAL()
{
    // Done here because the status fields are child widgets, deleted only later by the base class
    // destructor; m_data1 must not keep a view of them.
    if (m_data1)
        m_data1->setStatusView(nullptr);
}

void TF_PRINCIPAL::buildRibbon()
{
    for (const TabDef& t : ribbonDefinition()) {
        const int tab =
            dxRibbon1->addTab(QString::fromLatin1(t.name), QString::fromUtf8(t.caption));
        for (const Command& c : t.commands) {
            // Tests the first character: an empty name marks a new group and creates no button.
            if (!*c.name) {
                dxRibbon1->addGroup(tab);
                continue;
            }
            const QString name = QString::fromLatin1(c.name);
            QToolButton* b = dxRibbon1->addButton(tab, name, QString::fromUtf8(c.caption),
                                                  Icons::named(QString::fromLatin1(c.icon)));
            b->setEnabled(c.enabled);
            // The name is captured by value, as the local string is gone by the time of a click.
            connect(b, &QToolButton::clicked, this, [this, name] { runCommand(name); });
        }
    }
    // Hidden until the key combination handled in eventFilter shows it.
    dxRibbon1->setTabVisible(QStringLiteral("Administrateur"), false);
    dxRibbon1->setCurrentTab(0);
}

// Gives the state from ribbonDefinition, and false for a name not listed there.
bool TF_PRINCIPAL::enabledAtStart(const QString& command)
{
    for (const TabDef& t : ribbonDefinition()) {
        for (const Command& c : t.commands) {
            if (command == QLatin1String(c.name))
                return c.enabled;
        }
    }
    return false;
}

// Returns null when the ribbon has no such button, so callers must test the result.
QToolButton* TF_PRINCIPAL::command(const QString& name) const
{
    for (QToolButton* b : dxRibbon1->buttons()) {
        if (b->objectName() == name)
            return b;
    }
    return nullptr;
}

void TF_PRINCIPAL::setRegisterFactory(const QString& caption, WindowFactory factory)
{
    // The caption must be the one in registerCaptions. A second factory for the same caption
    // replaces the first.
    m_registers.insert(caption, std::move(factory));
}

void TF_PRINCIPAL::setDialogFactory(const QString& command, WindowFactory factory)
{
    m_dialogs.insert(command, std::move(factory));
}

void TF_PRINCIPAL::setHomeContent(QWidget* content)
{
    // A widget holds one layout at a time, so one left by an earlier call is used again.
    auto* layout = cxTabSheet1->layout() ? cxTabSheet1->layout() : new QVBoxLayout(cxTabSheet1);
    content->setParent(cxTabSheet1);
    layout->addWidget(content);
    // Nothing of the firm's figures shows behind the login: the first rights applied show it.
    content->hide();
    m_homeContent = content;
}

void TF_PRINCIPAL::setCommandAction(const QString& command, std::function<void()> action)
{
    // Actions come last in runCommand: one registered under the name of a built-in command, a
    // register or a dialog is never called.
    m_actions.insert(command, std::move(action));
}

void TF_PRINCIPAL::setServerText(const QString& text)
{
    Serveur->setText(text);
}

void TF_PRINCIPAL::setDatabaseText(const QString& text)
{
    Database->setText(text);
}

void TF_PRINCIPAL::setUserText(const QString& text)
{
    Utilisateur->setText(text);
}

void TF_PRINCIPAL::runCommand(const QString& name)
{
    // Once the program is ending (a cancelled first login, Quitter) nothing more runs.
    if (m_quitting || LongJob::refuse(this))
        return;
    // An error escaping a command is shown; the window stays as it was.
    try {
        // The first match wins, and a name that matches nothing is ignored.
        if (name == QLatin1String("B_Quitter"))
            B_QuitterClick();
        else if (name == QLatin1String("B_Changer_Utulisateur"))
            B_Changer_UtulisateurClick();
        else if (name == QLatin1String("B_Telecharger_Mise_a_Jour"))
            B_Telecharger_Mise_a_JourClick();
        else if (registerCaptions().contains(name))
            openRegister(registerCaptions().value(name));
        else if (m_dialogs.contains(name))
            openDialog(name);
        else if (m_actions.contains(name))
            m_actions.value(name)();
    } catch (const std::exception& e) {
        Dialogs::instance().error(this, QString::fromLocal8Bit(e.what()));
    }
}

void TF_PRINCIPAL::openRegister(const QString& caption)
{
    // A register without a factory is skipped here, before an empty tab could be added for it.
    const WindowFactory f = m_registers.value(caption);
    if (f)
        Form_To_cxpagecontrol(cxPageControl2, f, caption);
}

void TF_PRINCIPAL::openDialog(const QString& name)
{
    QWidget* w = m_dialogs.value(name)(this);
    // A factory may return null to say that there is nothing to show.
    if (!w)
        return;
    // The guard deletes the window on every way out, including an exception thrown while it runs.
    const auto free = qScopeGuard([w] { delete w; });
    if (auto* d = qobject_cast<QDialog*>(w))
        d->exec();
}

void TF_PRINCIPAL::B_QuitterClick()
{
    // terminate ends the event loop without sending this window a close event, so the rows that
    // closeEvent would settle are settled here. A refusal keeps the program running.
    if (!resolvePendingEdits())
        return;
    m_quitting = true;
    if (terminate)
        terminate();
}

void TF_PRINCIPAL::B_Changer_UtulisateurClick()
{
    dxRibbon1->setCollapsed(true);
    appel_user();
}

void TF_PRINCIPAL::B_Telecharger_Mise_a_JourClick()
{
    if (m_updateWindow) {
        m_updateWindow->show();
        m_updateWindow->raise();
    }
}

void TF_PRINCIPAL::Form_To_cxpagecontrol(PageControl* pc, const WindowFactory& windowClass,
                                         const QString& caption)
{
    ShowLoading(true, QStringLiteral("Chargement...."));
    // Takes the splash down on each return below, whether the tab was already open, the factory
    // failed or the register was shown.
    const auto splash = qScopeGuard([] { ShowLoading(false); });
    pc->setVisible(true);
    for (int i = 0; i < pc->count(); ++i) {
        // A register is opened once: a tab with the same caption is brought forward instead of a
        // second one being built.
        if (pc->tabText(i) == caption) {
            pc->setCurrentIndex(i);
            QWidget* first = this;
            // Qt's focus chain is circular, so the walk ends at the first visible, enabled widget
            // that accepts Tab, or back at this window if there is none. Widgets on the other tabs
            // are not visible and are passed over.
            do {
                first = first->nextInFocusChain();
            } while (first != this && !(first->isVisible() && first->isEnabled() &&
                                        (first->focusPolicy() & Qt::TabFocus)));
            if (first != this)
                first->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // The page is a plain holder that becomes the tab; the register's window is built with it as
    // parent and then laid out inside.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    const int index = pc->addPage(page, caption, true);
    QWidget* window = nullptr;
    try {
        window = windowClass ? windowClass(page) : nullptr;
    } catch (const std::exception& e) {
        // The tab added for it stays in place.
        Dialogs::instance().error(this, QString::fromLocal8Bit(e.what()));
        return;
    }
    if (window) {
        window->setParent(page, Qt::Widget); // borderless, filling its tab
        layout->addWidget(window);
        // Kept hidden until its tab is current and painted, so that it appears in its final place.
        window->hide();
    }
    repaint();
    pc->setCurrentIndex(index);
    repaint();
    if (window)
        window->show();
}

void TF_PRINCIPAL::Tache_Open()
{
    // Everything returns to its start state first, so nothing granted to the previous user remains
    // if the rights cannot be read.
    for (QToolButton* b : dxRibbon1->buttons())
        b->setEnabled(enabledAtStart(b->objectName()));
    if (!m_data1)
        return;
    data::DataSet* rights = m_data1->UTILISATEUR_TACHE;
    QString error;
    // On an error the commands keep their start state and the home content is not shown by this
    // call.
    if (!rights->open().ok(&error)) {
        Dialogs::instance().error(this, error);
        return;
    }
    // The rights are copied into a plain list so that the set can be closed before the buttons are
    // worked out.
    QList<LoginRules::Right> granted;
    for (int r = 0; r < rights->rowCount(); ++r)
        granted.append({rights->value(r, tables::UtilisateurTache::TACHE).toString(),
                        rights->value(r, tables::UtilisateurTache::VALIDE)});
    rights->close();
    for (QToolButton* b : dxRibbon1->buttons())
        b->setEnabled(
            LoginRules::commandEnabled(b->objectName(), enabledAtStart(b->objectName()), granted));
    // Must follow the loop above, which may just have enabled these commands for the user.
    keepArchiveCommandsOff();
    if (m_homeContent)
        m_homeContent->show();
}

void TF_PRINCIPAL::setData1(TData1* data1)
{
    // Drops the connection to the previous object, so that only the current one can call for a new
    // login.
    if (m_data1)
        disconnect(m_data1, &TData1::loggedInUserLost, this, nullptr);
    m_data1 = data1;
    if (!data1)
        return;
    // Nobody works as whoever took the place of a user deleted elsewhere: log in again.
    connect(data1, &TData1::loggedInUserLost, this, [this](const QString& name) {
        Dialogs::instance().message(
            this, QStringLiteral("L'utilisateur %1 a été supprimé ou renommé sur un autre poste : "
                                 "identifiez-vous de nouveau.")
                      .arg(name));
        FormShow_Entree();
    });
}

void TF_PRINCIPAL::keepArchiveCommandsOff()
{
    // A backup of the archive copy would be stored under the firm's archive names.
    if (Panel_ARCHIVE->isHidden())
        return;
    // A button missing from the ribbon is passed over.
    for (const char* name : {"B_Sauvgarger_Base", "B_Restore_base", "B_Restaurer_Base_Travail"}) {
        if (QToolButton* b = command(QLatin1String(name)))
            b->setEnabled(false);
    }
}

void TF_PRINCIPAL::FormShow_Entree()
{
    if (!m_data1)
        return;
    // Runs at the first show and again when the logged-in user is lost. The dialog has this window
    // as parent and is deleted by hand on both ways out, so that none piles up.
    auto* login = new TF_User(*m_data1, m_exePath, this);
    dxRibbon1->setCollapsed(true);
    if (login->exec() != QDialog::Accepted) {
        delete login;
        // Nobody logged in: the window is dead from here and closes without a question.
        m_quitting = true;
        // With m_quitting set, runCommand refuses commands even if terminate has to wait for the
        // event loop.
        setEnabled(false);
        if (terminate)
            terminate();
        return;
    }
    // The order matters: finishLogin places UTILISATEUR on the chosen user and records the name
    // before Tache_Open reads the rights.
    finishLogin(login);
    if (AppSettings::load().ribbonExpanded)
        dxRibbon1->setCollapsed(false);
    setWindowTitle(QStringLiteral("ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES"));
    Tache_Open();
    delete login;
}

void TF_PRINCIPAL::finishLogin(TF_User* login)
{
    // The password is wiped from the field at once, while the dialog still exists.
    login->PASS->clear();
    m_data1->UTILISATEUR->locate(tables::Utilisateur::UTILISATEUR, login->CH->currentText());
    // currentUser() is read after locate has moved to the chosen row, so the two calls cannot be
    // exchanged.
    m_data1->setLoggedInUser(m_data1->currentUser());
}

void TF_PRINCIPAL::appel_user()
{
    // Rows typed by the present user are settled before anyone else logs in; if that is refused,
    // the user stays.
    if (!m_data1 || !resolvePendingEdits())
        return;
    auto* login = new TF_User(*m_data1, m_exePath, this);
    // Noted before the dialog runs, because choosing a name in its list can change the current
    // user. The cancel path restores from it.
    login->OLD_user->setText(m_data1->currentUser());
    if (login->exec() != QDialog::Accepted) {
        // Setting the list's value makes the previous user current again.
        const int i = login->CH->findText(login->OLD_user->text());
        // If the old name is no longer in the list, findText gives -1, which clears the selection.
        login->CH->setCurrentIndex(i);
        m_data1->UTILISATEUR->locate(tables::Utilisateur::UTILISATEUR, login->OLD_user->text());
        delete login;
        return;
    }
    finishLogin(login);
    setWindowTitle(QStringLiteral("Utulisateur= ") + m_data1->currentUser());
    Tache_Open();
    delete login;
    // The home tab and the first two registers opened stay.
    PageControl* pc = cxPageControl2;
    if (pc->count() > 3) {
        // Runs from the end so that the remaining indexes stay valid. With six tabs, 5, 4 and 3
        // are closed and 0, 1 and 2 stay.
        for (int i = pc->count() - 1; i >= 3; --i) {
            pc->setCurrentIndex(1);
            if (!pc->closeTab(i))
                pc->closeTab(i);
            pc->setCurrentIndex(1);
        }
    }
}

void TF_PRINCIPAL::Createshortcut()
{
    createDesktopShortcut(m_exePath);
}

void TF_PRINCIPAL::Partager_DossierClick()
{
    if (shareFolder)
        shareFolder();
}

void TF_PRINCIPAL::setArchiveBanner(bool visible, const QString& caption)
{
    ArchiveCaption->setText(caption);
    // The visibility is set before the rights are touched, because keepArchiveCommandsOff reads
    // it. It tests isHidden, not isVisible, and so also works while the window itself is not yet
    // on screen.
    Panel_ARCHIVE->setVisible(visible);
    if (visible)
        keepArchiveCommandsOff();
    else
        Tache_Open();
}

void TF_PRINCIPAL::closeOnRequest()
{
    // A job under way ends first: a backup stopped halfway would leave its plain copy.
    if (LongJob::running()) {
        // The request is repeated rather than carried out directly, so the check is made again in
        // case another job has started meanwhile.
        LongJob::whenIdle(this, [this] { closeOnRequest(); });
        return;
    }
    // Rows typed and not stored are settled by closeEvent as for any close; only the exit
    // question is skipped.
    m_quitting = true;
    // close() returns false when closeEvent ignored the event. The flag must then be cleared, or
    // the window would stay open with its commands dead.
    if (!close())
        m_quitting = false; // the clerk kept the program for a row not yet settled
}

void TF_PRINCIPAL::closeRegisterTabs()
{
    // Goes backwards because removing a tab shifts those after it. Pending rows are not asked
    // about here.
    for (int i = cxPageControl2->count() - 1; i >= 0; --i)
        cxPageControl2->discardTab(i);
}

bool TF_PRINCIPAL::closeRegistersForSwitch()
{
    if (!resolvePendingEdits())
        return false;
    // Each register reads and writes through the sets it was built with: kept open, they
    // would show the other database's rows and store on the new one what they hold.
    PageControl* pc = cxPageControl2;
    // Noted before any tab goes, so that reopenRegisters can return to it.
    m_switchedCurrent = pc->tabText(pc->currentIndex());
    m_switchedRegisters.clear();
    for (int i = pc->count() - 1; i >= 0; --i) {
        const QString caption = pc->tabText(i);
        // Only tabs really removed are remembered. As the loop runs backwards, prepend restores
        // the order: ACHAT then VENTE are removed as VENTE, ACHAT and listed again as ACHAT,
        // VENTE.
        if (pc->discardTab(i))
            m_switchedRegisters.prepend(caption);
    }
    return true;
}

void TF_PRINCIPAL::reopenRegisters()
{
    // Taking the list out empties the member, so a second call opens nothing.
    for (const QString& caption : std::exchange(m_switchedRegisters, {}))
        openRegister(caption);
    PageControl* pc = cxPageControl2;
    for (int i = 0; i < pc->count(); ++i) {
        // Opening a register makes its tab current, so the earlier choice is set afterwards. If
        // its caption is gone, the current tab stays as it is.
        if (pc->tabText(i) == m_switchedCurrent)
            pc->setCurrentIndex(i);
    }
}

// Goes through the tabs in order and stops at the first refusal. False means that the caller must
// give up what it was about to do: quitting, closing, changing user or switching database.
bool TF_PRINCIPAL::resolvePendingEdits()
{
    PageControl* pc = cxPageControl2;
    for (int i = 0; i < pc->count(); ++i) {
        QWidget* page = pc->widget(i);
        if (PendingEdits::find(page).isEmpty())
            continue;
        pc->setCurrentIndex(i); // the clerk sees the row asked about
        if (!PendingEdits::resolve(this, page, pc->tabText(i)))
            return false;
    }
    // Whatever is left lives in the windows opened over this one (administrative dialogs).
    return PendingEdits::resolve(this, this);
}

void TF_PRINCIPAL::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A spontaneous show comes from the window system, for instance on restoring a minimised
    // window, and is not counted as a start.
    if (e->spontaneous())
        return;
    ++demarage1;
    // Only the first show leads to the login; hiding and showing the window later does not ask
    // again.
    if (demarage1 == 1) {
        cxPageControl2->setCurrentIndex(0);
        Createshortcut();
        // After the window has painted, so it shows behind the login.
        QTimer::singleShot(0, this, &TF_PRINCIPAL::FormShow_Entree);
    }
}

void TF_PRINCIPAL::closeEvent(QCloseEvent* e)
{
    if (LongJob::refuse(this)) {
        e->ignore();
        return;
    }
    // Rows typed and not yet stored are settled first, so a backup on exit holds them.
    if (!resolvePendingEdits()) {
        e->ignore();
        return;
    }
    // An open archive also skips the question, and with it the offer of a backup, which would
    // otherwise be taken of the archive copy.
    if (m_quitting || !Panel_ARCHIVE->isHidden()) {
        e->accept();
        emit closed();
        return;
    }
    TF_Confirmer confirm(this);
    confirm.Message1->setText(QStringLiteral("Etes vous sûr de quitter ? "));
    // Without a backup routine the third button stays hidden.
    if (backupOnExit)
        confirm.setBackup(backupOnExit);
    // A backup that fails rejects the dialog, so the window stays open just as for "Non".
    if (confirm.exec() == QDialog::Accepted) {
        e->accept();
        emit closed();
    } else {
        e->ignore();
    }
}

bool TF_PRINCIPAL::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // A key travels up the parents when unhandled: count it once, at its first receiver.
    QWidget* first = QApplication::focusWidget();
    // With no focus, or with the focus in another window such as a dialog, the window itself is
    // taken as receiver, so keys typed in that dialog are not counted.
    if (!first || first->window() != this)
        first = this;
    if (!w || w != first)
        return false;
    auto* k = static_cast<QKeyEvent*>(event);
    if (t == QEvent::KeyRelease) {
        // Holding a key produces repeated releases on some platforms; only the real one removes it
        // from the set.
        if (!k->isAutoRepeat())
            m_keysDown.remove(k->key());
        return false;
    }
    m_keysDown.insert(k->key());
    const Qt::KeyboardModifiers mods = k->modifiers();
    // A key event names a single key, so the set of held keys is needed to see F11 and F12
    // together. With Ctrl and Shift held, F11 alone changes nothing; pressing F12 as well
    // completes the set and toggles the tab. The order of the two does not matter.
    if ((mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier) &&
        m_keysDown.contains(Qt::Key_F11) && m_keysDown.contains(Qt::Key_F12)) {
        const QString admin = QStringLiteral("Administrateur");
        dxRibbon1->setTabVisible(admin, !dxRibbon1->isTabVisible(admin));
    }
    // The filter only watches: the key still reaches its widget.
    return false;
}

} // namespace orva
