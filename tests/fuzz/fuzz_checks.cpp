// The fuzz targets' runs. The data file target reads any bytes and checks
// what the merge promises; the election target counts what reads as a small
// election with both programs' steps and recomputes what it can on its own:
// the bounds of every strength, the unbeaten winning sets, the places.
#include "fuzz_checks.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/stages.h"
#include "engine/strongest_paths.h"
#include "input/ballot_types.h"
#include "input/data_file.h"
#include "input/input_error.h"
#include "sources/blt_reader.h"
#include "sources/csv_records.h"
#include "sources/cvr_reader.h"
#include "sources/sheet_reader.h"
#include "sources/data_file_writer.h"
#include "sources/preflib_reader.h"
#include "panelpick/pick_run.h"
#include "panelrank/ranking.h"

namespace {

// Small enough that no input allocates more than a few MiB.
const ReaderLimits fuzzLimits{64 << 10};
// With at most 7 candidates there are at most 35 sets of one size, so the cubic path search below
// stays near 43,000 steps. The low limit also keeps the labels in panelrank's report to single
// letters, which countWithPanelrank relies on.
constexpr uint32_t maxCandidates = 7, maxBallotTypes = 200;
constexpr uint32_t maxTypesCompared = 300;  // the pairwise check of the merge is quadratic
constexpr uint32_t maxConvertedVoters = 2000, maxConvertedCandidates = 64;  // each voter is a line of ranks
const std::string fileName = "fuzz.txt";

// A broken promise becomes a FuzzCheckFailure, which the corpus replay catches and reports per
// seed. A string literal picks this overload over the std::string one, so the checks made per
// character or per cell of a table build no string while they hold.
void check(bool holds, const char* what) {
  if (!holds) throw FuzzCheckFailure(what);
}

// main prints the message after the program's name as one line.
void checkMessage(std::string_view message) {
  check(message.starts_with(fileName), "an input error does not name the file");
  // Where char is signed, a byte from 0x80 up is negative and fails the first comparison; where it
  // is unsigned, it fails the second. Both ways only printable ASCII passes.
  for (const char c : message) check(c >= 0x20 && c < 0x7F, "an input error holds a control or non-ASCII byte");
}

// The converter's messages may quote a name, so any byte but a control one.
void checkConverterMessage(std::string_view message) {
  check(message.starts_with(fileName), "a converter error does not name the file");
  for (const char c : message) {
    // The cast matters: with a signed char, the bytes of a non-ASCII letter would be negative and
    // be taken for control bytes.
    check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a converter error holds a control byte");
  }
}

void check(bool holds, const std::string& what) {
  if (!holds) throw FuzzCheckFailure(what);
}

// What one way of reading made of the input: the election, or the message
// that follows the file's name.
struct Reading {
  std::optional<Election> election;
  std::string error;
};

// Turns a refusal into a value, so that two refusals can be compared like two elections. An
// election left half filled when the reader throws is dropped, and other exceptions than
// InputError pass through.
Reading readWith(const std::string& name, const std::function<void(Election&)>& read) {
  Reading reading;
  Election election;
  try {
    read(election);
    reading.election = std::move(election);
  } catch (const InputError& e) {
    const std::string_view message = e.what();
    // The name must lead the message before it is cut off. Readings from memory and from the
    // temporary file carry different names, and only what follows the name can be equal between
    // them.
    check(message.starts_with(name), "an input error does not name the file");
    reading.error = message.substr(name.size());
  }
  return reading;
}

bool sameNotice(const DataNotice& a, const DataNotice& b) { return a.count == b.count && a.firstLine == b.firstLine; }

// Two refusals agree when their messages do, and then there is nothing more to compare. Otherwise
// both must hold an election, and the fields are compared from the counts down to the warnings;
// `way` names the reading at fault in the message.
void checkSameReading(const Reading& expected, const Reading& actual, const std::string& way) {
  check(expected.error == actual.error, way + " fails otherwise than the reading a character at a time");
  check(expected.election.has_value() == actual.election.has_value(), way + " reads what the other refuses");
  if (!expected.election) return;
  const Election& a = *expected.election;
  const Election& b = *actual.election;
  check(a.candidateCount == b.candidateCount && a.ballotCount == b.ballotCount && a.seatCount == b.seatCount &&
            a.candidateLine == b.candidateLine && a.seatLine == b.seatLine,
        way + " reads other counts");
  // Whole arrays are compared, so the types must also come in the same order: a chunked reading
  // that merges the same types in another order fails here.
  check(a.ballotTypeCount == b.ballotTypeCount && a.ballotTypes == b.ballotTypes &&
            a.ballotTypeWeights == b.ballotTypeWeights,
        way + " reads other ballot types");
  check(a.freeText.size() == b.freeText.size(), way + " reads other free text");
  for (size_t i = 0; i < a.freeText.size(); ++i) {
    check(a.freeText[i].line == b.freeText[i].line && a.freeText[i].text == b.freeText[i].text,
          way + " reads other free text");
  }
  check(sameNotice(a.notices.leadingNumbers, b.notices.leadingNumbers) &&
            sameNotice(a.notices.strayCharacters, b.notices.strayCharacters) &&
            sameNotice(a.notices.emptyBallots, b.notices.emptyBallots),
        way + " notes other warnings");
}

// Declared ahead of its definition because readInput writes its data file there.
const std::filesystem::path& reportFolder();

// The input read a character at a time, and every other way compared with
// it: lines from memory, chunks of a few bytes on a few threads (their size
// taken from the input, so the fuzzer moves the cuts), and from a file,
// streamed and in chunks of its byte ranges.
std::optional<Election> readInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto fromMemory = [&](const ReaderLimits& limits) {
    return readWith(fileName, [&](Election& election) {
      CharStream stream(text);
      readElection(stream, fileName, size, election, limits);
    });
  };
  // This reading is the yardstick for the four below. Its message is checked for the whole group,
  // with the name put back that readWith cut off; the others must then equal it.
  ReaderLimits byCharacter = fuzzLimits;
  byCharacter.byCharacter = true;
  const Reading expected = fromMemory(byCharacter);
  if (!expected.election) checkMessage(fileName + expected.error);
  checkSameReading(expected, fromMemory(fuzzLimits), "reading lines");
  ReaderLimits inChunks = fuzzLimits;
  // Two to four threads and chunks of 1 to 61 bytes. An input of 100 bytes gives 2 + 1 = 3 threads
  // and 1 + 39 = 40 bytes a chunk, so cuts fall inside lines and numbers.
  inChunks.threads = 2 + static_cast<unsigned>(size % 3);
  inChunks.chunkBytes = 1 + size % 61;
  checkSameReading(expected, fromMemory(inChunks), "reading in chunks");

