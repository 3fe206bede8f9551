/*
 * Turns a loosely written JSON call into work on the stored libraries. call() reads the action and
 * hands the arguments to listing, deleting or saving; listing and deleting share the filter in
 * matchLibraries(), while saving looks its library up by id or address. An unapproved delete or
 * save writes nothing: it answers with one option whose pinned arguments pass through call() again
 * with approval. An approved save must first get through verifyLibrary(), and the record that
 * returns is the one written. Successful writes end in refreshLibraries(). Database errors go
 * through broken(), while failed() carries a text the user can act on.
 */
#include "assistant/tools/managelibrarytool.h"

#include "assistant/tools/toolanswers.h"
#include "core/db/databaseservice.h"
#include "core/json/jsonutil.h"
#include "core/log/applogger.h"
#include "core/util/validators.h"
#include "library/driver/drivermanager.h"
#include "library/facade/libraryfacade.h"
#include "library/pages/librarytypetexts.h"
#include "library/records/librarytype.h"
#include "library/store/libraryrepository.h"
#include "library/store/librarystore.h"

#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// No name, address, account, cookie or agent is this long; a longer text is refused before
// anything is read or sent.
constexpr qsizetype kMaxTextLength = 16384;

using ToolAnswer::failed;
using ToolAnswer::succeeded;

// A database access failed: the run ends with the error flag.
AiToolResult broken(const QString &error)
{
    // The error text goes to the log only; the answer gets none of it.
    AppLogger::error(u"AI 资源库操作失败 => "_s + error);
    return ToolAnswer::broken();
}

// For these types the account field holds the drive's cookie. That is why saving drops any
// password for them and accountPart() hides the account.
bool isCookieDrive(int type)
{
    return type == LibraryType::Quark || type == LibraryType::Drive115;
}

// The value's text form, trimmed; a present null reads as an empty text, an absent key as none.
std::optional<QString> readText(const QJsonObject &args, const QString &key, const QString &alternative = {})
{
    // The main key wins as soon as it is present, even with a null: {"user_agent": null,
    // "userAgent": "x"} reads as an empty text. Saving relies on the difference between empty and
    // none, since an empty text overwrites the stored field and none keeps it.
    if (args.contains(key))
        return JsonUtil::toStr(args.value(key)).trimmed();
    if (!alternative.isEmpty() && args.contains(alternative))
        return JsonUtil::toStr(args.value(alternative)).trimmed();
    return std::nullopt;
}

// With neither key present this is an undefined JSON value, which the readers below have to turn
// into "no id" or "no type".
QJsonValue readValue(const QJsonObject &args, const QString &key, const QString &alternative)
{
    return args.contains(key) ? args.value(key) : args.value(alternative);
}

int readId(const QJsonObject &args)
{
    return JsonUtil::toInt(readValue(args, u"library_id"_s, u"libraryId"_s));
}

int readType(const QJsonObject &args)
{
    return ManageLibraryTool::resolveLibraryType(readValue(args, u"library_type"_s, u"type"_s));
}

// "is_main" gives "isMain".
QString camelCase(const QString &key)
{
    // Each match covers the underscore and its letter. For "is_main" it spans positions 2 to 4, so
    // `out` becomes "is" + "M" and the tail from 4 adds "ain". A key without an underscore comes
    // back unchanged.
    static const QRegularExpression underscore(u"_([a-z])"_s);
    QString out;
    qsizetype last = 0;
    for (auto it = underscore.globalMatch(key); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += key.mid(last, m.capturedStart() - last) + m.captured(1).toUpper();
        last = m.capturedEnd();
    }
    return out + key.mid(last);
}

// Looks for the key as written, then for its camel case form. A present null still counts as
// given; only a missing key gives none.
std::optional<QJsonValue> flagValue(const QJsonObject &args, const QString &key)
{
    if (args.contains(key))
        return args.value(key);
    const QString camel = camelCase(key);
    if (args.contains(camel))
        return args.value(camel);
    return std::nullopt;
}

// An absent flag returns `def` untouched, so an update keeps the stored number. A present one is
// reduced to 1 or 0, with `def` also serving as the default of the conversion.
int readFlag(const QJsonObject &args, const QString &key, int def)
{
    const std::optional<QJsonValue> v = flagValue(args, key);
    if (!v)
        return def;
    return JsonUtil::toBool(*v, def == 1) ? 1 : 0;
}

