// The one place where a failed run becomes a message and an exit status.
#include "input/input_error.h"

#include <cstdio>
#include <new>

int runReportingErrors(const char* program, const std::function<void()>& steps) {
  try {
    steps();
    return 0;
  } catch (const InputError& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  } catch (const ReportError& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
  } catch (const std::length_error&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
  }
  return 1;
}
