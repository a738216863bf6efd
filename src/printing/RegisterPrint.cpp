#include "RegisterPrint.h"

#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "PreviewWindow.h"
#include "PrintFilter.h"
#include "Report.h"

namespace orva::printing {

void printRegister(QWidget* parent, data::DataSet* list, const QString& qText,
                   DataGrid* grid, report::Report& tmpl)
{
    if (!list)
        return;
    const QVariantMap ownParams = list->params();
    const PrintFilter filter =
        grid ? buildPrintFilter(grid->columnFilters(), list->fields()) : PrintFilter{};

    const QString findText = grid ? grid->findText() : QString();
    if (!findText.isEmpty())
        grid->setFindText(QString());

    auto restore = [&] {
        list->close();
        list->setSql(qText);
        list->clearParams();
        for (auto it = ownParams.cbegin(); it != ownParams.cend(); ++it)
            list->setParam(it.key(), it.value());
        QString error;
        if (!list->open(&error))
            Dialogs::instance().error(parent, error);
        else
            list->first();
        if (!findText.isEmpty())
            grid->setFindText(findText);
    };

    QString error;
    if (!filter.isEmpty()) {
        list->close();
        list->setSql(qText + QStringLiteral(" and ") + filter.condition);
        for (auto it = filter.params.cbegin(); it != filter.params.cend(); ++it)
            list->setParam(it.key(), it.value());
        if (!list->open(&error)) {
            Dialogs::instance().error(parent, error);
            restore();
            return;
        }
    }

    report::PreparedReport prepared;
    if (!tmpl.prepare(&prepared, &error)) {
        Dialogs::instance().error(parent, error);
        restore();
        return;
    }
    {
        report::PreviewWindow preview(prepared, parent);
        preview.setReprepare([&tmpl](const QPageLayout& layout, report::PreparedReport* out,
                                     QString* err) {
            const QPageLayout before = tmpl.layout;
            tmpl.layout = layout;
            const bool ok = tmpl.prepare(out, err);
            tmpl.layout = before;
            return ok;
        });
        preview.exec();
    }
    restore();
}

} // namespace orva::printing
