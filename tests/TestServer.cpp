/*
 * Runs a Python HTTP server as a child process for the length of a test, and gives tests files and
 * ports to work with. The constructor ties the child's input and output to pipes, waits for two
 * port numbers on its output, and keeps the input pipe open until the destructor stops the child.
 * A failed start leaves the port at 0, which ok() reports.
 */
#include "TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "engine/Http.h"

extern char** environ;

namespace testing_support {

TestServer::TestServer(const std::string& files) {
  const std::string script = std::string(LB_ASSETS_DIR) + "/../tests/http_server.py";
  int out[2], in[2];
  if (pipe(out) != 0) return;
  if (pipe(in) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  // An empty `files` puts the closing null in the third slot, so the script gets no folder
  // argument.
  const char* argv[] = {"python3", script.c_str(), files.empty() ? nullptr : files.c_str(), nullptr};
#ifdef __EMSCRIPTEN__
  // Its libc has no PATH search, and under node no process starts at all: these tests are the
  // desktop's (labelled so).
  int rc = posix_spawn(&pid_, "/usr/bin/python3", &fa, nullptr, const_cast<char**>(argv), environ);
#else
  int rc = posix_spawnp(&pid_, "python3", &fa, nullptr, const_cast<char**>(argv), environ);
#endif
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its copy of the write end: otherwise a child that dies before printing
  // would leave the read below waiting with no end of file.
  close(out[1]);
  close(in[0]);
  stdin_ = in[1];
  if (rc != 0) {
    pid_ = 0;
    close(out[0]);
    return;
  }
  FILE* f = fdopen(out[0], "r");
  if (!f) return;
  if (std::fscanf(f, "%d %d", &port_, &tlsPort_) != 2) port_ = 0;
  std::fclose(f);
}

TestServer::~TestServer() {
  if (stdin_ >= 0) close(stdin_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Reaps the child after the signal, so no zombie stays behind.
    waitpid(pid_, nullptr, 0);
  }
}

int TestServer::Count(const std::string& path) const {
  // Asked in window mode so the answer does not depend on the run's headless rule.
  const bool headless = engine::Http::Headless();
  engine::Http::SetHeadless(true);
  auto r = engine::Http::Get(At("/count?path=" + path));
  engine::Http::Poll();
  engine::Http::SetHeadless(headless);
  return r->Done() ? std::atoi(r->Text().c_str()) : -1;
}

// Binding with the port left at 0 makes the system pick a free one, which getsockname reads back;
// a failure on the way gives port 1.
int RefusedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);  // bound, never listened on, now closed: connections are refused
  return port;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WritePng(const std::string& path, int w, int h, unsigned rgb) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(s, nullptr);
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, 255));
  EXPECT_EQ(IMG_SavePNG(s, path.c_str()), 0) << IMG_GetError();
  SDL_FreeSurface(s);
}

}  // namespace testing_support
