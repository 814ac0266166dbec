// The cast-vote-record reader: a SAX handler over the JSON report that keeps
// the objects it needs by where they stand (report, election, contest,
// record, snapshot, ...) and passes over the rest. Keys come in any order,
// so each object's fields are settled when it closes.
#include "sources/cvr_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "input/input_error.h"

namespace {

// The stream as the input iterator the JSON parser reads, so that a file of
// any size is read in blocks and the line of each value is known.
struct StreamIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  // Copies of the iterator share this stream, so advancing one advances them all.
  CharStream* stream = nullptr;  // null: the end

  char operator*() const { return static_cast<char>(stream->peek()); }
  StreamIterator& operator++() {
    stream->get();
    return *this;
  }
  bool atEnd() const { return stream == nullptr || stream->peek() == CharStream::end; }
  // Tells only whether both sides have ended or both have not, which is enough for the parser's
  // test against the end iterator. Two iterators still reading compare equal.
  bool operator==(const StreamIterator& other) const { return atEnd() == other.atEnd(); }
  bool operator!=(const StreamIterator& other) const { return !(*this == other); }
};

enum class Kind { other, report, election, candidate, contest, selection, cvr, snapshot, cvrContest, cvrSelection, position, writeIn };

// An object's kind follows from the kind of the object around it and the key it stands under. A
// "Name" or "Contest" inside an object of kind other is therefore ignored, since everything below
// other is other too.
Kind childKind(Kind parent, const std::string& key) {
  switch (parent) {
    case Kind::report:
      if (key == "Election") return Kind::election;
      if (key == "CVR") return Kind::cvr;
      break;
    case Kind::election:
      if (key == "Candidate") return Kind::candidate;
      if (key == "Contest") return Kind::contest;
      break;
    case Kind::contest:
      if (key == "ContestSelection") return Kind::selection;
      break;
    case Kind::cvr:
      if (key == "CVRSnapshot") return Kind::snapshot;
      break;
    case Kind::snapshot:
      if (key == "CVRContest") return Kind::cvrContest;
      break;
    case Kind::cvrContest:
      if (key == "CVRContestSelection") return Kind::cvrSelection;
      break;
    case Kind::cvrSelection:
      if (key == "SelectionPosition") return Kind::position;
      break;
    case Kind::position:
      if (key == "CVRWriteIn") return Kind::writeIn;
      break;
    default:
      break;
  }
  return Kind::other;
}

// One level of nesting. An array repeats its holder's kind and key, so that an object in a list
// gets the same kind as one standing directly under the key: in "CVR": [{...}] the inner object
// sees report and "CVR", and becomes a cvr.
struct Frame {
  Kind kind;        // the object's kind; for an array, the kind of the object holding it
  bool array;
  std::string key;  // an object's current key; the key that holds an array
};

struct ContestSelection {
  std::string id;
  // Several ids make one joint choice, whose names readCvr joins with " / ".
  std::vector<std::string> candidateIds;
  bool writeIn = false;
};

struct Contest {
  std::string id, name, voteVariation;
  uint64_t numberElected = 0, numberElectedLine = 0;
  std::vector<ContestSelection> selections;
};

struct Mark {
  std::string selection, writeIn;
  // Zero is free for this meaning because whole() refuses a Rank of 0 in the report.
  uint64_t rank = 0;  // 0: none given
};

struct ContestMarks {
  std::string contest;
  std::vector<Mark> marks;
};

struct Snapshot {
  std::string id;
  std::vector<ContestMarks> contests;
};

struct Position {
  std::string hasIndication, isAllocable, writeIn;
  uint64_t rank = 0;
  // IsAllocable decides when it is "yes" or "no". With any other value, or none, HasIndication
  // decides, so a position with neither field does not count.
  bool counts() const { return isAllocable == "yes" || (isAllocable != "no" && hasIndication == "yes"); }
};

// A record's marks in one contest, kept compact until the contest is known.
struct KeptMark {
  uint32_t selection, writeIn;  // interned ids; writeIn noWriteIn: none
  uint64_t rank;
};

