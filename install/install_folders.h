// InstallFolders: the folders this process made for installations, so that
// an installation that did not happen leaves none of them behind, while a
// folder that existed before is never touched.
//
// Each folder made is held from its creation (Utils::HeldFolder: no delete
// sharing), so nobody can rename or replace it while it is remembered, and
// everything done in it later goes through that handle, never through a
// path looked up again. The only files deleted are those this process
// noted as written by itself (NoteOwnFile), recognised by their file id;
// anything else, a link or a reparse point in its place included, stays
// and is logged.
//
// Process-wide, like the package deleted last: the folder check (on the
// window thread) and the download's start (on a downloader thread) both make
// them, and the orchestrator decides when they are unused. Every function
// may be called from any thread.
#pragma once

#include <string>
#include <vector>

namespace InstallFolders {

// Makes `path` and its missing parents (split at '\' and '/') and remembers
// and holds the folders this call made. True when `path` is a folder
// afterwards.
bool Make(const std::wstring& path);

// Notes that this process wrote the file `path` (set.ini), when it lies
// directly in a remembered folder: that file (its file id) is deleted with
// the folder. Files never noted are never deleted.
void NoteOwnFile(const std::wstring& path);

// For an installation that did not happen. In each remembered folder,
// deepest first, deletes the files noted there, then removes the folder
// when that left it empty. Nothing else is deleted: a folder that holds
// anything else stays, held, and stays remembered for a later call.
void RemoveUnused();

// For an installation into `installDir` that happened: forgets that folder
// and the remembered ones above it, which stay; the others remembered (from
// attempts elsewhere) are removed as by RemoveUnused.
void Keep(const std::wstring& installDir);

// The folders remembered, in the order they were made.
std::vector<std::wstring> Remembered();

}  // namespace InstallFolders
