#include "common/JsonLiteral.h"

namespace klv {

std::string compactJson(const Dict& value, const std::string& fallback) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return fallback;
    }
}

std::string jsonLiteral(const Dict& value) {
    std::string text = compactJson(value, "null");
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
            static_cast<unsigned char>(text[i + 1]) == 0x80) {
            unsigned char last = static_cast<unsigned char>(text[i + 2]);
            if (last == 0xA8 || last == 0xA9) {
                escaped += last == 0xA8 ? "\\u2028" : "\\u2029";
                i += 2;
                continue;
            }
        }
        escaped += text[i];
    }
    return escaped;
}

}  // namespace klv
