/*
 * Gives the printing tests their common tools: storing an operation, catching the modal preview,
 * and running pdftotext and Python on the files produced. Failures of the insert are reported as a
 * warning plus false, and the external programs are waited for with a time limit.
 */
#include "PrintingFixture.h"

#include "Connection.h"
#include "PreviewWindow.h"

#include <QApplication>
#include <QDate>
#include <QProcess>

namespace orva::test {

bool addOperation(data::Connection& c, const QString& side, int num, const QString& kind,
                  const QString& number, const QDate& date, int code, double ttc, double regler)
{
    // One bound total fills both TOTAL_HT and TOTAL_TTC, since the tax and TIMBRE are stored as 0.
    // REST is derived: 1000 with 400 settled stores 600.
    QString error;
    const bool ok =
        c.exec(QStringLiteral(
                   "insert into OPERATION (F_C, NUM, FACT_BL, N_FACTURE_BL, DATEP, CODE, "
                   "TOTAL_HT, TOTAL_TVA, TIMBRE, TOTAL_TTC, MOD_REG, SELECT1, REGLER, REST) "
                   "values (:S, :N, :K, :NB, :D, :C, :TTC, 0, 0, :TTC, 'Espece', 0, :R, :REST)"),
               {{"S", side},
                {"N", num},
                {"K", kind},
                {"NB", number},
                {"D", date},
                {"C", code},
                {"TTC", ttc},
                {"R", regler},
                {"REST", ttc - regler}})
            .ok(&error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

PreviewCatcher::PreviewCatcher()
    : m_watch([this](report::PreviewWindow* w) {
          // The pages are kept before reject() closes the window, which also lets the printing
          // call that opened it return.
          seen << w->report();
          w->reject();
      })
{
}

QString pdfText(const QString& pdf, int page)
{
    QProcess p;
    QStringList args{QStringLiteral("-layout")};
    // The same number as first and last page limits the output to that page; without both options
    // the whole document is read.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    // The dash sends the text to standard output instead of a file.
    args << pdf << QStringLiteral("-");
    p.start(QStringLiteral("pdftotext"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray python(const QString& script, const QStringList& args, QString* error)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    p.waitForFinished(120000);
    if (error)
        *error = QString::fromUtf8(p.readAllStandardError());
    // Empty bytes stand for failure, so a script has to print something for its success to be
    // seen.
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

} // namespace orva::test