  const std::string path = (reportFolder() / "data.txt").string();
  {
    // The inner block closes the stream, and so flushes it, before the file is read back. Each
    // input truncates the file the last one left.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(size));
    check(static_cast<bool>(out), "cannot write the data file");
  }
  ReaderLimits streamed = fuzzLimits, ranges = inChunks;
  // The two extremes of the limit send the same file down both paths: no file reaches the first
  // value, and one byte is enough for the second. The chunked path keeps the thread count and
  // chunk size chosen above.
  streamed.chunkedFileBytes = UINT64_MAX;
  ranges.chunkedFileBytes = 1;
  auto fromFile = [&](const ReaderLimits& limits) {
    return readWith(path, [&](Election& election) { readElectionFile(path, election, limits); });
  };
  checkSameReading(expected, fromFile(streamed), "reading the file as it comes");
  checkSameReading(expected, fromFile(ranges), "reading the file in chunks");
  return expected.election;
}

// The same relation (less, equal, greater) between every two candidates.
bool sameOrder(const uint32_t* a, const uint32_t* b, uint32_t candidates) {
  // Gives 1, 0 or -1, so rank numbers count only by how they compare. Ranks 1 2 2 and 3 7 7 order
  // alike; 1 2 2 and 1 2 3 differ at the last pair.
  auto relation = [](uint32_t x, uint32_t y) { return (x > y) - (x < y); };
  for (uint32_t i = 0; i < candidates; ++i) {
    for (uint32_t j = i + 1; j < candidates; ++j) {
      if (relation(a[i], a[j]) != relation(b[i], b[j])) return false;
    }
  }
  return true;
}

