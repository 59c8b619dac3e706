#pragma once

// Included ahead of every Qt Test file compiled into a shared test program (see desktop_add_test):
// the file's QTEST_MAIN, QTEST_GUILESS_MAIN or QTEST_APPLESS_MAIN then registers its entry point
// under the file's name instead of defining main(), and the program's main() runs the one test
// named on its command line.

#include <QtTest/qtest.h>

namespace corvanta::desktop::testing {

using TestEntry = int (*)(int argc, char* argv[]);

// `file` is the test file's __FILE__; the test is run as `<program> <file's base name>`.
bool registerTestEntry(const char* file, TestEntry entry);

}  // namespace corvanta::desktop::testing

// Qt Test's own expansion with main() turned into a registered function of the file.
#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                  \
    static int corvantaTestEntry_##TestObject(int argc, char* argv[]) {      \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();   \
        __VA_ARGS__                                                          \
        TestObject tc;                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                           \
        return QTest::qExec(&tc, argc, argv);                                \
    }                                                                        \
    [[maybe_unused]] static const bool corvantaTestRegistered_##TestObject = \
        ::corvanta::desktop::testing::registerTestEntry(__FILE__,            \
                                                        &corvantaTestEntry_##TestObject);
