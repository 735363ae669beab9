// The remote PC list box of the settings dialog: a narrow seam to the control
// (Windows; recorded by a fake in the tests) and the one routine that brings
// it up to date after an edit. Portable.
#pragma once
#include "name_list.h"

// The seam: the number of lines, deleting and inserting a line at an index,
// and the selection (NO_SELECTION for none).
int ListBoxLineCount();
void ListBoxDeleteLine(int index);
void ListBoxInsertLine(int index, const char* line);
void ListBoxSelect(int index);

// Writes the lines an edit of draft names anew (each deleted and inserted at
// its index), drops the lines beyond the list's end and sets the selection it asks for.
void ApplyListUpdate(const SettingsDraft& draft, const ListUpdate& update);
