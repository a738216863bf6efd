/*
 * Fetches over HTTPS with Qt's network classes, made synchronous by a local event loop. Both get
 * and download refuse an address that is not https, build the request with requestFor, wait in
 * waitFor and judge the answer with statusOk. download first asks for the length with HEAD, then
 * streams the GET body into a new file, which is committed last, once the limit, the status and
 * the lengths have been checked. Each call creates its own access manager.
 */
#include "UpdateHttp.h"

#include "SharedFiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace orva::update {

namespace {

QNetworkRequest requestFor(const QUrl& url, const UpdateHttp& http)
{
    QNetworkRequest req(url);
    // From https, a redirect may lead only to https; otherwise the scheme test of the callers
    // would cover the first address alone.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
    req.setTransferTimeout(http.timeoutMs);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!http.caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(http.caFile);
        // A file that yields no certificate leaves the default authorities in force, and the
        // request still goes out.
        if (!extra.isEmpty())
            ssl.addCaCertificates(extra);
    }
    req.setSslConfiguration(ssl);
    return req;
}

bool statusOk(QNetworkReply* r)
{
    // The status needs its own test: an answer such as 204 or 206 is no error to Qt, yet it does
    // not bring the whole file.
    return r->error() == QNetworkReply::NoError &&
           r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

void waitFor(QNetworkReply* r)
{
    // A reply that has already finished does not signal again, so the loop below would never quit.
    if (r->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

void UpdateHttp::loadNetworkInformation()
{
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
}

bool UpdateHttp::internetConnected()
{
    const auto* info = QNetworkInformation::instance();
    // With no backend the pointer is null and the answer is true; an unknown or merely local
    // reachability counts as connected too.
    return !info || info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

QByteArray UpdateHttp::get(const QUrl& url, bool* ok, QString* error) const
{
    if (ok)
        *ok = false;
    if (url.scheme() != QLatin1String("https")) {
        if (error)
            *error = QStringLiteral("adresse non sécurisée (https exigé)");
        return {};
    }
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(requestFor(url, *this)));
    waitFor(reply.get());
    if (!statusOk(reply.get())) {
        if (error)
            *error =
                reply->error() != QNetworkReply::NoError
                    ? reply->errorString()
                    : QStringLiteral("réponse HTTP %1")
                          .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        return {};
    }
    if (ok)
        *ok = true;
    return reply->readAll();
}

qint64 UpdateHttp::download(const QUrl& url, const QString& target,
                            const std::function<void(qint64)>& onLength,
                            const std::function<void(qint64)>& onReceived, QString* error) const
{
    auto fail = [error](const QString& why) -> qint64 {
        if (error)
            *error = why;
        return 0;
    };
    if (url.scheme() != QLatin1String("https"))
        return fail(QStringLiteral("adresse du site non sécurisée : %1").arg(url.toString()));
    QNetworkAccessManager nam;
    const QNetworkRequest req = requestFor(url, *this);
    std::unique_ptr<QNetworkReply> head(nam.head(req));
    waitFor(head.get());
    if (!statusOk(head.get()))
        return fail(QStringLiteral("site : %1").arg(head->errorString()));
    bool known = false;
    const qint64 announcedByHead =
        head->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // -1 passes the limit test below and switches off the final comparison with this length; store
    // then enforces the limit block by block.
    const qint64 length = known ? announcedByHead : -1;
    if (onLength)
        onLength(length);

    // The target lies in the shared Updates folder: a new file under a temporary name,
    // never written through a name someone left there, and bounded like any copy read
    // from that folder.
    const qint64 limit = sharedfiles::limitFor(target);
    if (length > limit)
        return fail(
            QStringLiteral("%1 : %2 annoncés, plus que la limite de %3")
                .arg(url.toString(), sharedfiles::sizeText(length), sharedfiles::sizeText(limit)));
    sharedfiles::NewFile out;
    if (const auto opened = out.open(target); !opened)
        return fail(opened.message());
    QString why;
    std::unique_ptr<QNetworkReply> reply(nam.get(req));
    qint64 stored = 0;
    bool writeFailed = false;
    // Runs at each readyRead and once more for what is left at the end. The first failure sets why
    // and writeFailed, after which further blocks are dropped. The limit is tested before the
    // write, so the block that would exceed it is not written.
    auto store = [&](const QByteArray& block) {
        if (writeFailed)
            return;
        if (stored + block.size() > limit) {
            why = QStringLiteral("%1 : plus que la limite de %2")
                      .arg(url.toString(), sharedfiles::sizeText(limit));
            writeFailed = true;
        } else if (!out.write(block.constData(), block.size()).ok(&why)) {
            writeFailed = true;
        }
        stored += block.size();
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        store(reply->readAll());
        if (writeFailed) {
            reply->abort();
            return;
        }
        if (onReceived)
            onReceived(stored);
    });
    waitFor(reply.get());
    // Bytes still buffered when the reply finished must be stored before the lengths are compared.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty())
        store(rest);
    // Tested before the status, because abort() leaves a cancellation error in the reply that
    // would hide the real reason held in why.
    if (writeFailed)
        return fail(why);
    if (!statusOk(reply.get()))
        return fail(QStringLiteral("site : %1").arg(reply->errorString()));
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // Here known belongs to the GET answer. Each length that was announced must match: with 1000
    // from HEAD and 990 bytes stored, the copy is refused.
    if ((known && stored != announced) || (length >= 0 && stored != length))
        return fail(QStringLiteral("téléchargement incomplet"));
    if (!out.commit().ok(&why))
        return fail(why);
    return stored;
}

} // namespace orva::update
