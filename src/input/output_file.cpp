#include "input/output_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "input/console.h"
#include "input/input_error.h"

namespace fs = std::filesystem;

namespace {

// A signal handler can reach only what a static holds: the hidden name of a
// temporary file while it has one, and the lines it prints.
std::atomic<const char*> temporaryToRemove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

struct StopLine {
  char text[160] = {};
  size_t length = 0;
};
StopLine terminatedLine, interruptedLine;

extern "C" void stopRun(int signal) {
  if (const char* temporary = temporaryToRemove.load()) unlink(temporary);
  const StopLine& line = signal == SIGINT ? interruptedLine : terminatedLine;
  const ssize_t written = write(STDERR_FILENO, line.text, line.length);
  static_cast<void>(written);
  _exit(128 + signal);
}

std::string byteSize(uint64_t bytes) {
  if (bytes < (1u << 20)) return std::to_string(bytes) + " bytes";
  return std::to_string(bytes >> 20) + " MiB";
}

// The file a path's links lead to, followed as far as they go: a dangling
// link leads to the file that writing through it would make.
fs::path followLinks(fs::path path) {
  std::error_code error;
  for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++hop) {
    const fs::path linked = fs::read_symlink(path, error);
    if (error) break;
    path = linked.is_absolute() ? linked : path.parent_path() / linked;
  }
  return path;
}

fs::path folderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// Where writeFileReplacing puts a path's bytes.
struct Replacement {
  bool inPlace = false;  // a device or pipe
  fs::path file, folder;
};

Replacement replacementOf(const std::string& path) {
  const fs::path given(path);
  std::error_code ignored;
  const fs::file_status status = fs::status(given, ignored);
  if (given.filename().empty() || fs::is_directory(status)) {
    throw ReportError("cannot write " + printableText(path) + ": it is a directory");
  }
  Replacement replacement;
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    replacement.inPlace = true;
    return replacement;
  }
  // Replace the file a link points to, not the link.
  replacement.file = followLinks(given);
  replacement.folder = folderOf(replacement.file);
  return replacement;
}

[[noreturn]] void failWrite(const std::string& path, int error) {
  throw ReportError("cannot write " + printableText(path) + ": " + std::strerror(error));
}

void writeInPlace(const std::string& path, const std::function<void(std::FILE*)>& write) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) failWrite(path, errno);
  try {
    write(file);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
  int error = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) failWrite(path, error);
}

// The temporary file beside the one it replaces: its hidden name, while it
// has one, is what a stop removes, and what a failure removes too.
struct TemporaryName {
  std::string name;
  ~TemporaryName() {
    temporaryToRemove.store(nullptr);
    if (!name.empty()) unlink(name.c_str());
  }
  // Tries hidden names until `make` (which creates or links one) finds one
  // free; false with errno set when it fails otherwise.
  bool take(const Replacement& replacement, const std::function<bool(const char*)>& make) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      temporaryToRemove.store(nullptr);
      name = (replacement.folder / ("." + replacement.file.filename().string() + "." + std::to_string(getpid()) +
                                    "-" + std::to_string(attempt)))
                 .string();
      temporaryToRemove.store(name.c_str());
      if (make(name.c_str())) return true;
      const int error = errno;
      temporaryToRemove.store(nullptr);
      name.clear();
      errno = error;
      if (error != EEXIST) return false;
    }
    return false;
  }
  // The name now belongs to the finished file.
  void keep() {
    temporaryToRemove.store(nullptr);
    name.clear();
  }
};

// A file with no name at all until it is whole, so that nothing is left
// behind however the process ends; -1 where the file system or the kernel
// has no such files (it is then named from the start). Linking it needs
// /proc, where a process's open files have names.
int openUnnamed([[maybe_unused]] const Replacement& replacement) {
#ifdef O_TMPFILE
  if (access("/proc/self/fd", X_OK) != 0) return -1;
  return open(replacement.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  return -1;
#endif
}

// Gives a file openUnnamed made the name `name`; false with errno set.
bool nameUnnamed([[maybe_unused]] int descriptor, [[maybe_unused]] const char* name) {
#ifdef O_TMPFILE
  const std::string opened = "/proc/self/fd/" + std::to_string(descriptor);
  return linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
#else
  errno = ENOSYS;
  return false;
#endif
}

}  // namespace

