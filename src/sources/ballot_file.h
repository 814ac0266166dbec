// Any ballot file the programs read: its format, told by --format, the name's
// extension or the first bytes, and the reader of each format.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "input/char_stream.h"
#include "sources/sheet_reader.h"
#include "sources/source_election.h"
#include "sources/source_problems.h"

namespace CLI {
class App;
}

enum class SourceFormat { data, blt, preflib, sheet, cvr };

// What the user says of a ballot file on the command line.
struct SourceOptions {
  std::string formatName;  // empty: told by the name and the content
  uint32_t seatCount = 0;  // 0: as the file says
  std::string layoutName;  // spreadsheets: empty, "candidates" or "ranks"
  std::string delimiterName;  // spreadsheets: empty, "comma", "semicolon" or "tab"
  std::string contest;     // cast-vote records: the contest's id
  bool titleFirst = false;  // BLT: the title stands before the names
};

// --format, --seats, --title-first, --layout, --delimiter and --contest;
// `formats` lists the names --format takes.
void addSourceOptions(CLI::App& app, SourceOptions& options, const char* formats);

// "data", "blt", "preflib", "csv", "cvr": as --format names it and the JSON result shows it.
const char* sourceFormatName(SourceFormat format);

// --format when given, else the extension (.blt, .soc .soi .toc .toi, .csv
// .tsv, .json), else the first bytes: "{" a JSON report, a "# " header a
// PrefLib file; nothing when none of them tells.
std::optional<SourceFormat> chooseSourceFormat(const SourceOptions& options, const std::string& path,
                                               std::string_view firstBytes);

// The first bytes of a regular file, for a format its name does not tell
// (empty for anything else: standard input, "-", or a pipe cannot be looked
// at first).
std::string firstBytesOf(const std::string& path);

// Opens and reads the ballot file at `path` ("-": standard input, named so in
// messages), its bytes seen by `observer` if one is given. A pipe is read
// whole first: it has no size to bound the counts it gives.
// `problems`, for a check, is where the BLT reader notes every fault it
// passes over (see readBlt).
SourceElection readBallotFile(const std::string& path, SourceFormat format, const SourceOptions& options,
                              const std::function<void(std::string_view)>& observer = {},
                              SourceProblems* problems = nullptr);

// Reads a ballot file of any format but the data file's. `path` gives the
// extension; `fileName` is how messages name the file.
SourceElection readSourceFile(CharStream& stream, const std::string& fileName, uint64_t bytes, SourceFormat format,
                              const SourceOptions& options, const std::string& path,
                              SourceProblems* problems = nullptr);

// What a data file needs beyond the ballots: a title (the file's name when
// it has none) and the seats (--seats, else the file's), which must be fewer
// than the candidates. Returns the seats. Throws UsageError when only
// the command line can settle it, InputError when the file is at fault.
uint32_t completeForDataFile(SourceElection& source, const SourceOptions& options, const std::string& path,
                             const std::string& fileName);

// The data file's text that panelconvert writes for `source`.
std::string dataFileBytes(const SourceElection& source, uint32_t seatCount);