constexpr uint32_t noWriteIn = UINT32_MAX;

struct CvrHandler {
  using json = nlohmann::json;

  // The stream and both strings are held by reference and must outlive the handler.
  CvrHandler(CharStream& in, const std::string& name, const std::string& wanted)
      : stream(in), fileName(name), wantedContest(wanted) {}

  CharStream& stream;
  const std::string& fileName;
  const std::string& wantedContest;

  std::vector<Frame> frames;
  std::string electionName;
  std::unordered_map<std::string, std::string> candidateNames;
  std::vector<Contest> contests;
  bool sawCvrList = false;

  // The object being read at each level.
  std::string candidateId, candidateName;
  Contest contest;
  ContestSelection selection;
  std::string currentSnapshotId;
  uint64_t cvrLine = 0, cvrNumber = 0;
  std::vector<Snapshot> snapshots;
  Snapshot snapshot;
  ContestMarks cvrContest;
  std::string cvrSelectionId;
  std::vector<Position> cvrPositions;
  Position position;

  // Every record's marks, by contest.
  std::vector<std::string> names;  // interned texts
  std::unordered_map<std::string, uint32_t> nameIds;
  std::vector<uint32_t> ballotContest;
  std::vector<uint64_t> ballotLine;
  // Ballot b, one contest in one record, owns kept[ballotStart[b]] up to kept[ballotStart[b + 1]],
  // so this list is one longer than ballotContest and ballotLine. Two ballots with three marks and
  // none give 0, 3, 3.
  std::vector<size_t> ballotStart{0};
  std::vector<KeptMark> kept;
  std::string failure;

  uint32_t intern(const std::string& text) {
    // emplace leaves a known text alone and returns its old id. A new text gets the next free
    // index, which is where the push_back below then puts it.
    const auto [found, added] = nameIds.emplace(text, static_cast<uint32_t>(names.size()));
    if (added) names.push_back(text);
    return found->second;
  }

  [[noreturn]] void fail(uint64_t line, const std::string& what) const {
    throw InputError(fileName + " line " + std::to_string(line) + ": " + what);
  }

  Kind kind() const { return frames.empty() ? Kind::other : frames.back().kind; }
  // In an array this is the key that holds the array, so each string of a "CandidateIds" list
  // reaches text() under that key.
  const std::string& field() const {
    static const std::string none;
    return frames.empty() ? none : frames.back().key;
  }

  // Stores a string by the kind of its object and its key; what matches nothing is dropped. The
  // result true tells the parser to go on. A key given twice keeps its last value, except
  // CandidateIds, which collects.
  bool text(const std::string& value) {
    const Kind k = kind();
    const std::string& field = this->field();
    if (k == Kind::election && field == "Name") electionName = value;
    if (k == Kind::candidate && field == "@id") candidateId = value;
    if (k == Kind::candidate && field == "Name") candidateName = value;
    if (k == Kind::contest && field == "@id") contest.id = value;
    if (k == Kind::contest && field == "Name") contest.name = value;
    if (k == Kind::contest && field == "VoteVariation") contest.voteVariation = value;
    if (k == Kind::selection && field == "@id") selection.id = value;
    if (k == Kind::selection && field == "CandidateIds") selection.candidateIds.push_back(value);
    if (k == Kind::selection && field == "IsWriteIn") selection.writeIn = value == "true";
    if (k == Kind::cvr && field == "CurrentSnapshotId") currentSnapshotId = value;
    if (k == Kind::snapshot && field == "@id") snapshot.id = value;
    if (k == Kind::cvrContest && field == "ContestId") cvrContest.contest = value;
    if (k == Kind::cvrSelection && field == "ContestSelectionId") cvrSelectionId = value;
    if (k == Kind::position && field == "HasIndication") position.hasIndication = value;
    if (k == Kind::position && field == "IsAllocable") position.isAllocable = value;
    // The text belongs to the position around the write-in object, which is still open here and
    // takes the text along when it closes.
    if (k == Kind::writeIn && field == "Text") position.writeIn = value;
    return true;
  }

