// Where the test environment's parts are: the variables that the test command exports.

#include "support/test_env.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <thread>
#include <unistd.h>

namespace testenv {

namespace {

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer starts a helper thread of its own with the process's first thread.
// Starting it here, before any test counts threads, keeps ThreadCount() comparable
// within a test.
const bool kSanitizerHelperStarted = [] {
    std::thread([] {}).join();
    return true;
}();
#endif

std::string WithLeadingSlash(const std::string& path) {
    return !path.empty() && path.front() == '/' ? path : "/" + path;
}

int CountEntries(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

} // namespace

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool UnderCi() {
    const std::string ci = Env("CI");
    return !ci.empty() && ci != "0" && ci != "false";
}

std::string IcecastUrl(const std::string& mount) {
    return "http://127.0.0.1:" + Env("LORVANE_ICECAST_PORT") + WithLeadingSlash(mount);
}

std::string IcecastTlsUrl(const std::string& mount) {
    return "https://localhost:" + Env("LORVANE_ICECAST_TLS_PORT") + WithLeadingSlash(mount);
}

std::string NginxUrl(const std::string& path) {
    return "http://127.0.0.1:" + Env("LORVANE_NGINX_PORT") + WithLeadingSlash(path);
}

std::string NginxTlsUrl(const std::string& path) {
    return "https://localhost:" + Env("LORVANE_NGINX_TLS_PORT") + WithLeadingSlash(path);
}

std::string FixturePath(const std::string& name) {
    return Env("LORVANE_FIXTURES_DIR") + "/" + name;
}

int OpenFdCount() {
    const int entries = CountEntries("/proc/self/fd");
    return entries < 0 ? -1 : entries - 1; // less the folder's own descriptor
}

int ThreadCount() {
    return CountEntries("/proc/self/task");
}

std::string ExecutableDir() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return ".";
    }
    const std::string exe(path, static_cast<std::size_t>(length));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash == 0 ? 1 : slash);
}

} // namespace testenv