// Unlike readFlag(), an absent key stays none here, so that matchLibraries() can tell "not asked
// for" from "must be 0".
std::optional<int> readFlagFilter(const QJsonObject &args, const QString &key)
{
    const std::optional<QJsonValue> v = flagValue(args, key);
    if (!v)
        return std::nullopt;
    return JsonUtil::toBool(*v, false) ? 1 : 0;
}

QString keywordOf(const QJsonObject &args)
{
    return readText(args, u"keyword"_s, u"query"_s).value_or(QString());
}

// Whether the arguments name something to delete. Flags and the limit do not count: {"is_adult":
// true} alone is refused, and so is a type text that resolves to 0.
bool hasLocator(const QJsonObject &args)
{
    if (readId(args) >= 1 || readType(args) != 0)
        return true;
    for (const QString &key : {u"name"_s, u"url"_s, u"account"_s}) {
        if (!readText(args, key).value_or(QString()).isEmpty())
            return true;
    }
    return !keywordOf(args).isEmpty();
}

// A row without the password; the drive cookie shows as "***".
LibraryQueryResult queryResult(const QString &action, const QList<LibraryBean> &matches, int limit)
{
    LibraryQueryResult result;
    result.action = action;
    // The total counts all matches while the items stop at the limit: 25 matches with a limit of
    // 10 give a total of 25 and 10 items.
    result.totalCount = int(matches.size());
    result.limit = limit;
    for (int i = 0; i < limit && i < matches.size(); ++i)
        result.items << LibraryQueryItem::fromLibrary(matches[i]);
    return result;
}

// The account as a confirmation shows it.
QString accountPart(const LibraryBean &library)
{
    // An empty result lets the callers leave the account out of the description altogether.
    if (library.accountText().isEmpty())
        return {};
    return u"账号："_s + (isCookieDrive(library.typeCode()) ? u"Cookie 已隐藏"_s : library.accountText());
}

// Answers as a success although nothing has been changed yet. The option carries approved = true,
// so running its arguments is what performs the change.
AiToolResult confirmation(const QString &message, AiConfirmOption option)
{
    option.tool = u"manage_library"_s;
    option.approved = true;
    AiToolResult r = succeeded(message);
    r.data = AiConfirmOptions{{option}};
    return r;
}

QString idText(const LibraryBean &library)
{
    return QString::number(library.idValue());
}

} // namespace

ManageLibraryTool::ManageLibraryTool(AiToolDeps deps)
    : m_deps(deps)
{
}

// confirmation() writes the same text into its option, so a change here has to be made there too.
QString ManageLibraryTool::name() const
{
    return u"manage_library"_s;
}

// The whole text must equal one of the words after trimming and lower-casing: " Delete " is a
// delete, "delete all" is None. call() answers None with a question and touches no data.
ManageLibraryTool::Action ManageLibraryTool::normalizeAction(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == u"list"_s || v == u"all"_s || v == u"列表"_s || v == u"列出"_s)
        return Action::List;
    if (v == u"query"_s || v == u"search"_s || v == u"find"_s || v == u"get"_s || v == u"查询"_s)
        return Action::Query;
    if (v == u"add"_s || v == u"create"_s || v == u"insert"_s)
        return Action::Add;
    if (v == u"update"_s || v == u"modify"_s || v == u"edit"_s)
        return Action::Update;
    if (v == u"upsert"_s || v == u"save"_s)
        return Action::Upsert;
    if (v == u"delete"_s || v == u"remove"_s || v == u"destroy"_s || v == u"删除"_s)
        return Action::Delete;
    return Action::None;
}

// Uses the same word table as call(), so "remove" counts as a change just as "delete" does. A word
// added to normalizeAction() is covered here without further work.
bool ManageLibraryTool::changesLibraries(const QString &action)
{
    const Action a = normalizeAction(action);
    return a == Action::Add || a == Action::Update || a == Action::Upsert || a == Action::Delete;
}

