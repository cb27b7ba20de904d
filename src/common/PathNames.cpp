/*
 * Cuts file names out of path text without copying: each result is a view into the caller's text
 * and lives no longer than it. The two extension functions first take the last component and then
 * split it at the dot that extensionDot finds, so they agree on where a name ends.
 */
#include "common/PathNames.h"

namespace klv {
namespace {

// For "archive.tar.gz" this gives 11, so the extension is "gz" and the rest "archive.tar".
std::size_t extensionDot(std::string_view component) {
    std::size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    return dot;
}

}  // namespace

std::string_view lastPathComponent(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view pathExtension(std::string_view path) {
    std::string_view component = lastPathComponent(path);
    std::size_t dot = extensionDot(component);
    return dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
}

std::string_view lastComponentWithoutExtension(std::string_view path) {
    std::string_view component = lastPathComponent(path);
    std::size_t dot = extensionDot(component);
    return dot == std::string_view::npos ? component : component.substr(0, dot);
}

}  // namespace klv
