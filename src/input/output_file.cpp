#include "input/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "input/console.h"
#include "input/input_error.h"

namespace {

// A device or pipe cannot be replaced by renaming, and holds no file that
// could be left half written.
void writeSpecialFile(const std::string& path, const std::function<void(std::FILE*)>& write) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw ReportError("cannot write " + printableText(path) + ": " + std::strerror(errno));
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
  if (!written) throw ReportError("cannot write " + printableText(path) + ": " + std::strerror(error));
}

}  // namespace

void writeFileReplacing(const std::string& path, const std::function<void(std::FILE*)>& write) {
  std::filesystem::path target(path);
  std::error_code ignored;
  const std::filesystem::file_status status = std::filesystem::status(target, ignored);
  if (target.filename().empty() || std::filesystem::is_directory(status)) {
    throw ReportError("cannot write " + printableText(path) + ": it is a directory");
  }
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    writeSpecialFile(path, write);
    return;
  }
  // Replace the file a link points to, not the link.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ignored))) {
    std::error_code dangling;
    const std::filesystem::path linked = std::filesystem::canonical(target, dangling);
    if (!dangling) target = linked;
  }
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) throw ReportError("cannot create a file beside " + printableText(path) + ": " + std::strerror(errno));
  std::FILE* file = fdopen(descriptor, "w");
  if (file == nullptr) {
    const int error = errno;
    close(descriptor);
    unlink(temporary.c_str());
    throw ReportError("cannot write " + printableText(path) + ": " + std::strerror(error));
  }
  try {
    write(file);
  } catch (...) {
    std::fclose(file);
    unlink(temporary.c_str());
    throw;
  }
  // mkstemp creates the file for its owner only; give it the permissions a
  // newly created file would have.
  const mode_t mask = umask(0);
  umask(mask);
  bool written = std::fflush(file) == 0 && std::ferror(file) == 0 && fchmod(descriptor, 0666 & ~mask) == 0 &&
                 fsync(descriptor) == 0;
  int error = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    throw ReportError("cannot write " + printableText(path) + ": " + std::strerror(error));
  }
}

void writeStandardOutput(const std::function<void(std::FILE*)>& write) {
  write(stdout);
  flushStandardOutput();
}