int ManageLibraryTool::resolveLibraryType(const QJsonValue &value)
{
    // A whole number is taken as the code itself: 7 gives 7, while 12 and 99 give 0. Only a number
    // with a fraction goes on to the text match.
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::floor(d) == d && d >= 1 && d <= 16 && d != 12)
            return int(d);
        if (std::floor(d) == d)
            return 0;
    }
    // "Apple CMS", "apple_cms" and "apple-cms" all become "applecms". Entries in the table below
    // must therefore be lower case and free of blanks, "_" and "-", or they can never match.
    static const QRegularExpression separators(u"[\\s_\\-]+"_s, QRegularExpression::UseUnicodePropertiesOption);
    const QString v = JsonUtil::toStr(value).trimmed().toLower().remove(separators);
    if (v.isEmpty())
        return 0;
    // The codes appear as texts as well, so a quoted "5" works like the number 5. The first entry
    // that contains the text decides, so a text should stand under one type only.
    static const QList<std::pair<int, QStringList>> names = {
        {LibraryType::AppleCms, {u"1"_s, u"applecms"_s, u"appcms"_s, u"maccms"_s, u"苹果cms"_s, u"苹果"_s}},
        {LibraryType::Jellyfin, {u"2"_s, u"jellyfin"_s}},
        {LibraryType::Emby, {u"3"_s, u"emby"_s}},
        {LibraryType::Iptv, {u"4"_s, u"iptv"_s, u"live"_s, u"直播"_s}},
        {LibraryType::Webdav, {u"5"_s, u"webdav"_s}},
        {LibraryType::Alist, {u"6"_s, u"alist"_s}},
        {LibraryType::Subsonic, {u"7"_s, u"subsonic"_s}},
        {LibraryType::Navidrom, {u"8"_s, u"navidrom"_s, u"navidrome"_s}},
        {LibraryType::GdMusic, {u"9"_s, u"gdmusic"_s, u"gd音乐台"_s, u"音乐台"_s}},
        {LibraryType::Local, {u"10"_s, u"local"_s, u"本地"_s, u"本地文件"_s}},
        {LibraryType::Audiobookshelf, {u"11"_s, u"audiobook"_s, u"audiobookshelf"_s, u"有声书"_s}},
        {LibraryType::FeiNiuMovie, {u"13"_s, u"feiniu"_s, u"feiniumovie"_s, u"fnos"_s, u"飞牛"_s, u"飞牛影视"_s}},
        {LibraryType::TavolenPro, {u"14"_s, u"tavolenpro"_s, u"tavolen"_s, u"tavolenpro服务"_s}},
        {LibraryType::Quark, {u"15"_s, u"quark"_s, u"夸克"_s, u"夸克网盘"_s}},
        {LibraryType::Drive115, {u"16"_s, u"115"_s, u"drive115"_s, u"pan115"_s, u"115网盘"_s}},
    };
    for (const auto &[code, texts] : names) {
        if (texts.contains(v))
            return code;
    }
    return 0;
}

QString ManageLibraryTool::typeLabel(int type)
{
    const QString name = getLibraryTypeName(type);
    return name.isEmpty() ? u"资源库"_s : name;
}

std::optional<QString> ManageLibraryTool::normalizeUrl(const std::optional<QString> &text, int type)
{
    // None means "no address given", and saveLibrary() then keeps the stored one. A blank address
    // therefore cannot clear it, unlike a blank account or password.
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    static const QRegularExpression trailingSlashes(u"/+$"_s);
    const bool web = t.startsWith(u"http://"_s) || t.startsWith(u"https://"_s);
    if (web)
        return QString(t).remove(trailingSlashes);
    if (type == LibraryType::Local)
        return t;
    return u"http://"_s + QString(t).remove(trailingSlashes);
}

bool ManageLibraryTool::isValidAddress(int type, const QString &url)
{
    return type == LibraryType::Local ? isLocalPath(url) : isHttpUrl(url);
}

// Looks for what a sign-in should have left in the record: a user id or a token, depending on the
// type. For the cookie drives it only checks that a cookie is there, and types in the default
// branch rest on the result of the login itself.
QString ManageLibraryTool::checkLoginState(const LibraryBean &library)
{
    const QJsonObject extend = library.extendMap();
    const QString signInFailed = u"资源库登录失败，请检查账号和密码。"_s;
    switch (library.typeCode()) {
    case LibraryType::Jellyfin:
    case LibraryType::Emby:
        return JsonUtil::toStr(extend.value(LibraryExtendKey::UserId)).isEmpty() ? signInFailed : QString();
    case LibraryType::Alist:
    case LibraryType::Audiobookshelf:
    case LibraryType::FeiNiuMovie:
    case LibraryType::TavolenPro:
        return JsonUtil::toStr(extend.value(LibraryExtendKey::Token)).isEmpty() ? signInFailed : QString();
    case LibraryType::Quark:
    case LibraryType::Drive115:
        return library.accountText().trimmed().isEmpty() ? u"资源库登录失败，请检查 Cookie。"_s : QString();
    default:
        return {};
    }
}

