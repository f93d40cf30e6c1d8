// CInstallProgressView: how the main window shows a running installation's
// progress, one text and one bar shared by the download and the package, and
// what the package reports about itself (executable, start page, start-up
// style, delays). It knows nothing of the window around it: the window hands
// it every relayed event and reacts itself to the ones it leaves (outcomes,
// boxes, records). Window thread only.
#pragma once

#include <windows.h>

#include <string>

#include "duilib/UIlib.h"
#include "install/install_event_relay.h"
#include "utils/probes.h"

// What the package said about itself; only the last value of each counts.
struct PackageFacts {
  std::wstring productExePath;
  std::wstring startUrl;
  int startupStyle = 0;  // 0 do not open, 1 open on success, 2 open on "openProduceBtn"
  UINT topShowDelay = 3000;             // milliseconds
  UINT finishCloseDelay = 0xFFFFFFFF;   // milliseconds; the default never closes
};

class CInstallProgressView {
 public:
  // `downloadScale`: the share of the bar the download fills (0.7 by default).
  explicit CInstallProgressView(double downloadScale) : downloadScale_(downloadScale) {}

  // The label and the bar it writes to; either may be null.
  void Bind(DuiLib::CControlUI* label, DuiLib::CProgressUI* bar);

  // Handles the download start and progress, the install progress and the
  // package's facts; false for every other code, which it leaves alone.
  bool Take(const InstallEventRecord& record);

  // After a failed installation: a bar past the download (70 or more)
  // starts again from 0.
  void ResetAfterFailure();
  // A full bar, with the finished look when the loose image exists.
  void ShowSucceeded();

  const PackageFacts& Facts() const { return facts_; }
  // The existing installation's executable, when the user opens it instead.
  void SetProductExePath(std::wstring path) { facts_.productExePath = std::move(path); }
  // The install share reached, 0 to 0.95 by steps, or more when the package
  // says so; never goes back.
  double InstallFraction() const { return installFraction_; }

 private:
  void ShowPercent(int percent);
  // One install progress event: 0.15 more, up to 0.95, or the package's
  // share when that is larger.
  void StepInstallFraction(double value);

  double downloadScale_;
  DuiLib::CControlUI* label_ = nullptr;
  DuiLib::CProgressUI* bar_ = nullptr;
  Utils::Stopwatch downloadStopwatch_;
  double installFraction_ = 0.0;
  PackageFacts facts_;
};