std::optional<FileIdentity> identifyFile(const std::string& path) {
  if (path.empty()) return std::nullopt;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, {}};
  }
  const fs::path file = followLinks(path);
  if (file.filename().empty() || stat(folderOf(file).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  return FileIdentity{info.st_dev, info.st_ino, file.filename().string()};
}

std::optional<FileIdentity> identifyInput(const std::string& path) {
  if (path != "-") return identifyFile(path);
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino, {}};
}

bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
  return a && b && *a == *b;
}

bool isStandardOutput(const std::string& path) {
  struct stat file {}, output {};
  return !path.empty() && stat(path.c_str(), &file) == 0 && fstat(STDOUT_FILENO, &output) == 0 &&
         file.st_dev == output.st_dev && file.st_ino == output.st_ino;
}

bool folderTakesNewFiles(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

void checkReplaceable(const std::string& path) {
  if (isStandardOutput(path)) return;
  const Replacement replacement = replacementOf(path);
  if (replacement.inPlace) {
    if (access(path.c_str(), W_OK) != 0) failWrite(path, errno);
    return;
  }
  if (!folderTakesNewFiles(replacement.folder)) {
    throw ReportError("cannot create a file beside " + printableText(path) + ": " + std::strerror(errno));
  }
}

void checkRoom(const std::string& path, uint64_t bytes, const std::string& what, bool emptiedFirst) {
  struct stat info {};
  uint64_t room = UINT64_MAX, freed = 0;
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return;
    if (emptiedFirst) freed = static_cast<uint64_t>(info.st_blocks) * 512;
  }
  struct statvfs disk {};
  if (statvfs(folderOf(followLinks(path)).c_str(), &disk) == 0) {
    room = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize + freed;
  }
  rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < room) {
    room = limit.rlim_cur;
  }
  if (bytes > room) {
    throw ReportError(what + " would take at least " + byteSize(bytes) + ", more than the " + byteSize(room) +
                      " it can take where it goes");
  }
}

void writeFileReplacing(const std::string& path, const std::function<void(std::FILE*)>& write,
                        TemporaryFile temporary) {
  if (isStandardOutput(path)) {
    writeStandardOutput(write);
    return;
  }
  const Replacement replacement = replacementOf(path);
  if (replacement.inPlace) {
    writeInPlace(path, write);
    return;
  }
  TemporaryName hidden;
  int descriptor = temporary == TemporaryFile::unnamedWherePossible ? openUnnamed(replacement) : -1;
  const bool unnamed = descriptor >= 0;
  if (!unnamed && !hidden.take(replacement, [&](const char* name) {
        descriptor = open(name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        return descriptor >= 0;
      })) {
    throw ReportError("cannot create a file beside " + printableText(path) + ": " + std::strerror(errno));
  }
  std::FILE* file = fdopen(descriptor, "w");
  if (file == nullptr) {
    const int error = errno;
    close(descriptor);
    failWrite(path, error);
  }
  try {
    write(file);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  bool written = std::fflush(file) == 0 && std::ferror(file) == 0 && fsync(descriptor) == 0;
  int error = errno;
  if (written && unnamed) {
    written = hidden.take(replacement, [&](const char* name) { return nameUnnamed(descriptor, name); });
    error = errno;
  }
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && std::rename(hidden.name.c_str(), replacement.file.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) failWrite(path, error);
  hidden.keep();
}

void writeStandardOutput(const std::function<void(std::FILE*)>& write) {
  write(stdout);
  flushStandardOutput();
}

void stopOnSignals(const char* program) {
  for (auto [line, name] : {std::pair{&terminatedLine, "SIGTERM"}, std::pair{&interruptedLine, "SIGINT"}}) {
    const int length = std::snprintf(line->text, sizeof line->text, "%.100s: stopped by %s\n", program, name);
    line->length = length > 0 ? static_cast<size_t>(length) : 0;
  }
  struct sigaction action {};
  action.sa_handler = stopRun;
  sigfillset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT}) {
    struct sigaction earlier {};
    // A signal ignored from the start (a background job's SIGINT, nohup) stays ignored.
    if (sigaction(signal, nullptr, &earlier) == 0 && earlier.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}
