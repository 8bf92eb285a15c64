// A certificate authority and a server certificate for 127.0.0.1 / localhost, made with
// the openssl tool in a temporary folder, and an HTTPS server on loopback serving them.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace zk::test {

struct TestCertificates {
  std::string folder;
  std::string ca_file;    // PEM of the CA that signed the server certificate
  std::string cert_file;  // server certificate (PEM)
  std::string key_file;   // server key (PEM)
};

// Creates the files once per process (cached); throws when openssl fails.
const TestCertificates& test_certificates();

// An httplib HTTPS server on 127.0.0.1 at a free port, listening on its own thread.
class TlsServer {
 public:
  TlsServer();
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  httplib::SSLServer& server() { return *server_; }
  // Starts listening; call after the routes are set.
  void start();
  int port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace zk::test
