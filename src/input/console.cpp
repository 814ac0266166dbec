#include "input/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "input/input_error.h"

bool prepareStandardStreams() {
  std::signal(SIGXFSZ, SIG_IGN);
  bool outputClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    outputClosed |= fd == 1;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return outputClosed;
}

void flushStandardOutput(std::FILE* out) {
  if (std::fflush(out) != 0 || std::ferror(out) != 0) {
    throw ReportError(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
}