  bool whole(uint64_t value) {
    const Kind k = kind();
    if (k == Kind::contest && field() == "NumberElected") {
      contest.numberElected = value;
      contest.numberElectedLine = stream.line();
    }
    if (k == Kind::position && field() == "Rank") {
      // Refused here because 0 stands for a missing rank further on.
      if (value == 0) fail(stream.line(), "Rank 0: ranks count from 1");
      position.rank = value;
    }
    return true;
  }

  // SAX events.
  bool null() { return true; }
  bool boolean(bool value) {
    if (kind() == Kind::selection && field() == "IsWriteIn") selection.writeIn = value;
    return true;
  }
  bool number_integer(json::number_integer_t value) {
    // The parser reports whole numbers without a minus sign through number_unsigned, so this event
    // is mainly for negative ones. They are an error as a Rank and ignored elsewhere.
    if (value < 0 && kind() == Kind::position && field() == "Rank") fail(stream.line(), "a negative Rank");
    return value < 0 ? true : whole(static_cast<uint64_t>(value));
  }
  bool number_unsigned(json::number_unsigned_t value) { return whole(value); }
  bool number_float(json::number_float_t, const std::string&) {
    // A Rank written 1.0 arrives as a float and is refused too, though its value is whole.
    if (kind() == Kind::position && field() == "Rank") fail(stream.line(), "a Rank that is not a whole number");
    return true;
  }
  bool string(std::string& value) { return text(value); }
  bool binary(json::binary_t&) { return true; }
  bool key(std::string& name) {
    frames.back().key = name;
    return true;
  }
  bool start_array(std::size_t) {
    // Set by the list itself, so an empty list counts as present, while a lone object under "CVR"
    // does not set it.
    if (kind() == Kind::report && field() == "CVR") sawCvrList = true;
    frames.push_back({kind(), true, field()});
    return true;
  }
  bool end_array() {
    frames.pop_back();
    return true;
  }

  bool start_object(std::size_t) {
    // The outermost object is taken as the report. Each field is reset on opening, or an object
    // that lacks one would inherit the value of the object before it.
    const Kind k = frames.empty() ? Kind::report : childKind(kind(), field());
    frames.push_back({k, false, ""});
    switch (k) {
      case Kind::candidate:
        candidateId.clear();
        candidateName.clear();
        break;
      case Kind::contest:
        contest = Contest();
        break;
      case Kind::selection:
        selection = ContestSelection();
        break;
      case Kind::cvr:
        currentSnapshotId.clear();
        snapshots.clear();
        // The line of the record's opening brace, used in later messages about the record or its
        // ballots.
        cvrLine = stream.line();
        ++cvrNumber;
        break;
      case Kind::snapshot:
        snapshot = Snapshot();
        break;
      case Kind::cvrContest:
        cvrContest = ContestMarks();
        break;
      case Kind::cvrSelection:
        cvrSelectionId.clear();
        cvrPositions.clear();
        break;
      case Kind::position:
        position = Position();
        break;
      default:
        break;
    }
    return true;
  }

