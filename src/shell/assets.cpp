/*
 * Turns request paths into files from a table of Brotli streams, and writes data and files into
 * the page's HTML. A request runs from serve_asset through asset_key, which gives the canonical
 * key, to find_asset and decompress. with_page_files takes the same route by way of inlinable,
 * which also refuses text that cannot stand inside its element. Nothing is cached, so a file is
 * decompressed anew each time it is asked for, and failures travel as nullopt or a null pointer.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace zk::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it stays as it is, so "%4" and "%zz" come out unchanged.
// Decoding is done once: "%2541" gives "%41".
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Only `text` is folded, and only its ASCII letters, so `lower` must already be in lower case.
bool contains_folded(std::string_view text, std::string_view lower) {
  const auto at = std::search(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
  return at != text.end();
}

// The text of a file of the table that may stand inside its element, or nullopt.
std::optional<std::string> inlinable(const AssetTable& table, std::string_view name, bool script) {
  if (name.empty() || name.find(':') != std::string_view::npos) return std::nullopt;
  // The name is taken relative to the root, so "app.js" and "./app.js" both become "/app.js".
  const std::string key = asset_key("/" + std::string(name));
  // The policy's digest covers this one script; any other would be blocked if it were written
  // inline.
  if (script && key != page_script_key) return std::nullopt;
  const AssetEntry* entry = find_asset(table, key);
  if (entry == nullptr) return std::nullopt;
  std::optional<std::string> text = decompress(entry->stored);
  if (!text) return std::nullopt;
  if (script) {
    // The parser turns CR and NUL into other characters, which would change the digest;
    // "<!--" can make it read past the end tag.
    if (contains_folded(*text, "</script") || contains_folded(*text, "<!--") ||
        text->find_first_of(std::string_view("\r\0", 2)) != std::string::npos) {
      return std::nullopt;
    }
  } else if (contains_folded(*text, "</style")) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

const AssetEntry* find_asset(const AssetTable& table, std::string_view key) {
  for (const AssetEntry& entry : table.entries) {
    if (entry.path == key) return &entry;
  }
  return nullptr;
}

std::optional<std::string> decompress(std::span<const unsigned char> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(stored.size());
  constexpr std::size_t piece = 4096;
  std::size_t offset = 0;
  unsigned char buffer[piece];
  for (;;) {
    // Input is offered in pieces of at most 4096 bytes: 10000 stored bytes go in as 4096, 4096 and
    // 1808 when each piece is consumed whole.
    std::size_t available_in = std::min(piece, stored.size() - offset);
    const uint8_t* next_in = stored.data() + offset;
    const uint8_t* const piece_start = next_in;
    BrotliDecoderResult result;
    do {
      // The output buffer starts afresh on each call, while available_in and next_in carry on
      // where the decoder stopped.
      std::size_t available_out = sizeof buffer;
      uint8_t* next_out = buffer;
      result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Counts the bytes the decoder consumed, not those offered; the check for trailing bytes below
    // depends on this.
    offset += static_cast<std::size_t>(next_in - piece_start);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the stored data is not what was written.
      if (offset != stored.size()) return std::nullopt;
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (offset >= stored.size()) return std::nullopt;  // stream ends early
  }
}

// Decoding comes before the split, so an encoded slash separates components too: "/a%2Fb//./c/"
// gives "/a/b/c". A ".." is kept as an ordinary component.
std::string asset_key(std::string_view url_path) {
  if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
  const std::string decoded = percent_decode(url_path);
  std::string key;
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t slash = decoded.find('/', start);
    if (slash == std::string::npos) slash = decoded.size();
    const std::string_view part = std::string_view(decoded).substr(start, slash - start);
    if (!part.empty() && part != ".") {
      key.push_back('/');
      key.append(part);
    }
    start = slash + 1;
  }
  return key.empty() ? std::string("/index.html") : key;
}

// Invalid UTF-8 in an answer is replaced in the dump rather than making it throw.
std::string with_page_answers(std::string page, const Json& answers) {
  std::string block = R"(<script type="application/json" id="page-answers">)";
  // Outside its strings JSON text has none of these characters.
  for (char c : answers.dump(-1, ' ', true, Json::error_handler_t::replace)) {
    // A JSON parser reads these escapes back as the same characters, so the answers keep their
    // values.
    switch (c) {
      case '<': block += "\\u003c"; break;
      case '>': block += "\\u003e"; break;
      case '&': block += "\\u0026"; break;
      default: block += c;
    }
  }
  block += "</script>\n";
  const auto at = page.find("</head>");
  // Without a "</head>" the block goes to the very start of the page.
  page.insert(at == std::string::npos ? 0 : at, block);
  return page;
}

std::string with_page_files(std::string page, const AssetTable& table) {
  struct Form {
    std::string_view open, close, element_open, element_close;
    bool script;
  };
  static constexpr Form forms[] = {
      {R"(<link rel="stylesheet" href=")", R"(">)", "<style>", "</style>", false},
      {R"(<script src=")", R"("></script>)", "<script>", "</script>", true},
  };
  std::size_t from = 0;
  for (;;) {
    const Form* form = nullptr;
    std::size_t at = std::string::npos;
    for (const Form& f : forms) {
      const std::size_t found = page.find(f.open, from);
      // npos is the largest value, so a form that is not found never wins, and the earlier of two
      // hits does.
      if (found < at) {
        at = found;
        form = &f;
      }
    }
    if (form == nullptr) return page;
    const std::size_t name_at = at + form->open.size();
    const std::size_t name_end = page.find(form->close, name_at);
    if (name_end == std::string::npos) return page;
    const std::size_t end = name_end + form->close.size();
    std::optional<std::string> text = inlinable(table, std::string_view(page).substr(name_at, name_end - name_at),
                                                form->script);
    if (!text) {
      from = end;
      continue;
    }
    std::string element;
    element.reserve(form->element_open.size() + text->size() + form->element_close.size());
    element.append(form->element_open).append(*text).append(form->element_close);
    // For <script src="app.js"></script> at 100, name_at is 113, name_end 119 and end 130, so 30
    // characters give way to the element.
    page.replace(at, end - at, element);
    // What was written in is never read again as markup.
    from = at + element.size();
  }
}

std::string content_type_for(std::string_view key) {
  auto ends = [&](std::string_view ext) { return key.ends_with(ext); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

// For "/settings/" the candidates are "/settings", "/settings.html", "/settings/index.html" and
// "/index.html", so an unknown path is answered with the page rather than with nullopt.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view url_path) {
  const std::string key = asset_key(url_path);
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    const AssetEntry* entry = find_asset(table, candidate);
    if (entry == nullptr) continue;
    auto bytes = decompress(entry->stored);
    if (!bytes) continue;
    // Key and type come from the candidate found, so a path that fell back to the page is typed as
    // HTML.
    return ServedAsset{candidate, std::move(*bytes), content_type_for(candidate)};
  }
  return std::nullopt;
}

}  // namespace zk::shell
