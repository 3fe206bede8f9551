#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSettings>

#include <memory>

// Typed access to the key-value settings store (an INI file in the config directory).
class SettingService : public QObject
{
    Q_OBJECT
public:
    explicit SettingService(QObject *parent = nullptr);
    ~SettingService() override;

    // Loads the stored values and folds "is_tv_force" into the TV flag.
    QCoro::Task<> init();

    bool isTvMode() const;
    QSettings *store() const { return m_store.get(); }

private:
    std::unique_ptr<QSettings> m_store;
};
