// The ballot file's format and its reader, shared by panelconvert and the
// counting programs, so that both read every file alike.
#include "sources/ballot_file.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "input/input_error.h"
#include "sources/blt_reader.h"
#include "sources/cvr_reader.h"
#include "sources/data_file_writer.h"
#include "sources/preflib_reader.h"

// `formats` is a list of names parted by single spaces, used both in the help text and as the
// accepted values: "blt csv" allows "blt" and "csv". The parser stores into `options` while
// parsing, so that object must still exist then.
void addSourceOptions(CLI::App& app, SourceOptions& options, const char* formats) {
  std::vector<std::string> names;
  for (const char* at = formats; *at != '\0';) {
    const char* end = std::strchr(at, ' ');
    if (end == nullptr) end = at + std::strlen(at);
    names.emplace_back(at, end);
    // Steps over the space, or stays on the closing zero so that the loop ends.
    at = *end == ' ' ? end + 1 : end;
  }
  app.add_option("-f,--format", options.formatName,
                 "The file's format (" + std::string(formats) + "); by default told by its extension and content")
      ->check(CLI::IsMember(names));
  // The range starts at 1, which leaves 0 free to mean that no seats were given, as
  // completeForDataFile reads it.
  app.add_option("-s,--seats", options.seatCount,
                 "The number of seats; required when the file gives none, and replaces the file's")
      ->check(CLI::Range(uint32_t{1}, maxDataFileCount));
  app.add_flag("--title-first", options.titleFirst, "A BLT file's title stands before the names, not after them");
  app.add_option("--layout", options.layoutName,
                 "A spreadsheet's layout: candidates (a column per candidate, cells are ranks) or ranks (a column "
                 "per rank, cells are names); by default told by the header")
      ->check(CLI::IsMember({"candidates", "ranks"}));
  app.add_option("--delimiter", options.delimiterName,
                 "A spreadsheet's delimiter: comma, semicolon or tab; by default the one its header uses")
      ->check(CLI::IsMember({"comma", "semicolon", "tab"}));
  app.add_option("--contest", options.contest, "A cast-vote-record report's contest, by its id")->type_name("ID");
}

const char* sourceFormatName(SourceFormat format) {
  switch (format) {
    case SourceFormat::data:
      return "data";
    case SourceFormat::blt:
      return "blt";
    case SourceFormat::preflib:
      return "preflib";
    case SourceFormat::sheet:
      return "csv";
    case SourceFormat::cvr:
      return "cvr";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so
  // compilers can warn when a new format lacks its case.
  return "data";
}

// Goes from the surest sign to the weakest: the format the user named, then the path's extension,
// then the first bytes. Returns nothing when none of them tells, and leaves that case to the
// caller.
std::optional<SourceFormat> chooseSourceFormat(const SourceOptions& options, const std::string& path,
                                               std::string_view firstBytes) {
  for (const SourceFormat format :
       {SourceFormat::data, SourceFormat::blt, SourceFormat::preflib, SourceFormat::sheet, SourceFormat::cvr}) {
    // An empty format name equals none of these, so without --format the search goes on to the
    // extension.
    if (options.formatName == sourceFormatName(format)) return format;
  }
  const std::string extension = lowerCaseExtension(path);
  if (extension == "blt") return SourceFormat::blt;
  if (isPreflibType(extension)) return SourceFormat::preflib;
  if (extension == "csv" || extension == "tsv") return SourceFormat::sheet;
  if (extension == "json") return SourceFormat::cvr;
  // A UTF-8 byte order mark would otherwise hide the brace or the header that the tests below look
  // for.
  if (firstBytes.starts_with("\xEF\xBB\xBF")) firstBytes.remove_prefix(3);
  // JSON may have white space before its first brace, so that is skipped here; the PrefLib headers
  // below must stand at the very start.
  const size_t first = firstBytes.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && firstBytes[first] == '{') return SourceFormat::cvr;
  for (const char* header : {"# FILE NAME:", "# DATA TYPE:", "# NUMBER ALTERNATIVES:"}) {
    if (firstBytes.starts_with(header)) return SourceFormat::preflib;
  }
  return std::nullopt;
}

// Hands the stream to the reader of the chosen format, with the options that concern it. Only the
// BLT reader receives the byte count and `problems`. The format must already be decided, and must
// not be `data`, which ends in a logic_error.
SourceElection readSourceFile(CharStream& stream, const std::string& fileName, uint64_t bytes, SourceFormat format,
                              const SourceOptions& options, const std::string& path, SourceProblems* problems) {
  switch (format) {
    case SourceFormat::blt:
      return readBlt(stream, fileName, bytes, {options.titleFirst}, problems);
    case SourceFormat::preflib: {
      const std::string extension = lowerCaseExtension(path);
      // The extension is passed on only if it is a PrefLib type; a file named votes.txt, read with
      // --format preflib, passes an empty one.
      return readPreflib(stream, fileName, isPreflibType(extension) ? extension : "");
    }
    case SourceFormat::sheet: {
      SheetOptions sheet;
      if (options.layoutName == "candidates") sheet.layout = SheetLayout::candidateColumns;
      if (options.layoutName == "ranks") sheet.layout = SheetLayout::rankColumns;
      if (options.delimiterName == "comma") sheet.delimiter = ',';
      if (options.delimiterName == "semicolon") sheet.delimiter = ';';
      if (options.delimiterName == "tab") sheet.delimiter = '\t';
      // A .tsv file means tabs, but only when no delimiter was named: --delimiter comma still
      // wins. Whatever no option sets keeps its default in SheetOptions.
      if (options.delimiterName.empty() && lowerCaseExtension(path) == "tsv") sheet.delimiter = '\t';
      return readSheet(stream, fileName, sheet);
    }
    case SourceFormat::cvr:
      return readCvr(stream, fileName, options.contest);
    case SourceFormat::data:
      break;
  }
  throw std::logic_error("a data file is read by the data file's reader");
}

