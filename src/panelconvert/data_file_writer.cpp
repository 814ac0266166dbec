// The data file writer and the safe replacement of an output file.
#include "panelconvert/data_file_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <filesystem>

#include "input/candidate_labels.h"
#include "input/data_file.h"
#include "input/input_error.h"

// Each control character or Unicode line break becomes one space, so a CR LF pair leaves two; all
// other bytes are copied as they are.
std::string singleLineText(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      line.push_back(' ');
    } else if (text.substr(i, 2) == "\xC2\x85") {  // next line
      line.push_back(' ');
      // The loop's own increment steps over the other byte.
      i += 1;
    } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
      line.push_back(' ');
      i += 2;
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  return line;
}

namespace {

void writeTextLine(std::FILE* out, std::string_view head, std::string_view text) {
  // With no text the head stands alone, without a trailing space.
  const std::string line = text.empty() ? std::string(head) : std::string(head) + " " + singleLineText(text);
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
}

}  // namespace

// Writes the counts, the title and names, then the ballots after the B line. The source needs a
// name for each candidate and one more entry in ballotStarts than in ballotWeights, since ballot k
// ends where k + 1 starts. Write errors are not looked at here: they stay in the stream's error
// flag for the caller to test.
void writeDataFile(std::FILE* out, const SourceElection& source, uint32_t seatCount) {
  const uint32_t candidates = source.candidateCount;
  std::fprintf(out, "C %" PRIu32 "\nN %" PRIu32 "\nM %" PRIu32 "\nF 1\n", candidates, source.voterCount, seatCount);
  writeTextLine(out, "E", source.title);
  for (uint32_t c = 0; c < candidates; ++c) {
    writeTextLine(out, "E " + candidateLabel(candidates, c, LabelForm::bare), source.candidateNames[c]);
  }
  // A lower-case word first, which no candidate label is, so that the line
  // never reads as a candidate's name line.
  if (!source.withdrawnNames.empty()) {
    std::string names = source.withdrawnNames[0];
    for (size_t w = 1; w < source.withdrawnNames.size(); ++w) names += ", " + source.withdrawnNames[w];
    writeTextLine(out, "E withdrawn:", names);
  }
  std::fputs("B\n", out);
  // One row serves all ballots: between them every entry is unranked, so a ballot sets only the
  // candidates it names.
  std::vector<uint32_t> ranks(candidates, unranked);
  std::string line;
  for (size_t k = 0; k < source.ballotWeights.size(); ++k) {
    const size_t first = source.ballotStarts[k], last = source.ballotStarts[k + 1];
    // With three candidates, candidate 2 ranked 1 and candidate 0 ranked 2, the line is "1 2 -1
    // 1".
    for (size_t e = first; e < last; ++e) ranks[source.rankedCandidates[e]] = source.candidateRanks[e];
    line = "1";
    for (uint32_t c = 0; c < candidates; ++c) {
      line += ' ';
      line += ranks[c] == unranked ? "-1" : std::to_string(ranks[c]);
    }
    line += '\n';
    // A weight is that many voters with this ballot.
    for (uint32_t w = 0; w < source.ballotWeights[k]; ++w) std::fwrite(line.data(), 1, line.size(), out);
    // Undoes just this ballot's entries; a rank left behind would show up in the next ballot.
    for (size_t e = first; e < last; ++e) ranks[source.rankedCandidates[e]] = unranked;
  }
}

namespace {

// A device or pipe cannot be replaced by renaming, and holds no file that
// could be left half written.
void writeSpecialFile(const std::string& path, const std::function<void(std::FILE*)>& write) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw ReportError("cannot write " + path + ": " + std::strerror(errno));
  try {
    write(file);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
  // Saved at once, because fclose may change errno.
  int error = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) throw ReportError("cannot write " + path + ": " + std::strerror(error));
}

}  // namespace

// Writes to a temporary file and renames it over the target as the last step, so a failure before
// that leaves the earlier file untouched. Each failure after the temporary file is made also
// removes it.
void writeFileReplacing(const std::string& path, const std::function<void(std::FILE*)>& write) {
  std::filesystem::path target(path);
  std::error_code ignored;
  const std::filesystem::file_status status = std::filesystem::status(target, ignored);
  if (target.filename().empty() || std::filesystem::is_directory(status)) {
    throw ReportError("cannot write " + path + ": it is a directory");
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
  // In the target's own folder, because rename cannot cross file systems. mkstemp overwrites the
  // six X's in this string, which from then on holds the real name.
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) throw ReportError("cannot create a file beside " + path + ": " + std::strerror(errno));
  std::FILE* file = fdopen(descriptor, "w");
  if (file == nullptr) {
    const int error = errno;
    // Without a stream nothing else owns the descriptor; once fdopen succeeds, fclose closes it.
    close(descriptor);
    unlink(temporary.c_str());
    throw ReportError("cannot write " + path + ": " + std::strerror(error));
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
  // The flush must come before fsync, which reaches only what has left the stream's buffer. The
  // chain stops at the first failure, leaving its errno for the next line.
  bool written = std::fflush(file) == 0 && std::ferror(file) == 0 && fchmod(descriptor, 0666 & ~mask) == 0 &&
                 fsync(descriptor) == 0;
  int error = errno;
  // The stream is closed in every case, but its error counts only when nothing failed earlier, so
  // the first cause is the one reported.
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  // Reached with the data already synced and the file closed, so the target's name never leads to
  // a partly written file.
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    throw ReportError("cannot write " + path + ": " + std::strerror(error));
  }
}

// The stream is flushed but left open. The error flag also catches a write that failed earlier,
// even when the last flush succeeds.
void writeStandardOutput(const std::function<void(std::FILE*)>& write) {
  write(stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    throw ReportError(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
}
