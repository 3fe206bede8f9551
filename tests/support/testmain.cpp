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
    int failed = 0;
    for (auto &[name, factory] : classes()) {
        if (!only.empty() && name != only)
            continue;
        std::unique_ptr<QObject> test = factory();
        failed += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
    }
    return failed == 0 ? 0 : 1;
}
