#pragma once
// tests/http_server.py on a free port of 127.0.0.1, started by the tests themselves and gone when
// the object goes (or the test process ends: the server leaves when its input pipe closes).
#include <sys/types.h>

#include <string>

namespace testing_support {

class TestServer {
 public:
  // `files`: a folder served under /files/ (none when empty).
  explicit TestServer(const std::string& files = "");
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  int tlsPort() const { return tlsPort_; }
  std::string At(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // How many requests the server has had for a path.
  int Count(const std::string& path) const;

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0, tlsPort_ = 0;
};

// A port of 127.0.0.1 on which nothing listens.
int RefusedPort();

// Files for the server to serve: bytes as they are, and a PNG of one colour (0xRRGGBB).
void WriteFile(const std::string& path, const std::string& bytes);
void WritePng(const std::string& path, int w, int h, unsigned rgb);

}  // namespace testing_support
