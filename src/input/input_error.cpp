// The one place where a failed run becomes a message and an exit status.
#include "input/input_error.h"

#include <cstdio>
#include <new>
#include <system_error>

std::string printableText(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    // Unsigned, so bytes from 0x80 up don't pass the control test as negative chars; a UTF-8 name
    // comes through unchanged.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // Four characters and the terminator fit: a newline becomes \x0A.
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(byte));
      shown += code;
    } else {
      shown += c;
    }
  }
  return shown;
}

// The first three kinds print their message as it stands, so whoever throws one must already have
// passed outside text through printableText. An exception of a kind not listed here goes on to the
// caller.
int runReportingErrors(const char* program, const std::function<void()>& steps) {
  try {
    steps();
    return 0;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 2;
  } catch (const InputError& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  } catch (const ReportError& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
  } catch (const std::length_error&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
  } catch (const std::system_error& e) {
    // A file system error's text can quote a path, hence the escaping.
    std::fprintf(stderr, "%s: %s\n", program, printableText(e.what()).c_str());
  }
  return 1;
}
