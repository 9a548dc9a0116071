#include "engine/UrlSystem.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

extern char** environ;

namespace engine::Url {

namespace {

// SDL_OpenURL reports success even when nothing handles the link, so ask the desktop
// whether the scheme has a handler. The scheme is checked to be plain letters first and is
// passed as an argument, never through a shell.
bool DesktopHasHandler(const std::string& scheme) {
#if defined(__ANDROID__)
  (void)scheme;
  return true;
#else
  std::string mime = "x-scheme-handler/" + scheme;
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", 0, 0);
  const char* argv[] = {"xdg-mime", "query", "default", mime.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-mime", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 && out.size() < 4096) out.append(buf, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  out.erase(std::remove_if(out.begin(), out.end(), [](unsigned char c) { return std::isspace(c); }), out.end());
  return !out.empty();
#endif
}

}  // namespace

bool OpenWithSystem(const std::string& url, const std::string& scheme) {
  bool web = scheme == "http" || scheme == "https";
  return (web || DesktopHasHandler(scheme)) && SDL_OpenURL(url.c_str()) == 0;
}

}  // namespace engine::Url
