#pragma once

#include <dlfcn.h>

namespace klv {

// Sets `function` to the symbol `name` of a library opened with dlopen;
// false when the library lacks it.
template <typename Function>
bool lookUpSymbol(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace klv
