// The browser build's one program: its first argument names the program to
// run, and the rest are that program's own arguments, as on the console:
//   panelpick ...   panelrank ...   panelconvert ...
//   describe FILE OUT   what the page shows of a file before it is counted
//   sha256 FILE...      each file's digest, one line each
// Each run gets a fresh instance of the module, so no state carries over.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "input/candidate_labels.h"
#include "input/char_stream.h"
#include "input/data_file.h"
#include "input/input_error.h"
#include "input/output_file.h"
#include "sources/ballot_file.h"
#include "sources/source_election.h"
#include "panelpick/pick_run.h"
#include "results/count_result.h"
#include "results/sha256.h"

// The console programs' own entry points, renamed for this build.
int panelpickMain(int argc, char** argv);
int panelrankMain(int argc, char** argv);
int panelconvertMain(int argc, char** argv);

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::unique_ptr<std::FILE, FileCloser> openInput(const std::string& path, uint64_t& size) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
  struct stat info {};
  if (!file || fstat(fileno(file.get()), &info) != 0) throw InputError("cannot open " + printableText(path));
  size = static_cast<uint64_t>(info.st_size);
  return file;
}

void writeJson(const std::string& path, const nlohmann::ordered_json& value) {
  writeFileReplacing(path, [&](std::FILE* out) { std::fputs((jsonText(value) + "\n").c_str(), out); });
}

// A data file as panelpick reads it, with the checks it makes before counting.
void describeDataFile(const std::string& path, const std::string& outPath) {
  CountOptions options;
  options.dataFile = path;
  Election election;
  const CountInput input = readCountElection(options, 1, election, [] {});
  checkPickSizes(election);
  nlohmann::ordered_json description =
      resultHead(resultContext("panelpick", path, input.sha256, election, 1), election, true);
  description["format"] = "data";
  writeJson(outPath, description);
}

// A ballot file as panelconvert reads it, before it has the seats.
void describeBallotFile(const std::string& path, const std::string& outPath, SourceFormat format) {
  uint64_t size = 0;
  const auto file = openInput(path, size);
  CharStream stream(file.get());
  const SourceElection source = readSourceFile(stream, path, size, format, SourceOptions(), path);
  nlohmann::ordered_json description;
  description["format"] = sourceFormatName(format);
  // panelconvert titles an election that has none with its file's name.
  description["title"] = source.title.empty() ? std::filesystem::path(path).filename().string() : source.title;
  nlohmann::ordered_json candidates = nlohmann::ordered_json::array();
  for (uint32_t c = 0; c < source.candidateCount; ++c) {
    const std::string& name = c < source.candidateNames.size() ? source.candidateNames[c] : std::string();
    candidates.push_back({{"label", candidateLabel(source.candidateCount, c, LabelForm::bare)},
                          {"name", name.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(name)}});
  }
  description["candidates"] = std::move(candidates);
  description["seats"] = source.seatCount == 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(source.seatCount);
  description["ballots"] = source.voterCount;
  description["withdrawn"] = source.withdrawnNames;
  writeJson(outPath, description);
}

int describe(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("describe: give the file and the JSON file to write\n", stderr);
    return 2;
  }
  const std::string path = argv[1], outPath = argv[2];
  const std::optional<SourceFormat> format = chooseSourceFormat(SourceOptions(), path, "");
  if (format && *format != SourceFormat::data) {
    return runReportingErrors("panelconvert", [&] { describeBallotFile(path, outPath, *format); });
  }
  return runReportingErrors("panelpick", [&] { describeDataFile(path, outPath); });
}

int digests(int argc, char** argv) {
  return runReportingErrors("sha256", [&] {
    for (int i = 1; i < argc; ++i) {
      uint64_t size = 0;
      const auto file = openInput(argv[i], size);
      Sha256 digest;
      char block[1 << 16];
      for (size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;) digest.add({block, got});
      std::printf("%s  %s\n", digest.hex().c_str(), argv[i]);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  // The module starts with every permission masked, so a file the programs
  // replace would end up unreadable; a process started from a shell masks
  // only others' writes.
  umask(022);
  const std::string_view program = argc > 1 ? argv[1] : "";
  // The named program sees itself as argv[0].
  if (program == "panelpick") return panelpickMain(argc - 1, argv + 1);
  if (program == "panelrank") return panelrankMain(argc - 1, argv + 1);
  if (program == "panelconvert") return panelconvertMain(argc - 1, argv + 1);
  if (program == "describe") return describe(argc - 1, argv + 1);
  if (program == "sha256") return digests(argc - 1, argv + 1);
  std::fputs("name a program: panelpick, panelrank, panelconvert, describe or sha256\n", stderr);
  return 2;
}
