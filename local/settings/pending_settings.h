// The settings dialog's working copy taken from the live settings, the rules of
// its option controls, and OK's comparison and apply. Portable.
#pragma once
#include <stdint.h>

#include "settings_draft.h"

// The working copy started afresh from the live settings: the values, the
// first 20 registered names, remoteCount and PendingCount counting them, every
// flag cleared and no entry target. The dialog starts from here every time.
void TakeLiveSettings(SettingsDraft& draft);

// The mirroring radio button a Select value checks: both bits 1020, keyboard
// 1031, mouse 1032, 0 for none.
int MirrorRadioFor(uint8_t select);
// A click on an option control (id) that leaves it checked or not. False for
// ids that are no option.
bool ApplyOptionClick(SettingsDraft& draft, int id, bool checked);

// OK's comparison: true when any pending value or name differs from the live
// one; sets ListChanged when a name differs.
bool PendingDiffersFromLive(SettingsDraft& draft);
// Makes the working copy the live settings and sets SettingsApplied: the
// values (etc0 the pending modifier bits, and bit 3 exactly when MultiDisplay
// is 1), and the pending names the registered ones, remoteCount their number.
// SaveSettings then writes what is live.
void ApplyDraft(SettingsDraft& draft);
