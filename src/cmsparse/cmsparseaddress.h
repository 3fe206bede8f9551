#pragma once

#include <QString>

#include <optional>

// The addresses of a CMS parse: what is asked of a parse source and what counts as its answer.
namespace CmsParseAddress {

// The address a parse source is asked for `pageUrl`: the source's url followed by the page
// address, percent-encoded when the source url ends in "=" (it waits for a query value), as it
// stands otherwise. None when the source url is no http(s) address or when the joined text would
// leave the source's scheme, host or port ("http://parse.example" + "@evil/...").
std::optional<QString> joinParseAddress(const QString &sourceUrl, const QString &pageUrl);

// An http or https address with a host.
bool isHttpAddress(const QString &url);

// A playlist address caught in the page: http(s) and the last path segment's extension exactly
// ".m3u8" (case kept, query ignored).
bool isSniffedPlaylist(const QString &url);

} // namespace CmsParseAddress
