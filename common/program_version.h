// The programs' version, as both programs show it and as their version
// resources carry it. Macros, so that windres (which runs the C preprocessor
// over the .rc files) takes them too.
#pragma once

#define PROGRAM_VERSION_TEXT "2.02"
#define PROGRAM_VERSION_NUMBERS 2, 2, 0, 0