// What the merge must leave: no empty type, no ballot lost or counted twice, and no two types with
// the same order, since those should have become one type with their weights added.
void checkBallotTypes(const Election& e) {
  check(e.candidateCount >= 1 && e.ballotCount >= 1, "an election without candidates or ballots was read");
  check(e.ballotTypeCount >= 1 && e.ballotTypeWeights.size() == e.ballotTypeCount &&
            e.ballotTypes.size() == size_t{e.ballotTypeCount} * e.candidateCount,
        "the ballot type arrays do not match the type count");
  // Summed in 64 bits, so that 32-bit weights cannot wrap round to a total that happens to match.
  uint64_t total = 0;
  for (const uint32_t weight : e.ballotTypeWeights) {
    check(weight >= 1, "a ballot type without ballots");
    total += weight;
  }
  check(total == e.ballotCount, "the ballot type weights do not add up to the ballots");
  // Each comparison is quadratic in the candidates as well: 64 candidates make 2,016 pairs, and
  // 300 types make 44,850 pairs of types, about 90 million steps at worst. Wider elections get the
  // checks above only.
  if (e.candidateCount > 64) return;
  const uint32_t compared = std::min(e.ballotTypeCount, maxTypesCompared);
  for (uint32_t i = 0; i < compared; ++i) {
    for (uint32_t j = i + 1; j < compared; ++j) {
      check(!sameOrder(e.ballotType(i), e.ballotType(j), e.candidateCount), "two ballot types order alike");
    }
  }
}

// Ballots less the weight of those that rank `distinguished` strictly above
// every other member: no other member can get those.
double availableSupport(const Election& e, const std::vector<uint32_t>& members, uint32_t distinguished) {
  uint64_t available = 0;
  for (uint32_t t = 0; t < e.ballotTypeCount; ++t) {
    const uint32_t* ranks = e.ballotType(t);
    bool aboveAll = true;
    for (const uint32_t member : members) {
      // A tie is enough to clear the flag, since completion may still give a tied ballot to the
      // other member. If 5 ballots put the distinguished member above all others and 3 tie it with
      // one of them, 3 are available.
      if (member != distinguished && !(ranks[distinguished] < ranks[member])) aboveAll = false;
    }
    if (!aboveAll) available += e.ballotTypeWeights[t];
  }
  return static_cast<double>(available);
}

const std::filesystem::path& reportFolder() {
  static const std::filesystem::path folder = [] {
    // mkdtemp overwrites the X's in place, which is why the pattern is a mutable string and the
    // path is made from it afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "panel-fuzz-XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr, "no temporary folder for the reports");
    return std::filesystem::path(pattern);
  }();
  // Registered after `folder` is built, and that order matters: exit work runs in reverse, so the
  // handler runs while the path still exists. Its own call of reportFolder gets the finished
  // static. The error_code form keeps a failed removal from throwing during exit.
  static const bool removedAtExit = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(reportFolder(), ignored);
  }) == 0;
  (void)removedAtExit;
  return folder;
}

