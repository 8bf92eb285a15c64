/*
 * Makes a throwaway certificate authority and a server certificate with the openssl tool, then
 * serves HTTPS from them on loopback. The constructor already binds the port, so addresses can be
 * built before the server runs. Routes go in next, and start returns only once the server reports
 * that it is running.
 */
#include "support/tls_fixture.h"

#include "support/test_env.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace zk::test {

const TestCertificates& test_certificates() {
  // A static local is filled once even when threads race here; if the lambda throws, the next call
  // tries again.
  static const TestCertificates certs = [] {
    TestCertificates c;
    c.folder = make_temp_dir("zk-tls-");
    c.ca_file = c.folder + "/ca.pem";
    c.cert_file = c.folder + "/server.pem";
    c.key_file = c.folder + "/server.key";
    const std::string f = c.folder;
    write_file(f + "/ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    const std::string script =
        "cd '" + f + "' && " +
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=zk-test-ca "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign >/dev/null 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost >/dev/null 2>&1 && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile ext.cnf >/dev/null 2>&1";
    // The steps are chained with &&, so a failure in one of them makes the whole script fail.
    if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl could not make test certificates");
    return c;
  }();
  return certs;
}

TlsServer::TlsServer() {
  const auto& certs = test_certificates();
  server_ = std::make_unique<httplib::SSLServer>(certs.cert_file.c_str(), certs.key_file.c_str());
  port_ = server_->bind_to_any_port("127.0.0.1");
}

void TlsServer::start() {
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TlsServer::~TlsServer() {
  server_->stop();
  // The thread is joinable only if start was called.
  if (thread_.joinable()) thread_.join();
}

std::string TlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace zk::test
