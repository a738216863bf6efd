/*
 * Shows the about box: icon, program name, version and the maker's contact block. The constructor
 * builds the fixed parts and leaves the name and version labels empty; FormShow() fills them from
 * the executable's path each time the dialog is shown. The version comes through m_readVersion, a
 * replaceable function that starts out as productVersionOfExecutable().
 */
#include "U_A_propos.h"

#include "AdminRules.h"
#include "EnterAsTab.h"
#include "Icons.h"
#include "VersionResource.h"
#include "WindowKit.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace orva {

namespace {

// The maker's contact block.
constexpr auto kMakerPhones = u"+213 (0) 21 00 00 00  /  +213 (0) 550 00 00 00";
constexpr auto kMakerSite = u"https://www.orva-invoice.dz";
constexpr auto kMakerMail = u"support@orva-invoice.dz";
constexpr auto kMakerNotice = u"ORVA INVOICE \u2014 tous droits r\u00e9serv\u00e9s.";

} // namespace

QString productVersionOfExecutable(const QString& executablePath)
{
    return ProductVersionOf(executablePath);
}

TF_A_propos::TF_A_propos(TData1& /*data1*/, QWidget* parent)
    : ChildFence(parent), m_exePath(QCoreApplication::applicationFilePath()),
      m_readVersion(&productVersionOfExecutable)
{
    setUpDialogWindow(this, QStringLiteral("F_A_propos"), QStringLiteral("A Propos"), true);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image_Application"));
    // The application's window icon is preferred; the named "app" icon stands in when none was
    // set.
    const QIcon appIcon =
        qApp->windowIcon().isNull() ? Icons::named(QStringLiteral("app")) : qApp->windowIcon();
    icon->setPixmap(appIcon.pixmap(96, 96));
    icon->setAlignment(Qt::AlignCenter);

    // Starts from the dialog's own font, so the name stays 6 points larger whatever the base size
    // is.
    QFont big = font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    Nom_Application = new QLabel(this);
    Nom_Application->setObjectName(QStringLiteral("Nom_Application"));
    Nom_Application->setAlignment(Qt::AlignCenter);
    Nom_Application->setFont(big);
    Version_Application = new QLabel(this);
    Version_Application->setObjectName(QStringLiteral("Version_Application"));
    Version_Application->setAlignment(Qt::AlignCenter);

    auto* info = new QGroupBox(QStringLiteral(" Info : "), this);
    auto* gi = new QGridLayout(info);
    auto* makerLogo = new QLabel(info);
    makerLogo->setObjectName(QStringLiteral("Logo_Editeur"));
    makerLogo->setPixmap(Icons::named(QStringLiteral("about")).pixmap(64, 64));
    // The logo spans the three rows to its right: phones, site and mail.
    gi->addWidget(makerLogo, 0, 0, 3, 1, Qt::AlignTop);
    gi->addWidget(new QLabel(QStringLiteral("Contact : "), info), 0, 1);
    gi->addWidget(new QLabel(QString::fromUtf16(kMakerPhones), info), 0, 2);
    gi->addWidget(new QLabel(QStringLiteral("Site web : "), info), 1, 1);
    auto* site = new QLabel(
        QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromUtf16(kMakerSite)), info);
    // Without this QLabel would just emit linkActivated() on a click and open no browser.
    site->setOpenExternalLinks(true);
    gi->addWidget(site, 1, 2);
    gi->addWidget(new QLabel(QStringLiteral("Email : "), info), 2, 1);
    gi->addWidget(new QLabel(QString::fromUtf16(kMakerMail), info), 2, 2);
    // Spare width goes to the values, which keeps the captions narrow beside them.
    gi->setColumnStretch(2, 1);

    auto* notice = new QLabel(QString::fromUtf16(kMakerNotice), this);
    notice->setAlignment(Qt::AlignCenter);

    auto* root = new QVBoxLayout(this);
    root->addWidget(icon);
    root->addWidget(Nom_Application);
    root->addWidget(Version_Application);
    root->addWidget(info);
    root->addWidget(notice);
    EnterAsTab::install(this);
}

// A path ending in "my_app.exe" loses its last 4 characters and shows as "MY APP". With no version
// reader set, the second label shows its caption with nothing after it.
void TF_A_propos::FormShow()
{
    Nom_Application->setText(admin::applicationName(m_exePath));
    Version_Application->setText(
        admin::versionLine(m_readVersion ? m_readVersion(m_exePath) : QString()));
}

void TF_A_propos::showEvent(QShowEvent* e)
{
    // The labels get their text before the base class handles the event.
    FormShow();
    QDialog::showEvent(e);
}

} // namespace orva
