// The embedded interface files and the page scheme's lookup rules.
#include "shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>
#include <set>

namespace zk::shell {
namespace {

// `size` goes in as the buffer's capacity and comes back as the number of bytes written, so the
// final resize cuts the worst-case buffer down to the stream itself. Left at full size, the
// padding zeros would trail the stream, and trailing bytes make `decompress` refuse it.
std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// The span borrows the string's memory, so the string must outlive it and must not be changed
// meanwhile. A temporary is fine as an argument inside one expression, as it lives until that
// expression ends.
std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string read_file(const std::string& path) {
  // Binary mode keeps line endings as they are on disk, which a byte-for-byte comparison needs. A
  // file that cannot be opened reads as "".
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, HoldTheBuiltFilesAndTheScriptHash) {
  const AssetTable& table = embedded_assets();
  std::set<std::string> paths;
  // The comparison is with the full set, so a file added to or dropped from the build must be
  // matched in this list; the order of the table does not matter.
  for (const AssetEntry& e : table.entries) paths.emplace(e.path);
  EXPECT_EQ(paths, (std::set<std::string>{"/index.html", "/app.css", "/mark.svg", "/xterm.css", "/app.js", "/term.js",
                                          "/qr.js", "/realtime.js", "/webgl.js"}));

  for (const AssetEntry& e : table.entries) {
    const std::string name(e.path);
    // Decompressing twice shows that the first pass leaves the stored bytes as they were and that
    // the result does not depend on earlier calls.
    auto first = decompress(e.stored);
    auto second = decompress(e.stored);
    ASSERT_TRUE(first.has_value()) << name;
    ASSERT_TRUE(second.has_value()) << name;
    EXPECT_EQ(*first, *second) << name;
    // What is served is exactly what the interface build produced.
    EXPECT_EQ(*first, read_file(std::string(ZELKWALL_BINARY_DIR) + "/ui" + name)) << name;
    EXPECT_LT(e.stored.size(), first->size()) << name << " is stored compressed";
  }

  // The digest is taken over the decompressed script, since a browser hashes the text it runs and
  // not the stored stream.
  const auto script = decompress(find_asset(table, "/app.js")->stored);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script->data()), script->size(), digest);
  // A SHA-256 digest is 32 bytes, which base64 turns into 44 characters; with the closing zero
  // that `EVP_EncodeBlock` writes this takes 45 of the 64 bytes. The returned count leaves out
  // that zero, so `n` is the exact length for the string. The quotes and the `sha256-` prefix are
  // the form a content security policy expects.
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  EXPECT_EQ(table.script_hash, "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'");
}

TEST(EmbeddedAssets, EmbeddedIconIsAPng) {
  const auto icon = embedded_icon_png();
  // A PNG signature has 8 bytes, so a usable image must be longer. Its first byte is not a letter,
  // and the check below therefore starts at offset 1.
  ASSERT_GT(icon.size(), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.data()) + 1, 3), "PNG");
}

// A small table built by hand, one entry for each lookup rule. Members are initialized in the
// order of declaration: the compressed texts must come before `entries`, which takes views of
// them, and `entries` before `table`. Moving a text below `entries` would make a view of a string
// that does not exist yet.
class AssetLookup : public ::testing::Test {
 protected:
  std::string page = compress("<!doctype html>page");
  std::string css = compress("body{}");
  std::string docs = compress("docs page");
  std::string guide = compress("guide index");
  std::string spaced = compress("spaced");
  // Damaged in two ways: a byte in the middle is changed, which XOR with a nonzero value
  // guarantees, and the last two bytes are cut off, so the stream also lacks its end.
  std::string damaged = [this] {
    std::string d = compress(std::string(5000, 'x') + "tail");
    d[d.size() / 2] = static_cast<char>(d[d.size() / 2] ^ 0x5a);
    d.resize(d.size() - 2);
    return d;
  }();
  std::vector<AssetEntry> entries{
      {"/index.html", bytes_of(page)},     {"/app.css", bytes_of(css)},        {"/docs.html", bytes_of(docs)},
      {"/guide/index.html", bytes_of(guide)}, {"/a b.css", bytes_of(spaced)}, {"/broken.js", bytes_of(damaged)},
  };
  AssetTable table{entries, ""};
};

