#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// The load state of a page or of a service's list, in this order.
namespace PageState {
Q_NAMESPACE
enum class KStatusType { LOADING, EMPTY, ERROR, MAIN };
Q_ENUM_NS(KStatusType)
} // namespace PageState

using KStatusType = PageState::KStatusType;

// One load state; replaced as a whole, never changed in place. QML reads `status` as its index and
// `errorMessage` as undefined when absent.
struct PageStateBean
{
    Q_GADGET
    Q_PROPERTY(int status READ statusIndex)
    Q_PROPERTY(QVariant errorMessage READ errorMessageValue)
    Q_PROPERTY(QVariant message READ messageValue)
    Q_PROPERTY(bool isEmpty READ isEmpty)
public:
    KStatusType status = KStatusType::LOADING;
    // Shown by the error view; absent shows the default text.
    std::optional<QString> errorMessage;
    // Carried for pages that show a loading or error text themselves.
    std::optional<QString> message;

    PageStateBean() = default;
    explicit PageStateBean(KStatusType s, std::optional<QString> error = std::nullopt)
        : status(s)
        , errorMessage(std::move(error))
    {
    }

    static PageStateBean loading(std::optional<QString> text = std::nullopt)
    {
        PageStateBean b(KStatusType::LOADING);
        b.message = std::move(text);
        return b;
    }
    static PageStateBean main() { return PageStateBean(KStatusType::MAIN); }
    static PageStateBean empty() { return PageStateBean(KStatusType::EMPTY); }
    // The error view shows its default text: `text` goes to `message`.
    static PageStateBean error(std::optional<QString> text = std::nullopt)
    {
        PageStateBean b(KStatusType::ERROR);
        b.message = std::move(text);
        return b;
    }

    bool isEmpty() const { return status == KStatusType::EMPTY; }
    int statusIndex() const { return static_cast<int>(status); }
    QVariant errorMessageValue() const { return errorMessage ? QVariant(*errorMessage) : QVariant(); }
    QVariant messageValue() const { return message ? QVariant(*message) : QVariant(); }
    bool operator==(const PageStateBean &) const = default;
};

Q_DECLARE_METATYPE(PageStateBean)
