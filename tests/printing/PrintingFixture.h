#pragma once

#include "ModalScript.h"
#include "PaymentLines.h"
#include "PaymentSets.h"
#include "PreparedReport.h"
#include "PreviewWindow.h"
#include "TradeSets.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

namespace orva::data {
class Connection;
}

namespace orva::test {

/// Lines of the operations register and the payments window: those windows' own queries.
inline const QString kOperationList = trade::operationListSql();
inline const QString kPaymentList = payments::paymentListSql();
inline const QString kPaymentLines = payments::paymentLinesSql();

/// Inserts an operation with REST = TOTAL_TTC - REGLER.
bool addOperation(data::Connection& c, const QString& side, int num, const QString& kind,
                  const QString& number, const QDate& date, int code, double ttc, double regler);

/// Catches the modal preview while it is shown: keeps a copy of its pages and closes it.
class PreviewCatcher {
public:
    PreviewCatcher();
    QList<report::PreparedReport> seen;

private:
    EveryModal<report::PreviewWindow> m_watch;
};

/// Text of a PDF as pdftotext -layout gives it (one page, or all when page is 0).
QString pdfText(const QString& pdf, int page = 0);

/// Runs a Python snippet with Debian's interpreter (openpyxl) and returns its stdout.
QByteArray python(const QString& script, const QStringList& args, QString* error = nullptr);

} // namespace orva::test
