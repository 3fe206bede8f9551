#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Each test executable holds several Qt Test classes; CTest runs one class per entry
// ("tst_core JsonUtilTest"). Classes register themselves with TEST_CLASS.
using TestFactory = std::function<std::unique_ptr<QObject>()>;
bool registerTestClass(const char *name, TestFactory factory);

#define TEST_CLASS(Class)                                                                                              \
    static const bool Class##_registered = registerTestClass(#Class, [] { return std::make_unique<Class>(); })

// Same registration; CTest runs the class under Xvfb, inside a D-Bus session, or both.
#define TEST_CLASS_XVFB(Class) TEST_CLASS(Class)
#define TEST_CLASS_DBUS(Class) TEST_CLASS(Class)
#define TEST_CLASS_XVFB_DBUS(Class) TEST_CLASS(Class)
