#pragma once
// Builds a crash state on real files: the starting folder made afresh under the
// path the recorded run used, then the calls that reached the disk made again
// on it, in their order, each on the file it was made on. The journal's bytes
// are put together from its writes that reached the disk; since the files
// made afresh are other inodes, each file the journal names (device, inode,
// status-change time) is named by what the new copy has in the same state:
// its inode, and its status-change time where the copy has exactly the calls
// of the recorded file up to that time (else the recorded time, which no
// file of the copy has). A folder image holds what the undo must give back.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/reliability/CallRecord.h"
#include "tests/reliability/CrashStates.h"

namespace namoru::crash {

struct FileImage {
  std::string content;
  mode_t mode = 0;
  std::int64_t lastAccessNs = 0;
  std::int64_t lastWriteNs = 0;
  std::optional<std::string> dosAttrib;  // user.DOSATTRIB, byte for byte
  friend bool operator==(const FileImage&, const FileImage&) = default;
};
// Name in the folder -> the file.
using FolderImage = std::map<std::string, FileImage>;

// Every entry of dir (links not followed), its status read before its bytes.
FolderImage ReadFolder(const std::string& dir);
// What differs, one file per line; empty when nothing does.
std::string DescribeDifference(const FolderImage& want, const FolderImage& got);

struct Placed {
  ino_t inode = 0;
  std::int64_t statusChangeNs = 0;
};
// Makes dir (gone or empty) hold exactly the files of image: name -> the file made.
std::map<std::string, Placed> MakeFolder(const std::string& dir, const FolderImage& image);

class Replayer {
 public:
  // dir: the folder of the run's files; stateDir: the folder of its journals;
  // start: the files of dir as the recorded run found them.
  Replayer(std::string dir, std::string stateDir, FolderImage image, const std::vector<Call>& calls,
           std::map<std::string, Placed> start);
  // Builds the state; an empty text, or what could not be done.
  std::string Build(const CrashState& state);

 private:
  std::string dir_;
  std::string stateDir_;
  FolderImage image_;
  const std::vector<Call>& calls_;
  std::map<std::string, Placed> start_;
  // Per file of the start (recorded inode): the calls that changed its status, in order.
  std::map<ino_t, std::vector<std::size_t>> statusCalls_;
};

// The journal's bytes with its files' device numbers kept and their inode and
// status-change times mapped; a record that does not decode, and what follows
// it, stays as it is. *mapped counts the records rewritten.
std::string MapJournal(const std::string& bytes, const std::map<ino_t, ino_t>& inodes,
                       const std::map<std::pair<ino_t, std::int64_t>, std::int64_t>& statusChanges,
                       std::size_t* mapped = nullptr);

}  // namespace namoru::crash
