/*
 * Answers the page's file requests from a table of Brotli-compressed embedded entries.
 * serve_page_file looks the request path up exactly with find_page_file, decompresses that entry's
 * bytes and pairs them with the content type named by the entry's extension. A missing entry and
 * an entry whose data does not decompress both end in nullopt, so a caller cannot tell them apart.
 */
#include "lib/shell/page_files.h"

#include <algorithm>
#include <array>

#include "platform/brotli.h"

namespace corvane {

namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

// Searched in order, and the first matching suffix wins. Each extension keeps its leading dot, so
// "a.mjs" never matches ".js", because its last three characters are "mjs".
constexpr std::array<ContentType, 16> kContentTypes{{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".svg", "image/svg+xml"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain"},
}};

// Only ASCII letters are folded to lower case; every other byte must match exactly, so "App.JS"
// ends with ".js".
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
                      return lower(a) == lower(b);
                    });
}

}  // namespace

const EmbeddedAsset* find_page_file(std::span<const EmbeddedAsset> table, std::string_view path) {
  for (const auto& asset : table) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::string_view content_type_for(std::string_view path) {
  // Only the last segment names the file.
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  for (const auto& entry : kContentTypes) {
    // The name must be longer than the extension, so a file called just ".html" gets
    // application/octet-stream.
    if (path.size() > entry.extension.size() && ends_with_ignoring_case(path, entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}

Result<std::string> decompress_page_file(const EmbeddedAsset& asset) {
  auto bytes = platform::decode_brotli(asset.data);
  // The decoder's text is prefixed with the entry's path and ": ", so the failing file can be
  // named.
  if (!bytes) return make_error(std::string(asset.path) + ": " + bytes.error());
  return bytes;
}

std::optional<platform::PageFile> serve_page_file(std::span<const EmbeddedAsset> table, std::string_view path) {
  const EmbeddedAsset* asset = find_page_file(table, path);
  if (asset == nullptr) return std::nullopt;
  auto bytes = decompress_page_file(*asset);
  if (!bytes) return std::nullopt;
  return platform::PageFile{std::string(content_type_for(asset->path)), std::move(bytes).value()};
}

}  // namespace corvane
