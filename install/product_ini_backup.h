// ProductIniBackup: the product's set.ini as it was before an installation
// wrote its keys there, so that a package that fails leaves it as it was.
//
// Save() reads the file (never through a link, at most 1 MiB) or notes that
// there was none; NoteWritten() notes the file id of one this attempt
// created (and hands it to InstallFolders, which deletes it with a folder
// it made); Restore() writes the saved bytes back, or deletes by handle the
// very file this attempt created. A file that is a link, too large or not
// readable at Save() is left alone by Restore(). One thread.
#pragma once

#include <string>

#include "utils/file_system.h"

class ProductIniBackup {
 public:
  void Save(const std::wstring& path);
  void NoteWritten();
  // Gives back what Save() found, once; nothing without a Save().
  void Restore();

 private:
  enum class State { kNone, kSaved, kAbsent, kCreated };
  State state_ = State::kNone;
  std::wstring path_;
  std::string bytes_;
  Utils::FileIdentity created_;
};