// Widest paths between winning sets, from the strength table alone: the link
// from the set lacking member l to the set lacking member k of one candidate
// set carries the strength with l distinguished.
std::vector<double> widestPaths(const PickRun& run, const std::vector<uint32_t>& setList,
                                const std::vector<double>& strengths) {
  const uint32_t m = run.seatCount, w = run.winningSetCount;
  // The members in their listed order are the key, so the lookup below works only while winning
  // sets and candidate sets list their members in the same order; erasing one member keeps the
  // order of the rest.
  std::map<std::vector<uint32_t>, uint32_t> indexOf;
  for (uint32_t i = 0; i < w; ++i) indexOf[std::vector<uint32_t>(run.winningSet(i), run.winningSet(i) + m)] = i;
  check(indexOf.size() == w, "two winning sets are alike");
  // -1 stands for no link. Strengths were checked to be at least 0 before, so it cannot be
  // mistaken for one.
  std::vector<double> path(size_t{w} * w, -1.0);
  std::vector<uint32_t> lacking(m + 1);
  for (uint32_t s = 0; s < run.setCount; ++s) {
    const uint32_t* set = setList.data() + size_t{s} * (m + 1);
    for (uint32_t l = 0; l <= m; ++l) {
      std::vector<uint32_t> without(set, set + m + 1);
      without.erase(without.begin() + l);
      const auto found = indexOf.find(without);
      check(found != indexOf.end(), "a candidate set less one member is no winning set");
      lacking[l] = found->second;
    }
    for (uint32_t l = 0; l <= m; ++l) {
      for (uint32_t k = 0; k <= m; ++k) {
        if (k == l) continue;
        // With m = 2 and the set 0 1 2, l = 0 and k = 1 link the winning set 1 2 to 0 2 with the
        // strength of the run where 0 is distinguished. Two winning sets one member apart have
        // just one candidate set as their union, so a link written twice means that a candidate
        // set is repeated.
        double& link = path[size_t{lacking[l]} * w + lacking[k]];
        check(link == -1.0, "two candidate sets link the same winning sets");
        link = strengths[size_t{s} * (m + 1) + l];
      }
    }
  }
  // The intermediate set k has to be the outer loop, so that paths through earlier sets are final
  // when they are extended. A path is as strong as its weakest link: 5 then 3 gives 3 and replaces
  // a direct 2. Where a link is absent the minimum is -1 and replaces nothing.
  for (uint32_t k = 0; k < w; ++k) {
    for (uint32_t i = 0; i < w; ++i) {
      if (i == k) continue;
      for (uint32_t j = 0; j < w; ++j) {
        if (j == k || j == i) continue;
        const double through = std::min(path[size_t{i} * w + k], path[size_t{k} * w + j]);
        if (through > path[size_t{i} * w + j]) path[size_t{i} * w + j] = through;
      }
    }
  }
  return path;
}

// panelpick's engine runs again, in its order on one engine as on one thread:
// by the gathered projection and by one projection per run, each strength the
// table's bit for bit and each engine consistent after every run.
void replayEngineRuns(const Election& election, uint32_t m, const std::vector<uint32_t>& setList,
                      const std::vector<double>& strengths) {
  // Neither engine is reset between sets, so state carried over from earlier runs, such as the
  // refinement counters, is part of what is tested: it must not change a strength.
  Engine gathered, single;
  createEngineStorage(gathered, election, m);
  createEngineStorage(single, election, m);
  for (size_t s = 0; s * (m + 1) < setList.size(); ++s) {
    const std::span<const uint32_t> set(setList.data() + s * (m + 1), m + 1);
    // The gathering belongs to this one set and must come before its projections; the m + 1
    // positions below then share it.
    gatherSetBallots(gathered, election, set);
    for (uint32_t k = 0; k <= m; ++k) {
      projectGatheredBallots(gathered, election, set, k);
      projectBallots(single, election, set, k);
      for (const Engine* engine : {&gathered, &single}) {
        const std::string fault = engineInconsistency(*engine);
        check(fault.empty(), ("the engine is inconsistent after a run: " + fault).c_str());
      }
      const double strength = strengths[s * (m + 1) + k];
      // Exact equality on purpose: the table was filled by as many threads as there are
      // processors, and the way the work was split must not show in the last bit.
      check(gathered.strengthResult == strength,
            "a strength differs from the one a single engine gives");
      check(single.strengthResult == strength, "one projection per run gives another strength than the gathered one");
    }
  }
}