// Each row gives the path asked for, the key that must be found and the type sent with it. The
// rows cover a dropped trailing slash, an added `.html`, an added `/index.html`, percent-decoding
// and a removed dot segment. The type follows the key found and not the path: `/nothing/here.png`
// falls back to the page and is sent as HTML.
TEST_F(AssetLookup, FindsByTheRulesAndFallsBackToThePage) {
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  } cases[] = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/app.css", "/app.css", "text/css; charset=utf-8"},
      {"/app.css/", "/app.css", "text/css; charset=utf-8"},
      {"/docs", "/docs.html", "text/html; charset=utf-8"},
      {"/guide", "/guide/index.html", "text/html; charset=utf-8"},
      {"/guide/", "/guide/index.html", "text/html; charset=utf-8"},
      {"/a%20b.css", "/a b.css", "text/css; charset=utf-8"},
      {"/./app.css", "/app.css", "text/css; charset=utf-8"},
      {"/App.css", "/index.html", "text/html; charset=utf-8"},  // keys are case-sensitive
      {"/nothing/here.png", "/index.html", "text/html; charset=utf-8"},
      {"/broken.js", "/index.html", "text/html; charset=utf-8"},  // a damaged stream counts as missing
  };
  for (const Case& c : cases) {
    auto served = serve_asset(table, c.path);
    ASSERT_TRUE(served.has_value()) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
  }
  // The caller gets the decompressed page and not the stored stream, also when the fallback chose
  // it.
  EXPECT_EQ(serve_asset(table, "/zzz")->bytes, "<!doctype html>page");
}

TEST_F(AssetLookup, DamagedOrTruncatedStreamsDoNotDecompress) {
  EXPECT_FALSE(decompress(bytes_of(damaged)).has_value());
  // One good stream serves as the control: it decompresses whole, but not with its last byte
  // missing and not with bytes after its end. Empty input is likewise a failure and not an empty
  // text.
  const std::string whole = compress(std::string(20000, 'y'));
  EXPECT_TRUE(decompress(bytes_of(whole)).has_value());
  EXPECT_FALSE(decompress(bytes_of(whole.substr(0, whole.size() - 1))).has_value());
  EXPECT_FALSE(decompress(bytes_of(whole + "junk")).has_value());
  EXPECT_FALSE(decompress({}).has_value());
}

TEST_F(AssetLookup, NoPageMeansNothingToServe) {
  // The fallback needs `/index.html`, and this table has none, so an unknown path yields no value
  // at all.
  std::vector<AssetEntry> only_css{{"/app.css", bytes_of(css)}};
  EXPECT_FALSE(serve_asset(AssetTable{only_css, ""}, "/missing").has_value());
}

// The text of the block "page-answers" in a page, or "" when it has none.
std::string answers_block(const std::string& page) {
  // The opening tag is matched to the letter, attribute order included. The text runs from the end
  // of that tag to the next `</script>`, so an unescaped closing tag inside the answers would cut
  // the block short and make the parse in the tests fail.
  const std::string open = R"(<script type="application/json" id="page-answers">)";
  const auto from = page.find(open);
  if (from == std::string::npos) return {};
  const auto to = page.find("</script>", from);
  return page.substr(from + open.size(), to - from - open.size());
}

TEST(PageAnswers, GoIntoTheHeadAsJsonThatNoTextCanBreakOutOf) {
  const std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script src=\"app.js\"></script></body></html>";
  // These values carry what could end the script element, open a comment or start an entity,
  // together with a non-ASCII letter and U+2028, a line separator.
  const Json answers{{"state_get", {{"name", "</script><script>alert(1)</script><!-- & >"}, {"dir", "/home/zoë/\u2028"}}},
                     {"hook_port", 7790}};
  const std::string out = with_page_answers(page, answers);
  const std::string block = answers_block(out);
  ASSERT_FALSE(block.empty());
  EXPECT_LT(out.find("page-answers"), out.find("</head>"));
  EXPECT_EQ(out.find("<script>alert"), std::string::npos);
  // The block must be plain ASCII without these three characters, so the writer has to escape
  // them. The parse below then proves that the escapes give back the very same values.
  for (char c : block) {
    EXPECT_TRUE(c != '<' && c != '>' && c != '&') << block;
    EXPECT_LT(static_cast<unsigned char>(c), 0x80) << block;
  }
  EXPECT_EQ(parse_json(block).value_or(Json()), answers);
  // The rest of the page is as it was.
  EXPECT_EQ(out.substr(0, out.find("<script type")) + out.substr(out.find("</head>")), page);
}

TEST(PageAnswers, APageWithoutAHeadGetsThemFirst) {
  const std::string out = with_page_answers("<p>page</p>", Json{{"app_version", "2.0.0"}});
  // `rfind` with position 0 can match at the start of the string and nowhere else, so this is a
  // test for a prefix.
  EXPECT_EQ(out.rfind("<script type=\"application/json\" id=\"page-answers\">", 0), 0U);
  EXPECT_EQ(parse_json(answers_block(out)).value_or(Json()), (Json{{"app_version", "2.0.0"}}));
  EXPECT_TRUE(out.ends_with("<p>page</p>"));
}

