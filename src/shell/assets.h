// The interface files compiled into the program, each a complete Brotli stream, and the
// rules by which the page scheme finds the file for a request path.
#pragma once

#include "lib/json.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zk::shell {

struct AssetEntry {
  std::string_view path;  // "/index.html"
  std::span<const unsigned char> stored;
};

struct AssetTable {
  std::span<const AssetEntry> entries;
  // The content-security-policy source of the script: 'sha256-<base64 of the digest of /app.js>'.
  std::string_view script_hash;
};

// The table built into this program (generated at build time).
const AssetTable& embedded_assets();
// The window icon as a PNG file (not compressed further).
std::span<const unsigned char> embedded_icon_png();

// The stored bytes under exactly this key, or nullptr.
const AssetEntry* find_asset(const AssetTable& table, std::string_view key);

// Decompresses one complete Brotli stream; nullopt when it is damaged or incomplete.
std::optional<std::string> decompress(std::span<const unsigned char> stored);

struct ServedAsset {
  std::string key;  // the table key actually served
  std::string bytes;
  std::string content_type;
};

// The key a request path names: one trailing "/" dropped, percent-decoded, empty and "."
// components dropped; an empty path names "/index.html".
std::string asset_key(std::string_view url_path);

// Serves a request path: the key, then key + ".html", key + "/index.html", then the page.
// A stream that does not decompress counts as absent. nullopt only when even the page is.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view url_path);

// The page document with the host's answers to the page's first reads put in: a JSON data
// block (never run) with the id "page-answers", just before the end of the head. Every "<",
// ">", "&" and non-ASCII character in it is escaped, so no answer can end the block early
// or depend on how the document's encoding is found.
std::string with_page_answers(std::string page, const Json& answers);

// The page's script: the one file whose digest the content-security policy admits inline.
inline constexpr std::string_view page_script_key = "/app.js";

// The page document with its own stylesheets and its script written into it, so it starts
// without fetching them: each <link rel="stylesheet" href="NAME"> of a file in the table
// becomes a <style> element with the file's text, and <script src="app.js"></script>
// (page_script_key) a script element with its text, which the policy admits by its digest.
// A file that is missing, damaged or holds text that would end its element early, or that
// the parser would change (so the digest no longer matched), stays a reference.
std::string with_page_files(std::string page, const AssetTable& table);

// The content type by the key's extension.
std::string content_type_for(std::string_view key);

}  // namespace zk::shell