void countWithPanelpick(const Election& election) {
  try {
    checkPickSizes(election);
  } catch (const InputError&) {
    return;  // seats outside 1 .. candidates-1 are refused before any report
  }
  PickRun run;
  ReportFile report{(reportFolder() / "output.txt").string()};
  // Fills the candidate sets and the strength table that everything below checks; the winning sets
  // are enumerated only after the strengths have been checked and replayed.
  evaluateCandidateSets(run, election, report, availableProcessors());
  const uint32_t m = run.seatCount;
  check(run.setList.size() == size_t{run.setCount} * (m + 1) && run.strengthTable.size() == run.setList.size(),
        "the strength table does not match the candidate sets");
  for (uint32_t s = 0; s < run.setCount; ++s) {
    const uint32_t* set = run.candidateSet(s);
    const std::vector<uint32_t> members(set, set + m + 1);
    for (uint32_t k = 0; k <= m; ++k) {
      const double strength = run.strengthTable[size_t{s} * (m + 1) + k];
      check(std::isfinite(strength) && strength >= 0, "a strength is negative or not finite");
      // The strength belongs to the weakest of the m other members, who cannot have more than an
      // equal share. Of 9 ballots with 1 placing the distinguished member above all others, 8
      // remain, so with m = 2 the limit is 4. The tolerance allows for the solver's rounding.
      check(strength <= availableSupport(election, members, members[k]) / m + strengthTolerance,
            "a strength exceeds the available support shared among the other members");
    }
  }
  // Copies, so that the path check works on the strengths as they were checked here, whatever the
  // later steps do with the run's own arrays.
  const std::vector<uint32_t> setList = run.setList;
  const std::vector<double> strengths = run.strengthTable;
  replayEngineRuns(election, m, setList, strengths);
  enumerateWinningSets(run);
  const uint32_t w = run.winningSetCount;
  const std::vector<double> path = widestPaths(run, setList, strengths);
  std::vector<uint32_t> unbeaten;
  for (uint32_t x = 0; x < w; ++x) {
    bool beaten = false;
    for (uint32_t y = 0; y < w && !beaten; ++y) {
      // x is beaten when some path back to it is wider than its own by more than the tolerance; a
      // smaller difference counts as a tie and leaves both standing. As x rises, `unbeaten` comes
      // out sorted, which the binary search below needs.
      beaten = y != x && path[size_t{x} * w + y] + strengthTolerance < path[size_t{y} * w + x];
    }
    if (!beaten) unbeaten.push_back(x);
  }
  check(!unbeaten.empty(), "every winning set is beaten");

  const std::vector<uint32_t> winners = chooseWinners(run, election, availableProcessors()).winners;
  check(!winners.empty(), "no winning set is chosen");
  for (size_t i = 0; i < winners.size(); ++i) {
    check(i == 0 || winners[i - 1] < winners[i], "the winning sets are not in ascending order");
    check(std::binary_search(unbeaten.begin(), unbeaten.end(), winners[i]), "a beaten winning set is chosen");
  }
  // Where several sets are unbeaten, any non-empty choice among them passes, since the
  // tie-breaking is not recomputed here. With a single one there is nothing to break, and the
  // choice must be exactly that set.
  check(unbeaten.size() > 1 || winners == unbeaten, "the one unbeaten winning set is not the one chosen");
}