  bool end_object() {
    // Read before the pop, which uncovers the parent's kind.
    const Kind k = kind();
    frames.pop_back();
    switch (k) {
      case Kind::candidate:
        candidateNames[candidateId] = candidateName;
        break;
      case Kind::contest:
        contests.push_back(std::move(contest));
        break;
      case Kind::selection:
        contest.selections.push_back(std::move(selection));
        break;
      case Kind::position:
        cvrPositions.push_back(std::move(position));
        break;
      case Kind::cvrSelection:
        // Done on closing because ContestSelectionId may stand after the positions. Each position
        // that counts gives a mark of its own, so a selection marked at ranks 2 and 4 leaves two
        // marks; readCvr keeps the better.
        for (const Position& p : cvrPositions) {
          if (p.counts()) cvrContest.marks.push_back({cvrSelectionId, p.writeIn, p.rank});
        }
        break;
      case Kind::cvrContest:
        // With a contest asked for, the marks of the others are dropped here, before they take up
        // memory for the whole file. ContestId is sure to be known only now.
        if (wantedContest.empty() || cvrContest.contest == wantedContest) snapshot.contests.push_back(std::move(cvrContest));
        break;
      case Kind::snapshot:
        snapshots.push_back(std::move(snapshot));
        break;
      case Kind::cvr:
        keepRecord();
        break;
      default:
        break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // Kept for readCvr's message; returning false ends the parse and makes sax_parse return false.
    failure = e.what();
    return false;
  }

  // The record's current snapshot: the one CurrentSnapshotId names, or its only one.
  void keepRecord() {
    const Snapshot* current = nullptr;
    for (const Snapshot& s : snapshots) {
      if (s.id == currentSnapshotId) current = &s;
    }
    // The only snapshot stands in just when no id was given. If CurrentSnapshotId names a
    // different one, the record is an error.
    if (current == nullptr && snapshots.size() == 1 && currentSnapshotId.empty()) current = &snapshots[0];
    if (current == nullptr) {
      if (snapshots.empty()) return;  // a record of no contest
      fail(cvrLine, "cast-vote record " + std::to_string(cvrNumber) + ": no snapshot " +
                        (currentSnapshotId.empty() ? std::string("is named by CurrentSnapshotId")
                                                   : "has the CurrentSnapshotId " + quotedText(currentSnapshotId)));
    }
    for (const ContestMarks& marks : current->contests) {
      // Each contest in the snapshot becomes one ballot, even with no marks: it then has an empty
      // range and still counts as a blank ballot.
      ballotContest.push_back(intern(marks.contest));
      ballotLine.push_back(cvrLine);
      for (const Mark& mark : marks.marks) {
        kept.push_back({intern(mark.selection), mark.writeIn.empty() ? noWriteIn : intern(mark.writeIn), mark.rank});
      }
      ballotStart.push_back(kept.size());
    }
  }
};

std::string jsonFault(const std::string& message) {
  // The parser's own words, after its "parse error at line L, column C: ".
  const size_t column = message.find("column ");
  const size_t colon = column == std::string::npos ? std::string::npos : message.find(": ", column);
  return colon == std::string::npos ? message : message.substr(colon + 2);
}

struct ContestChoice {
  // Null when only the records mention the contest. Otherwise it points into the handler's
  // contests, which must stay unchanged while it is used.
  const Contest* defined = nullptr;
  std::string id;
};

// True if some kept mark of the contest has a rank above 1. Marks that all stand at rank 1 are no
// evidence of ranking. An id never interned occurs in no record and gives false.
bool ranks(const CvrHandler& handler, const std::string& id) {
  const auto found = handler.nameIds.find(id);
  if (found == handler.nameIds.end()) return false;
  for (size_t b = 0; b < handler.ballotContest.size(); ++b) {
    if (handler.ballotContest[b] != found->second) continue;
    for (size_t m = handler.ballotStart[b]; m < handler.ballotStart[b + 1]; ++m) {
      if (handler.kept[m].rank > 1) return true;
    }
  }
  return false;
}

// A wanted id must be among the contests found. With none wanted, a single contest is taken, then
// a single one that ranks, by its VoteVariation "rcv" or by its marks. With a plurality contest A
// and an "rcv" contest B, B is taken; with two that rank, the error lists just those two.
ContestChoice chooseContest(const CvrHandler& handler, const std::string& fileName, const std::string& wanted) {
  // Every contest the report defines or records marks in, in that order.
  std::vector<std::string> ids;
  for (const Contest& c : handler.contests) ids.push_back(c.id);
  for (const uint32_t c : handler.ballotContest) {
    if (std::find(ids.begin(), ids.end(), handler.names[c]) == ids.end()) ids.push_back(handler.names[c]);
  }
  const auto defined = [&](const std::string& id) -> const Contest* {
    for (const Contest& c : handler.contests) {
      if (c.id == id) return &c;
    }
    return nullptr;
  };
  const auto listed = [&](const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& id : list) {
      const Contest* c = defined(id);
      text += (text.empty() ? "" : ", ") + quotedText(id);
      if (c != nullptr && !c->name.empty()) text += " (" + printableText(c->name) + ")";
    }
    return text;
  };
  if (!wanted.empty()) {
    if (std::find(ids.begin(), ids.end(), wanted) == ids.end()) {
      throw UsageError(fileName + " holds no contest " + quotedText(wanted) +
                             (ids.empty() ? std::string() : "; its contests: " + listed(ids)));
    }
    return {defined(wanted), wanted};
  }
  if (ids.empty()) throw InputError(fileName + ": no contest in the report");
  if (ids.size() == 1) return {defined(ids[0]), ids[0]};
  std::vector<std::string> ranked;
  for (const std::string& id : ids) {
    const Contest* c = defined(id);
    if ((c != nullptr && c->voteVariation == "rcv") || ranks(handler, id)) ranked.push_back(id);
  }
  if (ranked.size() == 1) return {defined(ranked[0]), ranked[0]};
  throw UsageError(fileName + " holds " + std::to_string(ids.size()) +
                         " contests: give one with --contest ID; " + (ranked.empty() ? "they are " : "those that rank: ") +
                         listed(ranked.empty() ? ids : ranked));
}

}  // namespace

