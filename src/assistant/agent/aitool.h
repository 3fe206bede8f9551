#pragma once

#include "assistant/agent/aichatrecords.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One action the assistant can take for the user.
class AiTool
{
public:
    virtual ~AiTool() = default;
    virtual QString name() const = 0;
    // Runs once with the model's (or a chosen option's) arguments. `approved` is true only for
    // the tap on a confirmation the tool built itself. A run that could not finish answers its
    // message with `error` set; it never throws.
    virtual QCoro::Task<AiToolResult> call(QJsonObject args, bool approved) = 0;
};

// The assistant's tools by name.
class AiToolRegistry
{
public:
    // Each tool under its own name, in the order given; of two with one name the later wins and
    // takes the earlier one's place.
    explicit AiToolRegistry(std::vector<std::shared_ptr<AiTool>> tools);

    // The names of the tools held, in their order.
    QStringList names() const;

    // The tool named `name`, or nullptr.
    std::shared_ptr<AiTool> find(const QString &name) const;
    // Runs the tool named `name`; without one, success false and "未知工具：" with the name.
    QCoro::Task<AiToolResult> call(QJsonObject args, QString name, bool approved = false) const;

private:
    std::vector<std::shared_ptr<AiTool>> m_tools;
};
