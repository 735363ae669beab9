// Velkan's settings read through the profile seam from a file whose values come
// from the fuzz input: any key, long values, garbage numbers. Every setting
// ends in its range, every name fits its slot and is cut only at a character
// boundary, and what is saved reads back the same.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "local_fakes.h"
#include "local_state.h"
#include "profile_seam.h"
#include "remote_table.h"
#include "settings_file.h"

// Every key Velkan reads but the ip keys, which follow as choices 8 to 107.
static const char* const namedKeys[] = {"data0",          "etc0",       "Select",
                                        "LeftClickOnOff", "StartReChk", "MultiDisplay",
                                        "PortNo",         "PassWord"};
constexpr int NAMED_KEYS = sizeof namedKeys / sizeof namedKeys[0];
constexpr int KEY_CHOICES = NAMED_KEYS + TABLE_SLOTS + 1;  // the last: a key Velkan does not know

static bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

static bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A name of the table: terminated in its slot, a part of its value that is
// whole characters, without blank characters around it (the file would drop them).
static bool Dropped(char c) { return IsBlank(c) || c == '"' || c == '\''; }

// Whether the name is where `value` has it at a character boundary: somewhere
// the name's characters end at the value's end or before blanks or quotes the
// file drops (in a value that is not text they may follow a lead byte). The
// name's bytes may also stand elsewhere, cut inside a character, in a value
// that gave no name at all.
static bool NameOf(const char* name, const std::string& value) {
  size_t length = strnlen(name, NAME_SLOT);
  FUZZ_CHECK(length >= 1 && length <= NAME_MAX_BYTES);
  FUZZ_CHECK(!IsBlank(name[0]) && !IsBlank(name[length - 1]));
  size_t whole = 0;
  while (whole < length) whole += IsLead(static_cast<unsigned char>(name[whole])) ? 2 : 1;
  for (size_t found = value.find(name, 0, length); found != std::string::npos;
       found = value.find(name, found + 1, length)) {
    size_t rest = found + length;
    if (rest == value.size() || Dropped(value[rest]) || whole == length) return true;
  }
  return false;
}

// What a load leaves in memory.
struct Loaded {
  uint8_t hook[HOOK_SETTINGS_SIZE];
  uint16_t port;
  uint8_t leftClick, recheck, multiDisplay;
  std::string password;
  std::vector<std::string> names;

  bool operator==(const Loaded& other) const {
    return memcmp(hook, other.hook, sizeof hook) == 0 && port == other.port &&
           leftClick == other.leftClick && recheck == other.recheck &&
           multiDisplay == other.multiDisplay && password == other.password && names == other.names;
  }
};

static Loaded Snapshot() {
  Loaded loaded;
  memcpy(loaded.hook, HookSettings, sizeof loaded.hook);
  loaded.port = PortNo;
  loaded.leftClick = LeftClickOnOff;
  loaded.recheck = StartReChk;
  loaded.multiDisplay = MultiDisplay;
  loaded.password = PassWord;
  for (int i = 0; i < remoteCount; ++i) loaded.names.push_back(remoteName[i]);
  return loaded;
}

static void CheckRanges() {
  FUZZ_CHECK(HookSettings[HOOK_BYTE_HOTKEY] >= 1 && HookSettings[HOOK_BYTE_HOTKEY] <= 254);
  FUZZ_CHECK((HookSettings[HOOK_BYTE_MODIFIERS] & ~(HOTKEY_BITS | HOOK_MULTI_DISPLAY)) == 0);
  FUZZ_CHECK(((HookSettings[HOOK_BYTE_MODIFIERS] & HOOK_MULTI_DISPLAY) != 0) == (MultiDisplay == 1));
  FUZZ_CHECK(LeftClickOnOff <= 1 && StartReChk <= 1 && MultiDisplay <= 1);
  FUZZ_CHECK(PortNo >= 1024 && PortNo <= 65000);
  FUZZ_CHECK(strnlen(PassWord, sizeof PassWord) < sizeof PassWord);
  FUZZ_CHECK(connectionDisabled == ((HookSettings[HOOK_BYTE_SELECT] & SELECT_DISABLED) ? 1 : 0));
  FUZZ_CHECK(remoteCount <= TABLE_SLOTS && HookSettings[HOOK_BYTE_COUNT] == remoteCount);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input = {data, size, 0};
  ResetFakes();
  // Each value: a byte choosing its key, then its text up to a NUL (the
  // profile functions hand out no NUL inside a value); a key given twice keeps
  // its last value.
  char value[1200];
  while (!input.Empty()) {
    int choice = input.Byte() % KEY_CHOICES;
    input.Text(value, sizeof value);
    std::string key = choice < NAMED_KEYS ? namedKeys[choice]
                      : choice < NAMED_KEYS + TABLE_SLOTS
                          ? "ip" + std::to_string(choice - NAMED_KEYS + 1)
                          : "Unknown";
    SetFakeSetting(key.c_str(), value);
  }
  PrepareSettings();
  CheckRanges();

  // The names, in key order, as the profile hands them out (cut to 259 bytes).
  std::vector<std::string> names;
  for (int number = 1; number <= TABLE_SLOTS; ++number) {
    char read[SETTING_VALUE_MAX];
    ReadSetting(("ip" + std::to_string(number)).c_str(), "", read, sizeof read);
    if (read[0] != '\0') names.push_back(read);
  }
  // Each name comes from the values in their order, cut only between
  // characters; a value that holds no name (blanks or quotes only) is skipped.
  size_t next = 0;
  for (int i = 0; i < remoteCount; ++i) {
    while (next < names.size() && !NameOf(remoteName[i], names[next])) ++next;
    FUZZ_CHECK(next < names.size());
    ++next;
  }

  // The dialog's save of the loaded values, read back at the next start: the
  // same, but for the list cut to the names the dialog keeps.
  ResetRemoteRuntime();
  Loaded saved = Snapshot();
  saved.hook[HOOK_BYTE_COUNT] = remoteCount;
  SaveSettings(false);
  PrepareSettings();
  FUZZ_CHECK(Snapshot() == saved);
  return 0;
}