std::string firstBytesOf(const std::string& path) {
  // A pipe or device would give its bytes to this look and not to the reader.
  struct stat info {};
  // An empty answer is no error here: chooseSourceFormat then has only the options and the
  // extension to go by, and a file that cannot be opened is reported when readBallotFile tries it.
  if (path == "-" || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  std::string bytes(64, '\0');
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return "";
  // Cuts the string to what was really read, since a file may be shorter than 64 bytes.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  return bytes;
}

// Opens the path, or takes standard input for "-", and reads the election from it. The observer,
// if there is one, is attached before the reader starts, on both ways through.
SourceElection readBallotFile(const std::string& path, SourceFormat format, const SourceOptions& options,
                              const std::function<void(std::string_view)>& observer, SourceProblems* problems) {
  const bool standardInput = path == "-";
  const std::string fileName = standardInput ? "standard input" : path;
  struct Closer {
    void operator()(std::FILE* f) const {
      // Standard input was not opened here, so it is left open for the rest of the program.
      if (f != stdin) std::fclose(f);
    }
  };
  std::unique_ptr<std::FILE, Closer> file(standardInput ? stdin : std::fopen(fileName.c_str(), "r"));
  if (!file) throw InputError("cannot open the ballot file " + fileName + ": " + std::strerror(errno));
  struct stat info {};
  if (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
    throw InputError("cannot read the ballot file " + fileName + ": it is a directory");
  }
  // A regular file is read as a stream, for its size is known beforehand. A pipe or terminal has
  // no such size, so its bytes are first gathered in memory and their number is passed instead.
  if (S_ISREG(info.st_mode)) {
    CharStream stream(file.get());
    if (observer) stream.observe(observer);
    return readSourceFile(stream, fileName, static_cast<uint64_t>(info.st_size), format, options, path, problems);
  }
  std::string text;
  char block[1 << 16];
  for (size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;) text.append(block, got);
  // fread returns 0 both at the end and on an error, and only ferror tells them apart. Without
  // this, a broken read would pass for a shorter file.
  if (std::ferror(file.get())) throw InputError(fileName + ": read error: " + std::strerror(errno));
  CharStream stream(text);
  if (observer) stream.observe(observer);
  return readSourceFile(stream, fileName, text.size(), format, options, path, problems);
}

namespace {

std::string counted(uint32_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Returns the number of seats to write and fills in a missing title; the seat count in `source`
// itself stays as it was. Throws when there is no number of seats or not fewer seats than
// candidates.
uint32_t completeForDataFile(SourceElection& source, const SourceOptions& options, const std::string& path,
                             const std::string& fileName) {
  // An election needs some title in its reports; the file's name is the best at hand.
  if (source.title.empty() && path != "-") source.title = std::filesystem::path(path).filename().string();
  // The option goes before the file's own number: --seats 3 on a file that says 5 gives 3.
  const uint32_t seatCount = options.seatCount != 0 ? options.seatCount : source.seatCount;
  if (seatCount == 0) throw UsageError(fileName + " gives no number of seats: give it with --seats N");
  // Every count needs more candidates than seats. A --seats the user gave is
  // a wrong command line; without it the file's own header is at fault.
  if (seatCount < source.candidateCount) return seatCount;
  // From here on the call can only throw; both messages share this wording.
  const std::string standing = "only " + counted(source.candidateCount, "candidate stands", "candidates stand");
  std::string withdrawn;
  if (!source.withdrawnNames.empty()) {
    // The candidate count leaves out the withdrawn, so they are added for the total: 3 standing
    // and 2 withdrawn give "(2 of 5 withdrawn)".
    withdrawn = " (" + std::to_string(source.withdrawnNames.size()) + " of " +
                std::to_string(source.candidateCount + source.withdrawnNames.size()) + " withdrawn)";
  }
  if (options.seatCount != 0) {
    throw UsageError("--seats " + std::to_string(seatCount) + ", but " + standing + " in " + fileName +
                           withdrawn + ": give fewer seats than candidates");
  }
  throw InputError(fileName + " line " + std::to_string(source.seatLine) + ": " +
                   counted(seatCount, "seat", "seats") + ", but " + standing + withdrawn +
                   ": an election needs fewer seats than candidates (--seats N replaces the file's number)");
}

// Lets writeDataFile write to memory as it would to a file, so the text is the same as the one
// written to disk by that function.
std::string dataFileBytes(const SourceElection& source, uint32_t seatCount) {
  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  if (out == nullptr) throw std::bad_alloc();
  writeDataFile(out, source, seatCount);
  // Closing comes before the copy, because buffer and length are only sure to be up to date after
  // a flush or close.
  const bool failed = std::fclose(out) != 0;
  std::string text(buffer, length);
  // open_memstream allocates the buffer with malloc and leaves it to the caller, even after the
  // close. It is freed before the failure is thrown, so that path does not leak it.
  std::free(buffer);
  if (failed) throw std::bad_alloc();
  return text;
}
