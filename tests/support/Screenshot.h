#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTest>
#include <QWidget>

namespace orva::test {

/// Lets a shown window finish what it queued (layouts, first paint, data loaded on a zero
/// timer) so a grab shows it as a user would. Screenshots only, never tests: there is no
/// signal for "looks settled", so it also waits a little for short animations.
/// False when `w` (if given) never came on screen.
inline bool settle(QWidget* w = nullptr)
{
    const bool exposed = !w || !w->isVisible() || QTest::qWaitForWindowExposed(w);
    QCoreApplication::sendPostedEvents();
    QTest::qWait(200);
    return exposed;
}

/// The folder a screenshot program writes its pictures to: its first argument, else the
/// current folder; created when missing.
inline QString shotFolder(int argc, char** argv)
{
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    return out;
}

/// Shows `w`, lets it settle and writes what it shows to `file` (PNG).
inline bool saveShot(QWidget* w, const QString& file)
{
    w->show();
    return settle(w) && w->grab().save(file);
}

} // namespace orva::test
