/*
 * Creates one shared instance of each tool, both built from the same set of pointers.
 */
#include "assistant/tools/defaulttools.h"

#include "assistant/tools/managelibrarytool.h"
#include "assistant/tools/searchmediatool.h"

AiToolRegistry defaultToolRegistry(AiToolDeps deps)
{
    return AiToolRegistry({std::make_shared<SearchMediaTool>(deps), std::make_shared<ManageLibraryTool>(deps)});
}
