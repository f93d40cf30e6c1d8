// Resource ids of the installer executable.
#pragma once

#define IDI_LUMADECK 145      // the application icon
#define IDR_SKIN_ARCHIVE 147  // the skin archive, type "ZIPRES", LANGID 2052
