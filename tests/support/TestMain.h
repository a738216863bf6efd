#pragma once

#include <QObject>
#include <QtTest/qtest.h>

namespace orva::test {

/// Makes every warning that the running test function did not announce with
/// QTest::ignoreMessage() fail it. Qt forgets the rule after each test function, so every
/// test class calls this first thing in its init().
void failOnWarnings();

/// QTest::qExec for the test classes of this project: refuses a class without an init()
/// slot, whose test functions would let warnings pass.
int exec(QObject* testObject, int argc, char** argv);

} // namespace orva::test

#define ORVA_TEST_MAIN_WRAPPER(TestObject, ...)                                                    \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        __VA_ARGS__                                                                                \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return orva::test::exec(&tc, argc, argv);                                                  \
    }

/// QTEST_MAIN and QTEST_GUILESS_MAIN, with warnings failing the tests (see failOnWarnings()).
#define ORVA_TEST_MAIN(TestObject) ORVA_TEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define ORVA_TEST_GUILESS_MAIN(TestObject)                                                         \
    ORVA_TEST_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