QString ManageLibraryTool::unavailableMessage(int code, const QString &message)
{
    const QString m = message.trimmed();
    if (m.isEmpty())
        return u"资源库不可用，请检查地址、账号和密码。"_s;
    // Codes 0 and -1 are left out of the text; -1 is what verifyLibrary() sets for its own login
    // message. Code 401 with "Denied" reads "资源库不可用：401 - Denied".
    if (code != 0 && code != -1)
        return u"资源库不可用："_s + QString::number(code) + u" - "_s + m;
    return u"资源库不可用："_s + m;
}

QString ManageLibraryTool::normalizeMatchText(const QString &text)
{
    static const QRegularExpression separators(u"[\\s_\\-/:\\\\]+"_s, QRegularExpression::UseUnicodePropertiesOption);
    return text.trimmed().toLower().remove(separators);
}

int ManageLibraryTool::resultLimit(const QJsonObject &args, int n)
{
    if (!args.contains(u"limit"_s))
        return n;
    const QJsonValue v = args.value(u"limit"_s);
    // An unreadable limit shows everything.
    const int m = JsonUtil::toInt(v, 0);
    // With 8 matches a limit of 3 gives 3, 20 gives 8, and 0 or -1 gives 8. The inner max keeps
    // the upper bound at 1 or more, since std::clamp is undefined when the upper bound lies below
    // the lower.
    if (m > 0)
        return std::clamp(m, 1, std::max(1, n));
    return n;
}

// Reports the first gap only. saveLibrary() passes the merged record, so an update may leave out
// whatever the stored library already has.
QString ManageLibraryTool::validateLibrary(const LibraryBean &library)
{
    if (library.nameText().trimmed().isEmpty())
        return u"请输入资源库名称。"_s;
    if (library.urlText().trimmed().isEmpty())
        return u"请输入资源库地址。"_s;
    const int type = library.typeCode();
    // AppleCms, Iptv, GdMusic and Local are absent from this list, so they can be saved without an
    // account.
    static const QList<int> needAccount = {LibraryType::Jellyfin,       LibraryType::Emby,
                                           LibraryType::Webdav,         LibraryType::Alist,
                                           LibraryType::Subsonic,       LibraryType::Navidrom,
                                           LibraryType::Audiobookshelf, LibraryType::FeiNiuMovie,
                                           LibraryType::TavolenPro,     LibraryType::Quark,
                                           LibraryType::Drive115};
    if (needAccount.contains(type) && library.accountText().isEmpty())
        return isCookieDrive(type) ? u"这个资源库类型需要 Cookie，请补充 Cookie。"_s
                                   : u"这个资源库类型需要账号，请补充账号。"_s;
    // Only these two types insist on a password; the other account types may be saved with an
    // empty one.
    if ((type == LibraryType::Webdav || type == LibraryType::Alist) && library.passwordText().isEmpty())
        return u"这个资源库类型需要密码，请补充密码。"_s;
    return {};
}

// Has to follow a write, so that lists and cached drivers do not go on using the old address or
// login. With neither a store nor drivers it does nothing.
void ManageLibraryTool::refreshLibraries()
{
    if (m_deps.store)
        m_deps.store->refreshLibraries();
    else if (m_deps.drivers)
        m_deps.drivers->clear();
}

