/*
 * Keeps the one installed parser behind a lock and hands out shared ownership, so a replaced
 * parser lives until its last user finishes.
 */
#include "AppListParser.h"

#include <mutex>

namespace {

std::mutex g_parserLock;  // guards g_parser
std::shared_ptr<AppListParser> g_parser;

} // namespace

void AppListParser::install(std::shared_ptr<AppListParser> parser)
{
    std::lock_guard<std::mutex> hold(g_parserLock);
    g_parser = std::move(parser);
}

std::shared_ptr<AppListParser> AppListParser::installed()
{
    std::lock_guard<std::mutex> hold(g_parserLock);
    return g_parser;
}
