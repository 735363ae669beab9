// The integer code of a Windows version, from the fields of the version query.
#pragma once

// platformId: 0 Win32s, 1 Windows 95 family, 2 NT family. servicePack: the
// service-pack text of the query (may be empty).
int VersionCodeFromFields(unsigned platformId, unsigned major, unsigned minor,
                          const char* servicePack);