// This coroutine and those it starts take their arguments by value, because a reference to a
// caller's object could dangle once a task is suspended.
QCoro::Task<AiToolResult> ManageLibraryTool::call(QJsonObject args, bool approved)
{
    const Action action = normalizeAction(readText(args, u"action"_s).value_or(QString()));
    if (action == Action::None)
        co_return failed(u"请说明要查询、新增、修改还是删除资源库。"_s);
    if (!m_deps.database)
        co_return broken(u"no database"_s);
    // Reading needs no confirmation, so `approved` is not passed on here.
    if (action == Action::List || action == Action::Query) {
        auto listing = listLibraries(std::move(args));
        co_return co_await std::move(listing);
    }
    if (action == Action::Delete) {
        auto deleting = deleteLibraries(std::move(args), approved);
        co_return co_await std::move(deleting);
    }
    auto saving = saveLibrary(action, std::move(args), approved);
    co_return co_await std::move(saving);
}

// Reads every stored library and filters in memory. All given conditions must hold together; with
// none given, every library is returned. A database error is handed back unchanged for the caller
// to report.
QCoro::Task<DbResult<QList<LibraryBean>>> ManageLibraryTool::matchLibraries(QJsonObject args)
{
    LibraryRepository repository(*m_deps.database, m_deps.settings);
    auto reading = repository.getAllLibraries();
    const DbResult<QList<LibraryBean>> all = co_await std::move(reading);
    if (!all.ok())
        co_return all;

    const int id = readId(args);
    const int type = readType(args);
    QList<std::pair<QString, QString>> texts; // field, normalised text
    for (const QString &key : {u"name"_s, u"url"_s, u"account"_s}) {
        const QString t = normalizeMatchText(readText(args, key).value_or(QString()));
        if (!t.isEmpty())
            texts << std::pair{key, t};
    }
    QList<std::pair<QString, int>> flags;
    for (const QString &key : {u"is_main"_s, u"is_search"_s, u"is_adult"_s}) {
        if (const std::optional<int> f = readFlagFilter(args, key))
            flags << std::pair{key, *f};
    }
    const QString keyword = normalizeMatchText(keywordOf(args));
    static const QRegularExpression scheme(u"^https?"_s);

    QList<LibraryBean> out;
    for (const LibraryBean &l : all.value()) {
        if (id >= 1 && l.idValue() != id)
            continue;
        if (type != 0 && l.typeCode() != type)
            continue;
        bool keep = true;
        for (const auto &[key, text] : texts) {
            const QString field = normalizeMatchText(key == u"name"_s  ? l.nameText()
                                                     : key == u"url"_s ? l.urlText()
                                                                       : l.accountText());
            bool hit = field.contains(text);
            if (!hit && key == u"url"_s) {
                const QString bare = QString(text).remove(scheme);
                hit = !bare.isEmpty() && field.contains(bare);
            }
            keep = keep && hit;
        }
        for (const auto &[key, value] : flags) {
            const int flag = key == u"is_main"_s ? l.isMain : key == u"is_search"_s ? l.isSearch : l.isAdult;
            keep = keep && flag == value;
        }
        // The keyword may occur in the name, address, account or type label. Normalising also
        // removes the blanks between the joined parts, so a keyword can run from one part into the
        // next.
        if (keep && !keyword.isEmpty()) {
            QStringList parts;
            for (const std::optional<QString> &p : {l.name, l.url, l.account}) {
                if (p && !p->isEmpty())
                    parts << *p;
            }
            parts << typeLabel(l.typeCode());
            keep = normalizeMatchText(parts.join(u' ')).contains(keyword);
        }
        if (keep)
            out << l;
    }
    co_return out;
}

QCoro::Task<AiToolResult> ManageLibraryTool::listLibraries(QJsonObject args)
{
    // The arguments are copied here, not moved, because resultLimit() still reads them afterwards.
    auto matching = matchLibraries(args);
    const DbResult<QList<LibraryBean>> matches = co_await std::move(matching);
    if (!matches.ok())
        co_return broken(matches.error());
    const int n = int(matches.value().size());
    // An empty list is a valid answer to a query, hence a success; deleteLibraries() treats the
    // same case as a failure.
    if (n == 0)
        co_return succeeded(u"没有找到符合条件的资源库。"_s);
    const int shown = resultLimit(args, n);
    AiToolResult answer = succeeded(shown == n ? u"找到 "_s + QString::number(n) + u" 个资源库，点击卡片可编辑。"_s
                                               : u"找到 "_s + QString::number(n) + u" 个资源库，已展示前 "_s
                                                     + QString::number(shown) + u" 个。"_s);
    answer.data = queryResult(u"query"_s, matches.value(), shown);
    co_return answer;
}