// The page's own files go into the document it is served as, unless that would change what they say.
TEST(PageFiles, StylesheetsAndTheScriptAreWrittenIntoThePage) {
  const std::string page =
      "<head><link rel=\"stylesheet\" href=\"term.css\">\n<link rel=\"stylesheet\" href=\"app.css\">"
      "<link rel=\"stylesheet\" href=\"gone.css\"><link rel=\"stylesheet\" href=\"https://x/app.css\"></head>"
      "<body><img src=\"mark.svg\"><script src=\"other.js\"></script><script src=\"app.js\"></script></body>";
  // The stylesheet's text looks like markup of the page: it is written in once, never read as markup.
  const std::string term = "/* <link rel=\"stylesheet\" href=\"app.css\"> */ .t{}";
  // The backslash in `<\/script>` keeps the closing tag from appearing literally in the script, so
  // this text can be written into the page.
  const std::string app_css = "body{color:red}", script = "go('<\\/script>')";
  // The compressed strings are kept in an array of their own because the entries below hold views
  // of them.
  const std::string stored[] = {compress(term), compress(app_css), compress(script), compress("x()"),
                                compress("<svg/>")};
  const AssetEntry entries[] = {{"/term.css", bytes_of(stored[0])}, {"/app.css", bytes_of(stored[1])},
                                {"/app.js", bytes_of(stored[2])},   {"/other.js", bytes_of(stored[3])},
                                {"/mark.svg", bytes_of(stored[4])}};
  EXPECT_EQ(with_page_files(page, AssetTable{entries, ""}),
            "<head><style>" + term + "</style>\n<style>" + app_css + "</style>" +
                "<link rel=\"stylesheet\" href=\"gone.css\"><link rel=\"stylesheet\" href=\"https://x/app.css\"></head>"
                "<body><img src=\"mark.svg\"><script src=\"other.js\"></script><script>" + script +
                "</script></body>");
}

TEST(PageFiles, TextThatWouldEndItsElementOrChangeItsDigestStaysAReference) {
  // The first row has a stylesheet that must stay a link, the others a script that must stay a
  // reference; the second file of each row is harmless and must still be written in, so the two
  // are judged apart. An HTML parser ends elements regardless of case, turns CRLF into LF and
  // replaces zero bytes, and the last two would change the script's digest. The explicit length 6
  // keeps the zero byte, where a plain literal would stop at `x='`.
  const std::string page = "<link rel=\"stylesheet\" href=\"app.css\"><script src=\"app.js\"></script>";
  struct Case {
    std::string css, script;
  } cases[] = {
      {"a{}</STYLE><b>", "ok()"},
      {"a{}", "x='</Script>'"},
      {"a{}", "x=1 <!-- y"},
      {"a{}", "x=1;\r\ny()"},
      {"a{}", std::string("x='\0'", 6)},
  };
  for (const Case& c : cases) {
    const std::string stored[] = {compress(c.css), compress(c.script)};
    const AssetEntry entries[] = {{"/app.css", bytes_of(stored[0])}, {"/app.js", bytes_of(stored[1])}};
    const std::string out = with_page_files(page, AssetTable{entries, ""});
    // Each row is compared with the one harmless value of its kind. For the first row `css_safe`
    // is false and `script_safe` true, so a `<link` must be left and no `<script src`.
    const bool css_safe = c.css == "a{}", script_safe = c.script == "ok()";
    EXPECT_EQ(out.find("<link") != std::string::npos, !css_safe) << c.css;
    EXPECT_EQ(out.find("<script src") != std::string::npos, !script_safe) << c.script;
  }
  // A damaged stream is no text at all.
  const std::string whole = compress("a{}");
  // The damaged stylesheet stays a link and `app.js` has no entry, so the page must come back
  // unchanged.
  const std::string damaged = whole.substr(0, whole.size() - 1);
  const AssetEntry entries[] = {{"/app.css", bytes_of(damaged)}};
  EXPECT_EQ(with_page_files(page, AssetTable{entries, ""}), page);
}

TEST(AssetContentTypes, ByExtension) {
  // Text types carry a charset, while the SVG type goes without one.
  EXPECT_EQ(content_type_for("/app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/mark.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/xterm.css"), "text/css; charset=utf-8");
}

}  // namespace
}  // namespace zk::shell
