/*
 * Turns the parsed update file into a manifest, or into nothing plus one error text. Fields are
 * checked in a fixed order and the first bad one ends the work, so a half-filled manifest is never
 * returned. manifestText() handles the texts; the version code and the force flag have their own
 * checks.
 */
#include "core/update/updatemanifest.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Null counts as absent. An absent optional text succeeds and leaves both outputs untouched, so
// the field keeps its default.
bool manifestText(const QJsonObject &map, const QString &key, bool required, QString *out, QString *error)
{
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) {
        if (required)
            *error = u"update.json: "_s + key + u" missing"_s;
        return !required;
    }
    if (!value.isString()) {
        *error = u"update.json: "_s + key + u" is not a text"_s;
        return false;
    }
    *out = value.toString();
    return true;
}

} // namespace

std::optional<UpdateManifest> UpdateManifest::fromJson(const QJsonObject &map, QString *error)
{
    UpdateManifest m;
    if (!manifestText(map, u"version"_s, true, &m.version, error)
        || !manifestText(map, u"content"_s, true, &m.content, error)
        || !manifestText(map, u"download_url"_s, true, &m.downloadUrl, error)
        || !manifestText(map, u"download_linux_url"_s, false, &m.downloadLinuxUrl, error)
        || !manifestText(map, u"download_linux_sha256"_s, false, &m.downloadLinuxSha256, error))
        return std::nullopt;
    // These addresses are checked for their type and then dropped; a number in one of them still
    // rejects the whole file.
    QString unused;
    for (const QString &key :
         {u"download_android_url"_s, u"download_ios_url"_s, u"download_macos_url"_s, u"download_windows_url"_s}) {
        if (!manifestText(map, key, false, &unused, error))
            return std::nullopt;
    }
    const QJsonValue code = map.value(u"version_code"_s);
    const double number = code.toDouble(std::nan(""));
    // JSON numbers arrive as doubles: 12.0 passes as 12, while 12.5 differs from its floor and
    // fails. The range is tested before the cast because converting a double that does not fit an
    // int is undefined.
    if (!code.isDouble() || std::floor(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max()) {
        *error = u"update.json: version_code is not a whole number"_s;
        return std::nullopt;
    }
    m.versionCode = static_cast<int>(number);
    const QJsonValue force = map.value(u"is_force"_s);
    // Absent or null keeps the default of isForce; the text "true" is an error and is not
    // converted.
    if (!force.isUndefined() && !force.isNull()) {
        if (!force.isBool()) {
            *error = u"update.json: is_force is not a boolean"_s;
            return std::nullopt;
        }
        m.isForce = force.toBool();
    }
    return m;
}
