// The installer's settings record: built-in defaults, then the settings file
// "PelkoInstallerConfig.ini" beside the executable (section [Install]), then
// the command line. Filled on the main thread before any worker exists;
// nothing changes it afterwards (the window keeps a copy of its own). Nothing is
// written back.
#pragma once

#include <windows.h>

#include <map>
#include <string>

struct InstallerSettings {
  std::wstring DownloadUrl;
  int DownloadType = 1;  // 2 platform HTTP, 3 multi-part, else single-stream
  bool IsCheckNet = false;
  double DownloadScale = 0.7;  // share of the bar the download fills
  std::wstring InstCmd;        // appended to the package command line
  // The publisher's signing-key pins a package must be signed by
  // (download/signer_pins.h); empty: none. A build with a list of its own
  // (BuiltInPackageSigners) keeps it: the settings file lies beside the
  // installer, where whoever can drop it could name their own key.
  std::wstring PackageSigners;
  int LanguageIndex = -1;      // -1: derive from the system
  bool InsNew = false;
  // -silent: no window and no box; the default installation, an earlier
  // version replaced, the product not opened; the outcome is the exit code.
  bool Silent = false;
  // -dir: the target folder in place of the default one (window and silent
  // runs); empty: the default rule.
  std::wstring InstallDir;
  // -log: every diagnostic record also goes to this file.
  std::wstring LogPath;
  // The first option given wrongly (an empty -dir or -log, a -silent with a
  // value other than "true", and in a -silent run any element that is no
  // option of ours, as written); empty when all were right.
  std::wstring BadOption;
};

// The process-wide record; defaults and settings file are applied by a static
// initialiser before wWinMain runs.
InstallerSettings& Settings();

// Resets `settings` to the defaults, then applies `iniPath` if that file exists.
void LoadSettingsFrom(InstallerSettings& settings, const std::wstring& iniPath);
// LoadSettingsFrom(Settings(), <installer directory>\PelkoInstallerConfig.ini).
void LoadSettings();

// Applies the recognised options of `commandLine` to `settings`. Option
// names are read without case and may start with '/' instead of '-'. A
// window run ignores what it does not know; a -silent run names it in
// BadOption.
void ApplyCommandLine(InstallerSettings& settings, const std::wstring& commandLine);
// ApplyCommandLine(Settings(), GetCommandLineW()).
void ParseCommandLine();

using ArgumentMap = std::map<std::wstring, std::wstring>;
// Splits with CommandLineToArgvW: "-key=value" gives key "-key" and the text
// after the first '='; any other element is a key with an empty value. Keys
// of options (elements that start with '-' or '/') are folded to "-" and lower case ("/DIR" is "-dir"). The first
// occurrence of a key wins.
ArgumentMap SplitArguments(const std::wstring& commandLine);

// Replaces every "${ROUTE}" with "download_silent_xp" on XP-like systems and
// "download_silent" elsewhere.
std::wstring ResolveDownloadUrl(const std::wstring& url);
// The route for a short version name of Utils::GetOsVersionName.
std::wstring RouteForVersionName(const std::wstring& versionName);

// The built-in package URL (HTTPS, host fixed at build time).
std::wstring BuiltInDownloadUrl();
// The signer pins fixed at build time (LUMADECK_PACKAGE_SIGNERS); empty when
// the build has none.
std::wstring BuiltInPackageSigners();

// The running executable's directory, without a trailing backslash.
std::wstring GetInstallerDirectory();
// Full path of the settings file beside the executable.
std::wstring GetSettingsFilePath();

// %TEMP%\~PelkoTemp.92482B06FB471E17\ (with the trailing backslash), created
// when missing; empty when it neither exists nor can be created.
std::wstring GetWorkFolder();
