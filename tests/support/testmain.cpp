#include "support/qmlerrorguard.h"
#include "support/testregistry.h"

#include <QApplication>
#include <QTest>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {
std::map<std::string, TestFactory> &classes()
{
    static std::map<std::string, TestFactory> c;
    return c;
}
} // namespace

bool registerTestClass(const char *name, TestFactory factory)
{
    classes().emplace(name, std::move(factory));
    return true;
}

// Usage: tst_x [Class] [Qt Test arguments...]; without a class every class runs.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavolen-test"));
    std::setlocale(LC_NUMERIC, "C");

    std::vector<char *> args(argv, argv + argc);
    std::string only;
    if (args.size() > 1 && args[1][0] != '-') {
        only = args[1];
        args.erase(args.begin() + 1);
    }
    if (!only.empty() && classes().find(only) == classes().end()) {
        std::fprintf(stderr, "unknown test class %s\n", only.c_str());
        return 2;
    }
    // A QML runtime error fails the test that caused it. The guard outside the runs sees the test
    // objects being made and torn down; the one inside sits in front of Qt Test's handler, which
    // Qt Test installs when a class starts and which hands no message on.
    const QmlErrorGuard outerGuard;
    int failed = 0;
    for (auto &[name, factory] : classes()) {
        if (!only.empty() && name != only)
            continue;
        std::unique_ptr<QObject> test = factory();
        QTest::qInit(test.get(), static_cast<int>(args.size()), args.data());
        int result = 0;
        {
            const QmlErrorGuard guard;
            result = QTest::qRun();
        }
        QTest::qCleanup();
        test.reset();
        const QStringList unreported = QmlErrorGuard::takeUnreported();
        for (const QString &error : unreported)
            std::fprintf(stderr, "FAIL!  : %s QML runtime error outside a test function: %s\n", name.c_str(),
                         qPrintable(error));
        failed += result + static_cast<int>(unreported.size());
    }
    return failed == 0 ? 0 : 1;
}
