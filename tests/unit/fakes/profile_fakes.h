// The recording fake of the settings seam (profile_seam.h), for both programs' tests.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct FakeProfile {
  bool exists = false;
  // There, but it does not open (a folder of the file's name).
  bool unopenable = false;
  // The file's keys in file order, as WritePrivateProfileString keeps them.
  std::vector<std::pair<std::string, std::string>> keys;
  // Every write in call order: "key=value", or "key" alone for a deletion.
  std::vector<std::string> writes;
  // A folder that takes no file: every write is refused and nothing is kept.
  bool refusesWrites = false;
  // A file that refuses the writes of this one key only (empty: none).
  std::string refusedKey;
};
extern FakeProfile fakeProfile;

// No file, nothing written.
void ResetFakeProfile();
// Adds a key to the fake settings file (the file then exists).
void SetFakeSetting(const char* key, const char* value);
