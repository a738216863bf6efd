#include "TestMain.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <cstdio>

namespace orva::test {

void failOnWarnings()
{
    // Messages of Qt's own offscreen platform, which the tests run on: they say what the
    // platform cannot do, nothing about the program.
    static const QRegularExpression unexpected(
        QStringLiteral("^(?!This plugin does not support ).*"),
        QRegularExpression::DotMatchesEverythingOption);
    QTest::failOnWarning(unexpected);
}

int exec(QObject* testObject, int argc, char** argv)
{
    const QMetaObject* mo = testObject->metaObject();
    if (mo->indexOfSlot("init()") < 0) {
        std::fprintf(stderr, "%s has no init() slot calling orva::test::failOnWarnings()\n",
                     mo->className());
        return 1;
    }
    return QTest::qExec(testObject, argc, argv);
}

} // namespace orva::test
