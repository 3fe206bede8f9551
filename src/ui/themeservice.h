#pragma once

#include <QCoroTask>
#include <QObject>

#include <optional>

// Light, dark or system theme. Holds a theme model without a mode until init() restores it.
class ThemeService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<int> mode() const { return m_mode; }

    // Restores "theme_model" and applies it.
    QCoro::Task<> init();

private:
    std::optional<int> m_mode;
};
