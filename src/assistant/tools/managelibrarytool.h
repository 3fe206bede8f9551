#pragma once

#include "assistant/agent/aitool.h"
#include "assistant/tools/aitooldeps.h"
#include "core/db/dbresult.h"
#include "library/driver/driverresult.h"
#include "library/records/librarybean.h"

#include <optional>

// "manage_library": lists and queries the stored libraries at once; adds, changes and deletes one
// only on the tap of the one confirmation it answers first (showing the library, the old and new
// address and account, never the password). A change is stored only after the library answered
// its check and signed in; an add never covers a library of the same address and account.
class ManageLibraryTool : public AiTool
{
public:
    enum class Action { None, List, Query, Add, Update, Upsert, Delete };

    explicit ManageLibraryTool(AiToolDeps deps);

    QString name() const override;
    QCoro::Task<AiToolResult> call(QJsonObject args, bool approved) override;

    static Action normalizeAction(const QString &value);
    // Whether an action of that text changes the library store.
    static bool changesLibraries(const QString &action);
    // A type code (1 to 11, 13 to 16) from a number, a code text or a name; 0 when none.
    static int resolveLibraryType(const QJsonValue &value);
    // getLibraryTypeName, or "资源库" for a type without name.
    static QString typeLabel(int type);
    // None for a blank text; for every type but a local folder an address gets "http://" when it
    // has no scheme and loses its trailing "/".
    static std::optional<QString> normalizeUrl(const std::optional<QString> &text, int type);
    static bool isValidAddress(int type, const QString &url);
    // An empty text when the stored login state is what the type needs.
    static QString checkLoginState(const LibraryBean &library);
    static QString unavailableMessage(int code, const QString &message);
    // Trimmed, lower case, without blanks, "_", "-", "/", ":" and "\".
    static QString normalizeMatchText(const QString &text);
    // How many of `n` matches to show.
    static int resultLimit(const QJsonObject &args, int n);
    // A validation text, or an empty one for a record that may be checked.
    static QString validateLibrary(const LibraryBean &library);

private:
    QCoro::Task<AiToolResult> listLibraries(QJsonObject args);
    QCoro::Task<AiToolResult> deleteLibraries(QJsonObject args, bool approved);
    QCoro::Task<AiToolResult> saveLibrary(Action action, QJsonObject args, bool approved);
    QCoro::Task<DbResult<QList<LibraryBean>>> matchLibraries(QJsonObject args);
    QCoro::Task<DriverResult<LibraryBean>> verifyLibrary(LibraryBean record);
    void refreshLibraries();

    AiToolDeps m_deps;
};