SourceElection readCvr(CharStream& stream, const std::string& fileName, const std::string& contest) {
  CvrHandler handler(stream, fileName, contest);
  StreamIterator first{&stream};
  const bool parsed = nlohmann::json::sax_parse(first, StreamIterator{}, &handler);
  // Tested before the parse result, because a failed read looks to the parser like input that ends
  // too soon and would be reported as bad JSON.
  if (stream.failed()) throw InputError(fileName + ": read error: " + std::strerror(errno));
  if (!parsed) {
    throw InputError(fileName + " line " + std::to_string(stream.line()) + ": not a JSON report: " +
                     printableText(jsonFault(handler.failure)));
  }
  if (!handler.sawCvrList) {
    throw InputError(fileName + ": no \"CVR\" list of cast-vote records in the report");
  }
  const ContestChoice choice = chooseContest(handler, fileName, contest);

  SourceElection source;
  // The contest's own selections stand first, in their order; write-ins
  // and selections it does not define follow as they occur.
  std::unordered_map<uint32_t, uint32_t> candidateOfSelection;  // interned id: candidate
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> candidateOfWriteIn;  // (selection, text)
  std::unordered_map<uint32_t, bool> writeInSelection;
  const auto addCandidate = [&](std::string name) {
    source.candidateNames.push_back(std::move(name));
    // Returns the new candidate's index, counted from 0, and keeps the count equal to the number
    // of names.
    return source.candidateCount++;
  };
  if (choice.defined != nullptr) {
    const Contest& c = *choice.defined;
    // The colon appears only between two names: "General" and "Mayor" give "General: Mayor", and
    // if one is empty the other stands alone.
    source.title = handler.electionName.empty() || c.name.empty() ? handler.electionName + c.name
                                                                  : handler.electionName + ": " + c.name;
    if (c.numberElected != 0) {
      // Limited before the cast to 32 bits, where 4294967297 would turn into 1. A NumberElected of
      // 0, or none, leaves seatCount and seatLine at their defaults.
      source.seatCount = static_cast<uint32_t>(std::min<uint64_t>(c.numberElected, maxDataFileCount));
      source.seatLine = c.numberElectedLine;
    }
    for (const ContestSelection& s : c.selections) {
      const uint32_t id = handler.intern(s.id);
      // A write-in selection gets no candidate yet: its candidates appear only with the marks that
      // use it.
      if (s.writeIn) {
        writeInSelection[id] = true;
        continue;
      }
      std::string name;
      for (const std::string& candidate : s.candidateIds) {
        const auto found = handler.candidateNames.find(candidate);
        // A candidate id the election does not define stands in for its name. If no name comes out
        // at all, the selection's own id is used.
        name += (name.empty() ? "" : " / ") + (found == handler.candidateNames.end() ? candidate : found->second);
      }
      candidateOfSelection[id] = addCandidate(name.empty() ? s.id : name);
    }
  }
  // If no record holds the contest, this may be a new id, which matches no ballot; the loop then
  // adds nothing and the checks at the end report it.
  const uint32_t contestId = handler.intern(choice.id);
  for (size_t b = 0; b < handler.ballotContest.size(); ++b) {
    if (handler.ballotContest[b] != contestId) continue;
    const size_t lineStart = source.rankedCandidates.size();
    for (size_t m = handler.ballotStart[b]; m < handler.ballotStart[b + 1]; ++m) {
      const KeptMark& mark = handler.kept[m];
      // Raised only for the chosen contest, so marks without ranks in the report's other contests
      // do no harm.
      if (mark.rank == 0) {
        throw InputError(fileName + " line " + std::to_string(handler.ballotLine[b]) + ": a mark for selection " +
                         quotedText(handler.names[mark.selection]) + " without a Rank (is contest " +
                         quotedText(choice.id) + " ranked?)");
      }
      uint32_t candidate;
      if (writeInSelection.count(mark.selection) != 0 || mark.writeIn != noWriteIn) {
        // Write-ins are told apart by selection and exact text, so "Ann" and "ann" are two
        // candidates. Marks without a text share one candidate per selection, named after the
        // selection's id.
        const auto key = std::make_pair(mark.selection, mark.writeIn);
        const auto found = candidateOfWriteIn.find(key);
        if (found != candidateOfWriteIn.end()) {
          candidate = found->second;
        } else {
          candidate = addCandidate(mark.writeIn != noWriteIn ? handler.names[mark.writeIn]
                                                             : "write-in " + handler.names[mark.selection]);
          candidateOfWriteIn.emplace(key, candidate);
        }
      } else {
        const auto found = candidateOfSelection.find(mark.selection);
        if (found != candidateOfSelection.end()) {
          // With no definition to check against, selections become candidates as they first occur.
          // Where the report defines the contest, an unknown selection is an error instead.
          candidate = found->second;
        } else if (choice.defined == nullptr) {
          candidate = addCandidate(handler.names[mark.selection]);
          candidateOfSelection.emplace(mark.selection, candidate);
        } else {
          throw InputError(fileName + " line " + std::to_string(handler.ballotLine[b]) + ": selection " +
                           quotedText(handler.names[mark.selection]) + " is none of contest " +
                           quotedText(choice.id) + "'s");
        }
      }
      // Limited before narrowing: 4294967297 becomes 4294967294, a very late rank, where a plain
      // cast would make it rank 1.
      const uint32_t rank = static_cast<uint32_t>(std::min<uint64_t>(mark.rank, 0xFFFFFFFEu));
      bool seen = false;
      // Searches this ballot's entries only, from lineStart on. A candidate marked at rank 3 and
      // then at rank 1 keeps one entry, with rank 1.
      for (size_t e = lineStart; e < source.rankedCandidates.size(); ++e) {
        if (source.rankedCandidates[e] != candidate) continue;
        source.candidateRanks[e] = std::min(source.candidateRanks[e], rank);
        seen = true;
      }
      if (!seen) {
        source.rankedCandidates.push_back(candidate);
        source.candidateRanks.push_back(rank);
      }
    }
    // Tested before the ballot is closed, so the count cannot pass the limit.
    if (source.voterCount == maxDataFileCount) {
      throw InputError(fileName + ": more than " + std::to_string(maxDataFileCount) + " ballots");
    }
    endBallotLine(source, 1);
  }
  // Reached by a contest with nothing but unused write-in selections, for instance. The next check
  // is for candidates without any ballot.
  if (source.candidateCount == 0) {
    throw InputError(fileName + ": contest " + quotedText(choice.id) + " has no selection and no mark that counts");
  }
  if (source.voterCount == 0) throw InputError(fileName + ": no cast-vote record holds contest " + quotedText(choice.id));
  return source;
}
