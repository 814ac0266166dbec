// Result files written whole or not at all, and what keeps the files of one
// run apart: a run never writes over the file it reads, nor two of its
// outputs over each other.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

// What a path leads to, so that two names of one file are seen as one: a
// regular file by its device and inode once links are followed, a file not
// made yet by its folder's device and inode and its name. A device or pipe
// has none: writing it destroys nothing, so it never clashes with anything.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string plannedName;  // a file not made yet: its name in that folder
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identifyFile(const std::string& path);

// The same for a file read, where "-" is standard input.
std::optional<FileIdentity> identifyInput(const std::string& path);

// Whether two identities, either possibly absent, are one file.
bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b);

// Whether `path` leads to what standard output is (/dev/stdout, or the file
// the shell redirected it to): such a path is written through standard
// output, after what the shell and the program wrote there, never over it.
bool isStandardOutput(const std::string& path);

// Whether a new file can be made in `folder`: it is there, is a folder and
// lets this process add files; when not, errno says why.
bool folderTakesNewFiles(const std::string& folder);

// Refuses, before the run starts, a path that writeFileReplacing could not
// write: a directory, a missing or read-only folder. Throws ReportError.
void checkReplaceable(const std::string& path);

// Refuses, before anything is written, an output (`what`, such as "the
// report file x.txt") of at least `bytes` that cannot fit where it goes: in
// the free space of its file system, plus what the file holds now when it is
// emptied first, or under the process's file size limit. A device or pipe is
// not checked. Throws ReportError.
void checkRoom(const std::string& path, uint64_t bytes, const std::string& what, bool emptiedFirst);

// How writeFileReplacing keeps its temporary file.
enum class TemporaryFile {
  unnamedWherePossible,  // a file with no name until it is whole, where the file system allows
  named,                 // a hidden name beside the file, removed on SIGTERM and SIGINT
};

// Writes `path` through a temporary file in the same folder, put in its place
// only once everything is written: a failed or stopped run leaves no partial
// file and an earlier file as it was. A device or pipe is written in place,
// and standard output's file through standard output. Throws ReportError.
void writeFileReplacing(const std::string& path, const std::function<void(std::FILE*)>& write,
                        TemporaryFile temporary = TemporaryFile::unnamedWherePossible);

// The same on standard output, checked for write errors.
void writeStandardOutput(const std::function<void(std::FILE*)>& write);

// From now on SIGTERM and SIGINT end the process with one line on standard
// error ("<program>: stopped by SIGTERM") and exit status 128 + the signal,
// removing a temporary file writeFileReplacing has named.
void stopOnSignals(const char* program);