// Takes its own copy, so that the ranking may change the election without touching the caller's.
void countWithPanelrank(Election election) {
  try {
    checkRankSizes(election);
  } catch (const InputError&) {
    return;  // matrices that do not fit
  }
  const std::filesystem::path path = reportFolder() / "output1.txt";
  ReportFile report{path.string()};
  rankCandidates(election, report, availableProcessors());
  // The report object is still alive here, so reading the file back relies on rankCandidates
  // having written out all its lines before it returns.
  std::ifstream in(path);
  std::string line;
  std::vector<uint8_t> placed(election.candidateCount, 0);
  uint32_t places = 0;
  while (std::getline(in, line)) {
    // With at most 26 candidates every label is a letter, so a '-' is a sign.
    check(line.find('-') == std::string::npos, "a negative strength in the ranking");
    unsigned place = 0;
    char label = 0;
    // Lines of another form are skipped. "The 2. place goes to candidate C." gives place 2 and
    // label C, which is candidate 2.
    if (std::sscanf(line.c_str(), "The %u. place goes to candidate %c.", &place, &label) != 2) continue;
    check(place == places + 1, "the places are not numbered 1, 2, ... in order");
    // A label below 'A' wraps to a huge number, so the single upper bound in the next check
    // refuses it too.
    const uint32_t candidate = static_cast<uint32_t>(label - 'A');
    check(candidate < election.candidateCount && !placed[candidate], "a candidate is placed twice or is unknown");
    placed[candidate] = 1;
    ++places;
  }
  check(places == election.candidateCount, "not every candidate gets a place");
}

// What the writer makes of `source`, read back; its ballot types must be the
// source's lines, voter by voter.
void checkConverted(const SourceElection& source) {
  if (source.voterCount > maxConvertedVoters || source.candidateCount > maxConvertedCandidates) return;
  // A source that states no seats is written with one, and the same number is expected back.
  const uint32_t seats = source.seatCount != 0 ? source.seatCount : 1;
  char* buffer = nullptr;
  size_t length = 0;
  // The buffer and its length are settled only once the stream is closed, so the text is copied
  // after fclose; the buffer then belongs to the caller and must be freed.
  std::FILE* out = open_memstream(&buffer, &length);
  check(out != nullptr, "no memory stream for the data file");
  writeDataFile(out, source, seats);
  std::fclose(out);
  const std::string text(buffer, length);
  std::free(buffer);

  Election election;
  try {
    CharStream stream(text);
    readElection(stream, fileName, text.size(), election);
  } catch (const InputError& e) {
    check(false, (std::string("the reader refuses what the converter wrote: ") + e.what()).c_str());
  }
  check(election.candidateCount == source.candidateCount, "the data file has another number of candidates");
  check(election.ballotCount == source.voterCount, "the data file has another number of ballots");
  check(election.seatCount == seats, "the data file has another number of seats");

  Election expected;
  expected.candidateCount = source.candidateCount;
  BallotTypeIndex index;
  startBallotTypes(index, expected);
  std::vector<uint32_t> row(source.candidateCount);
  // Ballot k owns the entries from ballotStarts[k] up to, but not including, ballotStarts[k + 1],
  // so there is one more start than there are weights. Candidates without an entry stay unranked,
  // and a weight of 3 adds the row three times, as three voters' lines would.
  for (size_t k = 0; k < source.ballotWeights.size(); ++k) {
    std::fill(row.begin(), row.end(), unranked);
    for (size_t e = source.ballotStarts[k]; e < source.ballotStarts[k + 1]; ++e) {
      row[source.rankedCandidates[e]] = source.candidateRanks[e];
    }
    for (uint32_t w = 0; w < source.ballotWeights[k]; ++w) addBallot(index, expected, row.data());
  }
  check(election.ballotTypes == expected.ballotTypes && election.ballotTypeWeights == expected.ballotTypeWeights,
        "the data file's ballot types are not the source's");
}

// Runs one reader. Refusing the input is a valid outcome provided the message is well formed; an
// accepted source goes on to the round trip, outside the try block, so that an error there does
// not pass for a refusal.
template <typename Read>
void convert(Read read) {
  std::optional<SourceElection> source;
  try {
    source = read();
  } catch (const InputError& e) {
    checkConverterMessage(e.what());
    return;
  }
  checkConverted(*source);
}

}  // namespace

