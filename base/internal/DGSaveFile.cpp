#include "base/internal/DGSaveFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dg {
namespace {

std::string DirOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows a chain of links to the path it ends at, which need not exist yet
// (a link to a file still to be made). Gives up after a bounded number of hops,
// as the kernel does, and then keeps the last path reached.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string buf(PATH_MAX, '\0');
        ssize_t n = readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n <= 0) return path;
        buf.resize(size_t(n));
        path = buf[0] == '/' ? buf : DirOf(path) + "/" + buf;
    }
    return path;
}

mode_t CurrentUmask() {
#ifdef __EMSCRIPTEN__
    // Emscripten's file system never applies its umask (which starts as 0777,
    // and would leave a saved file unreadable): new files there are 0666.
    return 0;
#endif
    mode_t m = umask(022);
    umask(m);
    return m;
}

} // namespace

SaveFile::SaveFile(const char *path, bool followLinks) {
    if (path && *path) target = followLinks ? FollowLinks(path) : std::string(path);
}

SaveFile::~SaveFile() {
    Abandon();
}

bool SaveFile::Open() {
    if (target.empty() || stream) return false;
    std::string name = target + ".XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    stream = fdopen(fd, "wb");
    if (!stream) {
        close(fd);
        unlink(name.c_str());
        return false;
    }
    temp = name;
    return true;
}

bool SaveFile::Commit() {
    if (!stream) return false;
    bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
    int fd = fileno(stream);
    struct stat old;
    mode_t mode =
        stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    ok = ok && fchmod(fd, mode) == 0;
    ok = ok && fsync(fd) == 0;
    ok = std::fclose(stream) == 0 && ok;
    stream = nullptr;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
    }
    temp.clear();
    return ok;
}

void SaveFile::Abandon() {
    if (stream) {
        std::fclose(stream);
        stream = nullptr;
    }
    if (!temp.empty()) {
        unlink(temp.c_str());
        temp.clear();
    }
}

} // namespace dg
