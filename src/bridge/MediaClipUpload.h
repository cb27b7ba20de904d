#pragma once

#include <optional>
#include <string>

#include "common/Dict.h"

namespace klv {

struct MediaClipUpload {
    std::string filename;
    std::string dataBase64;
};

// "filename" (else "name", else "varar-loop.mp4") and "dataBase64" (else
// "data", else empty), each only when it is a string.
MediaClipUpload readMediaClipUpload(const Dict& params);

// The clip's bytes: a Base64 data URL loses everything up to its first comma;
// characters outside the Base64 alphabet are skipped. No value when what is
// left is not a whole Base64 text, padding inside the text included.
std::optional<std::string> decodeMediaClipData(const std::string& text);

// "/__klv_media/" + the stored name, percent-encoded for a URL path.
std::string mediaClipPath(const std::string& storedName);

}  // namespace klv
