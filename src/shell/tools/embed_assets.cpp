// Build-time generator: compresses the interface files with Brotli and writes a C++ source
// that holds them (and the raw window icon) as constant arrays, with the script's hash.
//
//   zelkwall_embed OUT.cpp ICON.png /path=FILE...
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "embed: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::fprintf(stderr, "embed: compression failed\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string sha256_base64(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char text[64] = {};
  const int n = EVP_EncodeBlock(text, digest, sizeof digest);
  return std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n));
}

void write_array(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "alignas(16) const unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n";
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUT.cpp ICON.png /path=FILE...\n", argv[0]);
    return 2;
  }
  std::ostringstream out;
  out << "// Generated at build time: the embedded interface files. Do not edit.\n"
      << "#include \"shell/assets.h\"\n\nnamespace zk::shell {\nnamespace {\n";
  std::vector<std::string> paths;
  std::string script_hash;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    if (eq == std::string::npos || arg[0] != '/') {
      std::fprintf(stderr, "embed: bad argument %s\n", arg.c_str());
      return 2;
    }
    const std::string path = arg.substr(0, eq);
    const std::string bytes = read_all(arg.substr(eq + 1));
    if (path == "/app.js") script_hash = "'sha256-" + sha256_base64(bytes) + "'";
    write_array(out, "stored" + std::to_string(paths.size()), compress(bytes));
    paths.push_back(path);
  }
  write_array(out, "icon", read_all(argv[2]));
  out << "const AssetEntry entries[] = {\n";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    out << "  {\"" << paths[i] << "\", {stored" << i << ", sizeof stored" << i << "}},\n";
  }
  out << "};\n}  // namespace\n\n"
      << "const AssetTable& embedded_assets() {\n"
      << "  static constexpr AssetTable table{entries, \"" << script_hash << "\"};\n"
      << "  return table;\n}\n\n"
      << "std::span<const unsigned char> embedded_icon_png() { return {icon, sizeof icon}; }\n\n"
      << "}  // namespace zk::shell\n";
  const std::string text = out.str();
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  return file ? 0 : 1;
}
