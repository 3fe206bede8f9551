#pragma once

#include "assistant/agent/aitool.h"
#include "assistant/tools/aitooldeps.h"

// The assistant's two tools, "search_media" and "manage_library", over `deps`.
AiToolRegistry defaultToolRegistry(AiToolDeps deps);