// Deletes only when exactly one library matches. The search is repeated on the approved call, so
// the decision rests on what is stored at that moment and not on what was shown earlier.
QCoro::Task<AiToolResult> ManageLibraryTool::deleteLibraries(QJsonObject args, bool approved)
{
    if (!hasLocator(args))
        co_return failed(u"删除资源库需要提供资源库 id、名称、地址、账号或类型等条件。"_s);
    auto matching = matchLibraries(args);
    const DbResult<QList<LibraryBean>> matches = co_await std::move(matching);
    if (!matches.ok())
        co_return broken(matches.error());
    const int n = int(matches.value().size());
    if (n == 0)
        co_return failed(u"没有找到要删除的资源库。"_s);
    // Holds for an approved call too: several matches are only listed as candidates, and the user
    // has to come back with an id.
    if (n > 1) {
        const int shown = resultLimit(args, n);
        AiToolResult answer = failed(shown == n
                                         ? u"匹配到 "_s + QString::number(n)
                                               + u" 个资源库，不能直接删除。请点击卡片查看后指定资源库 ID。"_s
                                         : u"匹配到 "_s + QString::number(n) + u" 个资源库，已展示前 "_s
                                               + QString::number(shown) + u" 个。请点击卡片查看后指定资源库 ID。"_s);
        answer.data = queryResult(u"delete_candidates"_s, matches.value(), shown);
        co_return answer;
    }

    const LibraryBean library = matches.value().first();
    const QString what = library.nameText() + u"（ID "_s + idText(library) + u"，"_s + typeLabel(library.typeCode())
                         + u"，"_s + library.urlText() + u"）"_s;
    if (!approved) {
        // The tap deletes this very library, found again by id, type and address.
        QJsonObject pinned{{u"action"_s, u"delete"_s},
                           {u"library_id"_s, library.idValue()},
                           {u"library_type"_s, library.typeCode()}};
        // The address narrows the second search further. If the library has since moved to an
        // address that does not contain this one, nothing matches and nothing is deleted. The name
        // and keyword of the first call are not carried over.
        if (!library.urlText().isEmpty())
            pinned.insert(u"url"_s, library.urlText());
        QStringList description;
        if (const QString account = accountPart(library); !account.isEmpty())
            description << account;
        description << u"该资源库的观看记录会一并删除"_s;
        co_return confirmation(u"请确认是否删除这个资源库。"_s,
                               AiConfirmOption{u"确认删除资源库："_s + what, description.join(u"；"_s), {}, pinned});
    }

    LibraryRepository repository(*m_deps.database, m_deps.settings);
    auto removing = repository.deleteLibrary(library);
    const DbResult<bool> removed = co_await std::move(removing);
    if (!removed.ok())
        co_return broken(removed.error());
    // No database error, yet not deleted: this is told to the user as a plain failure, and the
    // lists are not refreshed.
    if (!removed.value())
        co_return failed(u"资源库删除失败，请稍后再试。"_s);
    AppLogger::info(u"AI 删除资源库 "_s + LibraryStore::logText(library));
    refreshLibraries();
    co_return succeeded(u"已删除资源库："_s + what + u"。"_s);
}

// Three steps, each run only if the one before succeeded: reach the library, sign in, then inspect
// the login state. On success it returns the record from the login, not the one passed in, so that
// what the sign-in added gets stored.
QCoro::Task<DriverResult<LibraryBean>> ManageLibraryTool::verifyLibrary(LibraryBean record)
{
    // Without drivers nothing can be checked, so the save is refused and not let through
    // unchecked.
    if (!m_deps.drivers)
        co_return DriverResult<LibraryBean>::fail();
    LibraryFacade facade(*m_deps.drivers, record);
    auto checking = facade.checkAvailable();
    const DriverResult<QVariant> available = co_await std::move(checking);
    if (!available.success)
        co_return DriverResult<LibraryBean>::failedAs(available);
    auto signingIn = facade.login();
    DriverResult<LibraryBean> login = co_await std::move(signingIn);
    // A success without data is returned as it is; saveLibrary() tests for both.
    if (!login.success || !login.data)
        co_return login;
    // A login that reports success can still lack the user id or token the type needs, and storing
    // such a record would leave an unusable library.
    const QString state = checkLoginState(*login.data);
    if (!state.isEmpty())
        co_return DriverResult<LibraryBean>::fail(state, -1);
    co_return login;
}

