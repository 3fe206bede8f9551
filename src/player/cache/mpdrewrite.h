#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The addresses of a DASH manifest (MPD) turned into local ones, everything else written back as
// it stands. Read without a DTD: a manifest that declares one (and so entities) is refused.
namespace MpdRewrite {

struct Hooks
{
    // An absolute http(s) address, or a segment template whose $...$ identifiers are left for the
    // player to fill, to the local address (or local template) that serves it.
    std::function<QString(const QString &upstream, bool isTemplate)> media;
    // Another manifest (an update Location) to its local address.
    std::function<QString(const QUrl &upstream)> manifest;
};

struct Result
{
    bool ok = false;
    QByteArray text;
    QString error;
};

Result rewrite(const QByteArray &mpd, const QUrl &base, const Hooks &hooks);

// The identifiers of a segment template in order, each as written ("$Number%05d$"); "$$" (a
// literal dollar) is none.
QStringList templateIdentifiers(const QString &tmpl);
// `tmpl` relative to `base`, its identifiers kept as written; none when it is no http(s) address.
std::optional<QString> resolveTemplate(const QUrl &base, const QString &tmpl);
// The template with each identifier replaced by its value (as the player filled it in) and "$$"
// by "$".
QString fillTemplate(const QString &tmpl, const QStringList &values);

} // namespace MpdRewrite
