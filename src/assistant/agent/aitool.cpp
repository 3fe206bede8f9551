/*
 * Holds the assistant's tools in an ordered list with unique names and runs one by name. The
 * constructor settles nulls and duplicates once, so the lookups can call name() on every entry
 * without a check. call goes through find and turns an unknown name into an ordinary result
 * instead of a failure.
 */
#include "assistant/agent/aitool.h"

#include <algorithm>

using namespace Qt::StringLiterals;

AiToolRegistry::AiToolRegistry(std::vector<std::shared_ptr<AiTool>> tools)
{
    for (std::shared_ptr<AiTool> &tool : tools) {
        if (!tool)
            continue;
        const QString name = tool->name();
        const auto held = std::find_if(m_tools.begin(), m_tools.end(),
                                       [&name](const std::shared_ptr<AiTool> &t) { return t->name() == name; });
        // Assigning through the iterator keeps the position: tools named a, b, a end as the third
        // tool followed by b.
        if (held != m_tools.end())
            *held = std::move(tool);
        else
            m_tools.push_back(std::move(tool));
    }
}

QStringList AiToolRegistry::names() const
{
    QStringList out;
    for (const std::shared_ptr<AiTool> &tool : m_tools)
        out << tool->name();
    return out;
}

std::shared_ptr<AiTool> AiToolRegistry::find(const QString &name) const
{
    const auto it = std::find_if(m_tools.begin(), m_tools.end(),
                                 [&name](const std::shared_ptr<AiTool> &t) { return t->name() == name; });
    // Hands out shared ownership, which lets call outlive the registry's own entry.
    return it == m_tools.end() ? nullptr : *it;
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