// Checks the arguments, finds the library they mean, merges both into one record and validates it.
// Without approval it stops there with the confirmation; with approval it verifies the record and
// writes it. Both calls run the same first half, so a change in the stored data between them is
// noticed.
QCoro::Task<AiToolResult> ManageLibraryTool::saveLibrary(Action action, QJsonObject args, bool approved)
{
    for (auto it = args.constBegin(); it != args.constEnd(); ++it) {
        if (it.value().isString() && it.value().toString().size() > kMaxTextLength)
            co_return failed(u"资源库信息过长，请检查后再试。"_s);
    }
    // The type is required for an update as well; it is not taken from the stored library.
    const int type = readType(args);
    if (type == 0)
        co_return failed(u"请先确认资源库类型，例如 Emby、Jellyfin、飞牛、Navidrom。"_s);
    const std::optional<QString> url = normalizeUrl(readText(args, u"url"_s), type);
    if (url && !isValidAddress(type, *url))
        co_return failed(u"资源库地址格式不正确。网络服务需要 http 或 https 地址。"_s);
    // These stay optional on purpose: none means the field was not mentioned, while an empty text
    // is a value that replaces the stored one.
    const std::optional<QString> account = readText(args, u"account"_s);
    std::optional<QString> password = readText(args, u"password"_s);
    if (isCookieDrive(type))
        password = QString();
    const std::optional<QString> userAgent = readText(args, u"user_agent"_s, u"userAgent"_s);
    const std::optional<QString> name = readText(args, u"name"_s);
    const int id = readId(args);

    // The library this call is about: by id, else by address and account.
    std::optional<LibraryBean> existing;
    LibraryRepository repository(*m_deps.database, m_deps.settings);
    // A given id decides alone. If no library has it, the address is not tried, and `existing`
    // stays empty.
    if (id >= 1) {
        auto reading = repository.getLibraryById(id);
        const DbResult<std::optional<LibraryBean>> found = co_await std::move(reading);
        if (!found.ok())
            co_return broken(found.error());
        existing = found.value();
    } else if (url) {
        auto reading = repository.findLibraryByUrl(*url, account.value_or(QString()));
        const DbResult<std::optional<LibraryBean>> found = co_await std::move(reading);
        if (!found.ok())
            co_return broken(found.error());
        existing = found.value();
    }

    // An upsert needs the address even when its id was found. Past these three checks, an add has
    // no existing library, an update has one, and an upsert may go either way.
    if ((action == Action::Add || action == Action::Upsert) && !url)
        co_return failed(u"新增资源库需要提供资源库地址。"_s);
    if (action == Action::Update && !existing)
        co_return failed(u"没有找到要修改的资源库，请提供资源库 id，或提供资源库地址用于匹配。"_s);
    if (action == Action::Add && existing)
        co_return failed(u"已存在相同地址的资源库，如需覆盖请说明“修改这个资源库”。"_s);

    LibraryBean record;
    // No argument can set these fields, so they are carried over; otherwise an update would
    // overwrite them with blanks. The id also marks the record as an update in the steps below.
    if (existing) {
        record.id = existing->id;
        record.header = existing->header;
        record.extend = existing->extend;
        record.sortIndex = existing->sortIndex;
    }
    // With "bob" stored, a missing account keeps "bob" and an empty one gives an empty text.
    // Nothing given and nothing stored gives an empty text too.
    const auto pick = [](const std::optional<QString> &given, const std::optional<QString> &stored) {
        return given ? *given : stored.value_or(QString());
    };
    // Only a missing name falls back to the stored one or the type label. A name given as blank
    // stays blank and is refused by validateLibrary().
    record.name = name ? *name : existing ? existing->nameText() : typeLabel(type);
    record.type = type;
    record.url = url ? *url : existing ? existing->urlText() : QString();
    record.account = pick(account, existing ? existing->account : std::nullopt);
    record.password = isCookieDrive(type) ? QString() : pick(password, existing ? existing->password : std::nullopt);
    record.userAgent = pick(userAgent, existing ? existing->userAgent : std::nullopt);
    // A new library starts as main and searchable but not adult; an existing one keeps its flags
    // unless the call names them.
    record.isMain = readFlag(args, u"is_main"_s, existing ? existing->isMain : 1);
    record.isSearch = readFlag(args, u"is_search"_s, existing ? existing->isSearch : 1);
    record.isAdult = readFlag(args, u"is_adult"_s, existing ? existing->isAdult : 0);
    // Runs before the confirmation, so the user is not asked to approve a record that lacks a
    // required field.
    if (const QString invalid = validateLibrary(record); !invalid.isEmpty())
        co_return failed(invalid);

    if (!approved) {
        // The tap runs these arguments again from the start: the library found now, its type
        // and the address as written here; the other keys as the model gave them.
        QJsonObject pinned = args;
        // Both spellings have to go, as a leftover "libraryId" would be read again when no
        // "library_id" is set. An upsert with the unknown id 99 thus becomes an add without any
        // id.
        pinned.remove(u"libraryId"_s);
        pinned.remove(u"type"_s);
        pinned.remove(u"library_id"_s);
        // An upsert is settled here as the add or update the user is shown. If the library appears
        // or vanishes before the tap, the second call fails and does not quietly do the other
        // thing.
        pinned.insert(u"action"_s, record.id ? u"update"_s : u"add"_s);
        if (record.id)
            pinned.insert(u"library_id"_s, record.idValue());
        pinned.insert(u"library_type"_s, type);
        if (url)
            pinned.insert(u"url"_s, *url);
        else
            pinned.remove(u"url"_s);

        QStringList description;
        // Address and type are listed only when they differ from the stored ones, so the
        // description shows what the update would change.
        if (existing && existing->urlText() != record.urlText())
            description << u"地址："_s + existing->urlText() + u" → "_s + record.urlText();
        if (existing && existing->typeCode() != type)
            description << u"类型："_s + typeLabel(existing->typeCode()) + u" → "_s + typeLabel(type);
        if (const QString a = accountPart(record); !a.isEmpty())
            description << a;
        // Appears only for a password given in this call; one kept from the stored library was not
        // part of it.
        if (!isCookieDrive(type) && password && !password->isEmpty())
            description << u"密码已隐藏，它已随对话发送给 AI 接口"_s;
        const QString label = record.id ? u"确认修改资源库："_s + record.nameText() + u"（ID "_s + idText(record)
                                              + u"，"_s + typeLabel(type) + u"）"_s
                                        : u"确认添加资源库："_s + record.nameText() + u"（"_s + typeLabel(type)
                                              + u"，"_s + record.urlText() + u"）"_s;
        co_return confirmation(record.id ? u"请确认是否修改这个资源库。"_s : u"请确认是否添加这个资源库。"_s,
                               AiConfirmOption{label, description.join(u"；"_s), {}, pinned});
    }

    // Reached only with approval. A library that cannot be reached or signed in to is not written,
    // and the driver's message is passed to the user.
    auto verifying = verifyLibrary(record);
    const DriverResult<LibraryBean> verified = co_await std::move(verifying);
    if (!verified.success || !verified.data)
        co_return failed(unavailableMessage(verified.code, verified.message.value_or(QString())));

    LibraryBean stored = *verified.data;
    AppLogger::info(u"AI 保存资源库 "_s + LibraryStore::logText(stored));
    const QString what = u"（"_s + typeLabel(stored.typeCode()) + u"，"_s + stored.urlText() + u"）。"_s;
    // The id of the verified record chooses between insert and update, not `existing`.
    if (!stored.id) {
        auto inserting = repository.insertLibrary(stored);
        const DbResult<LibraryBean> inserted = co_await std::move(inserting);
        if (!inserted.ok())
            co_return broken(inserted.error());
        refreshLibraries();
        co_return succeeded(u"已添加资源库："_s + inserted.value().nameText() + what);
    }
    auto updating = repository.updateLibrary(stored);
    const DbResult<bool> updated = co_await std::move(updating);
    // Comes before the result is looked at, so lists and drivers are renewed even when the update
    // failed. The insert above refreshes only after a success.
    refreshLibraries();
    if (!updated.ok())
        co_return broken(updated.error());
    if (!updated.value())
        co_return failed(u"资源库修改失败，请稍后再试。"_s);
    co_return succeeded(u"已修改资源库："_s + stored.nameText() + what);
}
