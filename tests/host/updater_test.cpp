/*
 * Tests signature checking, version comparison and the whole update path against a local HTTPS
 * server. Keys and signatures come from the minisign command line tool, so the verifier is
 * measured against real output. The fixture serves a manifest and a package from its own members;
 * a test changes those members or the settings, then calls `check_for_update` for an offer and
 * `download_and_install` to act on it. A temporary file plays the installed program, and its
 * content shows whether an update went through.
 */
#include "lib/updater.h"

#include "lib/minisign.h"
#include "support/test_env.h"
#include "support/tls_fixture.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

using namespace zk;
using namespace zk::test;
using ::testing::HasSubstr;

namespace {

// A minisign key pair made by the real tool, without a password.
struct SigningKey {
  std::string folder, pub_file, sec_file;
  std::string pub_text() const { return read_file(pub_file); }
};

// `-W` skips the password and `-f` overwrites, so a second call for the same folder replaces the
// first key pair. The paths go to the shell in single quotes and must not contain one. A failing
// tool throws, which ends the test.
SigningKey make_key(const std::string& folder) {
  SigningKey k{folder, folder + "/key.pub", folder + "/key.sec"};
  const std::string cmd = "minisign -G -W -f -p '" + k.pub_file + "' -s '" + k.sec_file + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("minisign -G failed");
  return k;
}

// `legacy` signs the file's bytes directly instead of their hash. The tool writes the signature
// beside the file, so signing the same file again replaces it; the text is returned for that
// reason. The `-t` comment is the one the tampering test alters.
std::string sign(const SigningKey& k, const std::string& file, bool legacy = false) {
  const std::string cmd = std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + k.sec_file + "' -m '" + file +
                          "' -t 'zelkwall test' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(file + ".minisig");
}

}  // namespace

TEST(Minisign, VerifiesBothFormsAndRefusesTampering) {
  const std::string dir = make_temp_dir();
  SigningKey key = make_key(dir);
  // Needs its own folder, because `make_key` would overwrite the first pair.
  SigningKey other = make_key(make_temp_dir());  // a second, unrelated key
  write_file(dir + "/pkg", "the new program");
  auto pub = parse_minisign_key(key.pub_text());
  // The file is a comment line followed by the key line: 2 bytes of algorithm, 8 of key id and 32
  // of key make 42 bytes, which is 56 base64 characters.
  ASSERT_TRUE(pub.has_value());
  // The key line alone and the base64 of the whole file read the same key.
  const std::string line = key.pub_text().substr(key.pub_text().find('\n') + 1, 56);
  EXPECT_EQ(parse_minisign_key(line)->public_key, pub->public_key);

  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string sig = sign(key, dir + "/pkg", legacy);
    EXPECT_EQ(verify_minisign(*pub, sig, "the new program"), "");
    EXPECT_EQ(verify_minisign(*pub, sig, "the new programX"), "signature does not match");
    std::string forged_comment = sig;
    // Changes 13 characters for 13. The signature over the file still fits; a second signature
    // covers the comment, and that one fails.
    forged_comment.replace(forged_comment.find("zelkwall test"), 13, "zelkwall TEST");
    EXPECT_EQ(verify_minisign(*pub, forged_comment, "the new program"), "trusted comment does not match");
    // The key id in the signature differs, and this gets its own message instead of a plain
    // mismatch.
    EXPECT_EQ(verify_minisign(*parse_minisign_key(other.pub_text()), sig, "the new program"),
              "signature made with another key");
  }
  EXPECT_EQ(verify_minisign(*pub, "garbage", "x"), "malformed signature file");
  EXPECT_FALSE(parse_minisign_key("not a key").has_value());
}

TEST(Updater, ComparesVersions) {
  // Parts compare as numbers: as text, "1.0.10" would sort before "1.0.9".
  EXPECT_EQ(compare_versions("1.0.10", "1.0.9"), 1);
  EXPECT_EQ(compare_versions("1.0.8", "1.0.8"), 0);
  EXPECT_EQ(compare_versions("1.0", "1.0.1"), -1);
  // A part that is not a number, or no version at all, gives no result rather than some order.
  EXPECT_FALSE(compare_versions("1.x", "1.0").has_value());
  EXPECT_FALSE(compare_versions("", "1.0").has_value());
}

// Holds a signed package, a server offering it and settings that point there. The baseline is a
// valid setup, so a test needs to change just the part it is about.
class UpdaterFeed : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    key = make_key(root);
    exe = root + "/bin/zelkwall";
    write_file(exe, "old program");
    ::chmod(exe.c_str(), 0755);
    // The same bytes as `package`, so the signature made here fits what the server sends until a
    // test changes it.
    write_file(root + "/pkg", "new program bytes");
    signature = sign(key, root + "/pkg");
    // The handler reads `manifest` when a request arrives, so tests can set it after the server
    // has started; the package route works the same way.
    server.server().Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest, "application/json");
    });
    server.server().Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(package, "application/octet-stream");
    });
    server.start();
    settings.feed_url = server.url("/latest.json");
    settings.public_key = key.pub_text();
    settings.ca_file = test_certificates().ca_file;
    settings.current_version = "1.0.8";
    settings.exe_path = exe;
  }

  // The signature travels inside the manifest as the full text of the .minisig file, not as a link
  // to it.
  std::string offer_manifest(const std::string& version, const std::string& sig) {
    Json m = {{"version", version},
              {"notes", "fixes"},
              {"platforms", {{"linux-x86_64", {{"url", server.url("/pkg")}, {"signature", sig}}}}}};
    return m.dump();
  }

  SigningKey key;
  // Declared before `server`, so the strings its handlers read outlive it.
  std::string exe, signature, manifest, package = "new program bytes";
  TlsServer server;
  UpdaterSettings settings;
};

