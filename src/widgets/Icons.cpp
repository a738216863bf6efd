/*
 * Turns an index or a name into an icon through one shared lookup: embedded picture first, then
 * desktop theme, then a standard picture.
 */
#include "Icons.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QStyle>

namespace orva::Icons {

namespace {

struct Entry {
    int index;
    const char* resource;
    const char* theme;
    QStyle::StandardPixmap fallback;
};

// Searched by the index field and not by position, since the indices have a gap: Print is 26 and
// follows Cancel, which is 5.
const Entry kEntries[] = {
    {Add, "add", "list-add", QStyle::SP_FileDialogNewFolder},
    {Modify, "modify", "document-edit", QStyle::SP_FileDialogDetailedView},
    {Delete, "delete", "edit-delete", QStyle::SP_TrashIcon},
    {Confirm, "confirm", "dialog-ok", QStyle::SP_DialogOkButton},
    {Export, "export", "x-office-spreadsheet", QStyle::SP_DialogSaveButton},
    {Cancel, "cancel", "dialog-cancel", QStyle::SP_DialogCancelButton},
    {Print, "print", "document-print", QStyle::SP_FileIcon},
};

QIcon fromResourceOrTheme(const QString& name, const QString& theme, QStyle::StandardPixmap fb)
{
    const QString res = QStringLiteral(":/icons/%1.svg").arg(name);
    if (QFile::exists(res))
        return QIcon(res);
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    // Standard pictures come from the application's style, so without an application object the
    // icon is empty.
    return qApp ? qApp->style()->standardIcon(fb) : QIcon();
}

} // namespace

QIcon orva(int index)
{
    for (const Entry& e : kEntries) {
        if (e.index == index)
            return fromResourceOrTheme(QLatin1String(e.resource), QLatin1String(e.theme),
                                       e.fallback);
    }
    return {};
}

QIcon named(const QString& name)
{
    // The one name serves as both resource and theme name.
    return fromResourceOrTheme(name, name, QStyle::SP_FileIcon);
}

void addMagnifier(QLineEdit* searchBox)
{
    // The line edit owns the action, so nobody has to delete it.
    QAction* a = searchBox->addAction(named(QStringLiteral("search")), QLineEdit::LeadingPosition);
    a->setObjectName(QStringLiteral("Magnifier"));
}

} // namespace orva::Icons
