#pragma once

#include "ModalScript.h"
#include "PreparedReport.h"
#include "PreviewWindow.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

namespace orva::data {
class Connection;
}

namespace orva::test {

/// Lines of the operations register and the payments window, as those windows hold them.
inline const QString kOperationList =
    QStringLiteral("select A.*\n,(select NOM from FOURNISSEUR_CLIENT AS B WHERE B.F_C=A.F_C AND "
                   "B.CODE=A.CODE) AS NOM\nfrom Operation AS A\nwhere F_C=:F_C1");
inline const QString kPaymentList =
    QStringLiteral("select A.*\n,(select NOM from FOURNISSEUR_CLIENT AS B WHERE B.F_C=A.F_C AND "
                   "B.CODE=A.CODE) AS NOM\nfrom LISTE_PAIEMENT as A\nwhere A.F_C=:F_C1");
inline const QString kPaymentLines =
    QStringLiteral("select A.*\n,(select B.N_FACTURE_BL from OPERATION as B where B.F_C=A.F_C and "
                   "B.NUM=A.NUM) as N_FACTURE_BL\nfrom LISTE_PAIEMENT_LIG as A\nwhere "
                   "A.F_C=:F_C and A.NUM_PAIEMENT=:NUM_PAIEMENT");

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