TEST_F(UpdaterFeed, InstallsAVerifiedPackage) {
  manifest = offer_manifest("1.0.9", signature);
  UpdateCheck check = check_for_update(settings);
  ASSERT_TRUE(check.ok()) << check.error();
  ASSERT_TRUE(check.value().has_value());
  EXPECT_EQ(check.value()->version, "1.0.9");
  const Result<void> installed = download_and_install(settings, *check.value());
  EXPECT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_file(exe), "new program bytes");
  struct stat st {};
  ::stat(exe.c_str(), &st);
  // The mask drops the file type bits. The new program must keep the mode 0755 of the old one, or
  // it could not be started.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(UpdaterFeed, NothingNewerMeansNoOffer) {
  // Equal, older, and older with fewer parts. Having nothing to offer is a success with an empty
  // value, not an error.
  for (const char* v : {"1.0.8", "1.0.7", "0.9"}) {
    manifest = offer_manifest(v, signature);
    UpdateCheck check = check_for_update(settings);
    ASSERT_TRUE(check.ok()) << v << ": " << check.error();
    EXPECT_FALSE(check.value().has_value()) << v;
  }
}

TEST_F(UpdaterFeed, RefusesWhatDoesNotVerifyAndLeavesTheProgramAlone) {
  manifest = offer_manifest("2.0.0", signature);
  // Fetched once while everything is valid, so the cases below test the install step by itself.
  UpdateOffer offer = *check_for_update(settings).value();
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* error;
  };
  // The lambdas refer to the fixture and to `offer`, and run later in the loop. The wrong key is
  // made in another folder to leave the original files alone, and the 17-byte package exceeds the
  // limit of 4.
  const Case cases[] = {
      {"tampered package", [&] { package = "new program bytez"; }, "package refused: signature does not match"},
      {"truncated download", [&] { package = "new program"; }, "package refused: signature does not match"},
      {"wrong key", [&] { settings.public_key = make_key(root + "/home").pub_text(); }, "another key"},
      {"missing signature", [&] { offer.signature = ""; }, "malformed signature file"},
      {"no key configured", [&] { settings.public_key = ""; }, "no valid update key is configured"},
      {"too large", [&] { settings.max_package_bytes = 4; }, "download failed: reply larger than 4 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the valid state again, so a refusal has one cause and does not carry
    // over.
    const UpdaterSettings saved_settings = settings;
    const UpdateOffer saved_offer = offer;
    package = "new program bytes";
    c.change();
    EXPECT_THAT(download_and_install(settings, offer).error(), HasSubstr(c.error));
    // Checked after every refusal: a failed update must leave the installed program's bytes as
    // they were.
    EXPECT_EQ(read_file(exe), "old program");
    settings = saved_settings;
    offer = saved_offer;
  }
}

TEST_F(UpdaterFeed, ReportsBadFeeds) {
  struct Case {
    std::string manifest;
    const char* error;
  };
  // Ordered by how far the check gets. Version 9.0.0 is newer than 1.0.8, so the last two reach
  // the platform entry instead of ending as "nothing newer".
  const Case cases[] = {
      {"not json", "malformed update manifest"},
      {"[1]", "malformed update manifest"},
      {R"({"version":"soon"})", "bad version"},
      {R"({"version":"9.0.0","platforms":{}})", "no package for linux-x86_64"},
      {R"({"version":"9.0.0","platforms":{"linux-x86_64":{"url":"x"}}})", "without url or signature"},
  };
  for (const Case& c : cases) {
    manifest = c.manifest;
    EXPECT_THAT(check_for_update(settings).error(), HasSubstr(c.error)) << c.manifest;
  }
  // Nothing is expected to listen on port 1, so the connection itself fails.
  settings.feed_url = "https://127.0.0.1:1/latest.json";
  EXPECT_THAT(check_for_update(settings).error(), HasSubstr("update feed unreachable"));
  settings.feed_url = server.url("/missing");
  // Here the server did answer, so the status is reported instead of "unreachable".
  EXPECT_THAT(check_for_update(settings).error(), HasSubstr("status 404"));
  // Without the test CA the server is not trusted.
  settings.feed_url = server.url("/latest.json");
  settings.ca_file = "";
  // A certificate that cannot be verified is reported with the same words as a failed connection.
  EXPECT_THAT(check_for_update(settings).error(), HasSubstr("update feed unreachable"));
  settings.feed_url = "http://127.0.0.1:1/latest.json";
  EXPECT_THAT(check_for_update(settings).error(), HasSubstr("unreachable"));
}
