#include "assistant/agent/aitool.h"

using namespace Qt::StringLiterals;

AiToolRegistry::AiToolRegistry(std::vector<std::shared_ptr<AiTool>> tools)
{
    for (std::shared_ptr<AiTool> &tool : tools) {
        if (tool)
            m_tools[tool->name()] = std::move(tool);
    }
}

std::shared_ptr<AiTool> AiToolRegistry::find(const QString &name) const
{
    const auto it = m_tools.find(name);
    return it == m_tools.end() ? nullptr : it->second;
}

QCoro::Task<AiToolResult> AiToolRegistry::call(QJsonObject args, QString name, bool approved) const
{
    // The frame keeps the tool: the registry may go while the tool runs.
    const std::shared_ptr<AiTool> tool = find(name);
    if (!tool) {
        AiToolResult unknown;
        unknown.message = u"未知工具："_s + name;
        co_return unknown;
    }
    auto running = tool->call(std::move(args), approved);
    AiToolResult result = co_await std::move(running);
    co_return result;
}
