#pragma once

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

// Calls `fn` and returns its result; a "no such element" failure (std::out_of_range,
// std::bad_optional_access, std::bad_variant_access) gives nullopt instead. Any other exception
// passes through.
template<typename F>
auto callIgnoringStateError(F &&fn) -> std::optional<std::invoke_result_t<F>>
{
    static_assert(!std::is_void_v<std::invoke_result_t<F>>, "the function must return a value");
    try {
        return std::forward<F>(fn)();
    } catch (const std::out_of_range &) {
        return std::nullopt;
    } catch (const std::bad_optional_access &) {
        return std::nullopt;
    } catch (const std::bad_variant_access &) {
        return std::nullopt;
    }
}
