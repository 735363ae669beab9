// The fake settings file: held in memory, read back as the profile functions read it.
#include "profile_fakes.h"

#include <stdio.h>

#include "profile_seam.h"

FakeProfile fakeProfile;
char settingsPath[SETTINGS_PATH_CAPACITY];

void ResetFakeProfile() { fakeProfile = FakeProfile(); }

static std::vector<std::pair<std::string, std::string>>::iterator FindKey(const char* key) {
  auto it = fakeProfile.keys.begin();
  while (it != fakeProfile.keys.end() && it->first != key) ++it;
  return it;
}

void SetFakeSetting(const char* key, const char* value) {
  fakeProfile.exists = true;
  auto it = FindKey(key);
  if (it != fakeProfile.keys.end()) {
    it->second = value;
  } else {
    fakeProfile.keys.emplace_back(key, value);
  }
}

// A value as the profile functions give it back from the file: the blanks
// around it dropped, then the single or double quotes that enclose it.
static std::string AsReadFromFile(const std::string& stored) {
  const char* blanks = " \t";
  size_t begin = stored.find_first_not_of(blanks);
  if (begin == std::string::npos) return "";
  std::string value = stored.substr(begin, stored.find_last_not_of(blanks) - begin + 1);
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return value;
}

// As GetPrivateProfileStringA: the fallback for an absent key, the value cut to
// capacity - 1 bytes.
void ReadSetting(const char* key, const char* fallback, char* out, size_t capacity) {
  auto it = FindKey(key);
  const std::string value = it != fakeProfile.keys.end() ? AsReadFromFile(it->second) : fallback;
  snprintf(out, capacity, "%s", value.c_str());
}

bool WriteSetting(const char* key, const char* value) {
  if (fakeProfile.refusesWrites || fakeProfile.refusedKey == key) return false;
  fakeProfile.exists = true;
  if (value == nullptr) {
    fakeProfile.writes.push_back(key);
    auto it = FindKey(key);
    if (it != fakeProfile.keys.end()) fakeProfile.keys.erase(it);
    return true;
  }
  fakeProfile.writes.push_back(std::string(key) + "=" + value);
  SetFakeSetting(key, value);
  return true;
}

bool SettingsFileExists() { return fakeProfile.exists; }

bool SettingsFileOpens() { return fakeProfile.exists && !fakeProfile.unopenable; }