void fuzzConversion(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool titleFirst : {false, true}) {
    // Remembers the refusal before the exception goes on to `convert`, which checks its message
    // and swallows it. The problem-collecting read below has to reach the same verdict.
    bool refused = false;
    convert([&] {
      CharStream stream(text);
      try {
        SourceElection source = readBlt(stream, fileName, size, {titleFirst});
        // The UTF-8 check is given copies, so the source handed to `convert` stays as the reader
        // made it.
        std::string name = source.title;
        check(textAsUtf8(name), "a BLT title that is not UTF-8");
        for (std::string n : source.candidateNames) check(textAsUtf8(n), "a BLT name that is not UTF-8");
        return source;
      } catch (const InputError&) {
        refused = true;
        throw;
      }
    });
    // A check refuses what the conversion refuses, and nothing else.
    SourceProblems problems;
    CharStream stream(text);
    // Nothing catches an InputError here: given a place for problems, readBlt has to record them
    // there instead of throwing.
    readBlt(stream, fileName, size, {titleFirst}, &problems);
    // The file counts as refused if there is a fatal problem or if a kind of problem is marked
    // refused; `lines` is a pointer to the member of `problems` that holds that kind.
    bool checkRefuses = !problems.fatal.empty();
    for (const ProblemKind& kind : problemKinds) checkRefuses = checkRefuses || (problems.*kind.lines).refused;
    check(checkRefuses == refused, refused ? "a check passes a BLT file that does not convert"
                                           : "a check refuses a BLT file that converts");
    if (!problems.fatal.empty()) checkConverterMessage(problems.fatal.c_str());
  }
  convert([&] {
    CharStream stream(text);
    return readPreflib(stream, fileName, "");
  });
}

namespace {

std::string splitRecords(std::string_view text, char delimiter, bool portable) {
  CharStream stream(text);
  std::string out;
  const auto sink = [&](const CsvRecord& record) {
    out += std::to_string(record.line) + ":";
    for (size_t k = 0; k < record.cellCount; ++k) out += std::to_string(record.cells[k].size()) + "=" + record.cells[k];
    out += "\n";
  };
  const std::optional<CsvFault> fault =
      portable ? splitCsvPortable(stream, delimiter, sink) : splitCsv(stream, delimiter, sink);
  if (fault) out += "fault " + std::to_string(fault->line) + "," + std::to_string(fault->column) + " " + fault->what;
  return out;
}

}  // namespace

// The first byte chooses the reader and its options; the rest is the file.
void fuzzRecords(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const uint8_t choice = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // An even byte chooses the sheet reader. For 20, the layout is 10 % 3 = 1 and the delimiter
  // index is 2, a semicolon. Index 0 leaves the delimiter unset for the reader, and the splitters
  // are then compared on commas.
  if ((choice & 1) == 0) {
    const char delimiters[] = {0, ',', ';', '\t'};
    SheetOptions options;
    options.layout = static_cast<SheetLayout>((choice >> 1) % 3);
    options.delimiter = delimiters[(choice >> 3) & 3];
    const char split = options.delimiter != 0 ? options.delimiter : ',';
    check(splitRecords(text, split, true) == splitRecords(text, split, false),
          "the portable CSV splitter and the library split differently");
    convert([&] {
      CharStream stream(text);
      return readSheet(stream, fileName, options);
    });
    return;
  }
  // `convert` handles InputError; a UsageError from the reader is caught here and its message held
  // to the same rules.
  try {
    convert([&] {
      CharStream stream(text);
      return readCvr(stream, fileName, (choice & 2) != 0 ? std::string("k") : std::string());
    });
  } catch (const UsageError& e) {
    checkConverterMessage(e.what());
  }
}

void fuzzDataFile(const uint8_t* data, size_t size) {
  const std::optional<Election> election = readInput(data, size);
  if (election) checkBallotTypes(*election);
}

void fuzzElection(const uint8_t* data, size_t size) {
  const std::optional<Election> election = readInput(data, size);
  // Larger elections have still been through the comparison of the readers; only the counting is
  // limited to small ones.
  if (!election || election->candidateCount > maxCandidates || election->ballotTypeCount > maxBallotTypes) return;
  countWithPanelpick(*election);
  countWithPanelrank(*election);
}
