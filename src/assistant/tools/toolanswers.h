#pragma once

#include "assistant/agent/aichatrecords.h"

// The plain answers of the tools.
namespace ToolAnswer {

inline AiToolResult failed(const QString &message)
{
    AiToolResult r;
    r.message = message;
    return r;
}

inline AiToolResult succeeded(const QString &message)
{
    AiToolResult r;
    r.success = true;
    r.message = message;
    return r;
}

// The run could not finish (a failed database access): the chat shows its failure text.
inline AiToolResult broken()
{
    AiToolResult r = failed(QStringLiteral("处理失败，请稍后再试。"));
    r.error = true;
    return r;
}

} // namespace ToolAnswer
