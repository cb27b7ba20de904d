#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/ByteRange.h"

namespace klv {

class HttpConnection;

// Answers with a whole file (200) or one byte range of it (206) and closes
// the connection. Small bodies are read and sent with the head; larger ones
// are sent from the page cache by the kernel. A path that is not a regular
// file gets the 404 answer; a directory is never served.
void serveFile(const std::shared_ptr<HttpConnection>& connection, const std::filesystem::path& file,
               std::string_view method, std::string_view rangeValue);

// The head of a file answer: 206 with Content-Range when `range` is given,
// else 200 with the whole size, both with Accept-Ranges and without CORS.
std::string fileResponseHead(std::string_view mime, std::int64_t size, const std::optional<ByteRange>& range);

// Up to `length` bytes of an open file from `offset`; fewer at the end of the
// file, nothing when `length` is not positive or reading fails.
std::optional<std::string> readSlice(int fd, std::uint64_t offset, std::int64_t length);

}  // namespace klv
