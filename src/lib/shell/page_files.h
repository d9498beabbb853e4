#pragma once
// Serving the embedded page: finding a request's file in the table, its content type and its
// decompressed bytes.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "lib/shell/embedded_asset.h"
#include "platform/window_shell.h"

namespace corvane {

// The entry whose path equals `path` exactly (leading "/" included, case-sensitive), or nullptr.
const EmbeddedAsset* find_page_file(std::span<const EmbeddedAsset> table, std::string_view path);

// The content type for a file name by its extension (case-insensitive): "text/html" for .html,
// "text/javascript" for .js and .mjs (the page's module script needs a script type), "text/css",
// "image/svg+xml", and so on; "application/octet-stream" for anything unknown.
std::string_view content_type_for(std::string_view path);

// The entry's bytes decompressed; an error text when the stored data is not valid Brotli.
Result<std::string> decompress_page_file(const EmbeddedAsset& asset);

// The answer to a request for `path`: the file's bytes and content type, or nullopt when the table
// holds no such path (or its data does not decompress).
std::optional<platform::PageFile> serve_page_file(std::span<const EmbeddedAsset> table, std::string_view path);

}  // namespace corvane
