#include "base/internal/DGSaveFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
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

// The failure hook: the step to fail (0: none) and the steps taken so far.
int failStep = 0;
int stepsTaken = 0;

// True when the hook fails this step; errno is then set as the disk would.
bool InjectedFailure(int err) {
    if (failStep <= 0) return false;
    if (++stepsTaken != failStep) return false;
    errno = err;
    return true;
}

// The temporary's stream while the hook is armed: every write passes the hook.
ssize_t HookedWrite(void *cookie, const char *buf, size_t size) {
    if (InjectedFailure(ENOSPC)) return -1;
    int fd = *static_cast<int *>(cookie);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done > 0 ? ssize_t(done) : -1;
        done += size_t(n);
    }
    return ssize_t(done);
}

int HookedClose(void *cookie) {
    int *fd = static_cast<int *>(cookie);
    int r = close(*fd);
    delete fd;
    return r;
}

FILE *HookedStream(int fd) {
    int *cookie = new (std::nothrow) int(fd);
    if (!cookie) return nullptr;
    cookie_io_functions_t io = {nullptr, HookedWrite, nullptr, HookedClose};
    FILE *f = fopencookie(cookie, "wb", io);
    if (!f) {
        delete cookie;
        return nullptr;
    }
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

} // namespace

namespace test {
void FailSaveStep(int n) {
    failStep = n;
    stepsTaken = 0;
}
int SaveStepsTaken() {
    return stepsTaken;
}
} // namespace test

SaveFile::SaveFile(const char *path, bool followLinks) {
    if (path && *path) target = followLinks ? FollowLinks(path) : std::string(path);
}

SaveFile::~SaveFile() {
    Abandon();
}

bool SaveFile::Failed(int err) {
    if (!error) error = err ? err : EIO;
    return false;
}

bool SaveFile::WriteFailed() {
    if (!stream || !std::ferror(stream)) return false;
    Failed(errno);
    return true;
}

std::string SaveFile::Reason() const {
    return error ? std::string(std::strerror(error)) : std::string();
}

bool SaveFile::Open() {
    if (target.empty()) return Failed(ENOENT);
    if (stream) return false;
    if (InjectedFailure(ENOSPC)) return Failed(errno);
    std::string name = target + ".XXXXXX";
    int tempFd = mkstemp(name.data());
    if (tempFd < 0) return Failed(errno);
    stream = failStep > 0 ? HookedStream(tempFd) : fdopen(tempFd, "wb");
    if (!stream) {
        int err = errno;
        close(tempFd);
        unlink(name.c_str());
        return Failed(err);
    }
    fd = tempFd;
    temp = name;
    return true;
}

bool SaveFile::Commit() {
    if (!stream) return false;
    // A write that failed earlier leaves the stream's error set; nothing after
    // it may pass for a complete file.
    bool ok = !std::ferror(stream) || Failed(errno);
    ok = ok && ((std::fflush(stream) == 0 && !InjectedFailure(ENOSPC)) || Failed(errno));
    struct stat old;
    mode_t mode =
        stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    ok = ok && (fchmod(fd, mode) == 0 || Failed(errno));
    ok = ok && ((fsync(fd) == 0 && !InjectedFailure(EIO)) || Failed(errno));
    bool closed = std::fclose(stream) == 0 && !InjectedFailure(EIO);
    ok = ok && (closed || Failed(errno));
    stream = nullptr;
    fd = -1;
    ok = ok && ((!InjectedFailure(EIO) && std::rename(temp.c_str(), target.c_str()) == 0) ||
                Failed(errno));
    if (!ok) unlink(temp.c_str());
    temp.clear();
    return ok;
}

void SaveFile::Abandon() {
    if (stream) {
        std::fclose(stream);
        stream = nullptr;
        fd = -1;
    }
    if (!temp.empty()) {
        unlink(temp.c_str());
        temp.clear();
    }
}

} // namespace dg
