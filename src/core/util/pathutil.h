#pragma once

#include <QString>

#include <optional>

// Path texts of the drivers and of local files named from outside.
namespace PathUtil {

// A server path in one form: a leading "/", runs of "/" collapsed, "." and ".." segments resolved
// without ever climbing above "/" (a trailing "/" is kept). Blank gives "/".
QString normalizePath(const QString &path);

// The local path of `relative` inside `root`, cleaned; a leading "/" of `relative` counts from the
// root. Nullopt when the result would leave the root, when the root is blank, or when either text
// holds a NUL. The check is on the text: links inside the root are followed as the user set them up.
std::optional<QString> resolveUnderRoot(const QString &root, const QString &relative);

// One path component made from an outside name (a download, a title): separators, reserved
// characters and control characters become "_", blanks and dots at the ends are dropped and the
// length is capped at 200 characters. A name with nothing left gives `fallback`.
QString sanitizeFileName(const QString &name, const QString &fallback);

} // namespace PathUtil
