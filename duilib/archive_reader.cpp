/*
 * Holds one borrowed reader pointer, never deleted here and null until set.
 */
#include "duilib/archive_reader.h"

namespace DuiLib {

static IArchiveReader* g_archiveReader = nullptr;

void SetArchiveReader(IArchiveReader* reader) { g_archiveReader = reader; }
IArchiveReader* GetArchiveReader() { return g_archiveReader; }

}  // namespace DuiLib
