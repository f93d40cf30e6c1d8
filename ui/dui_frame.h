// The frame every window of the installer derives from: it binds the window
// to its layout in the skin package and gives it the drop shadow its layout
// asks for. UI thread only.
#pragma once

#include <string>

#include "app/res/resource.h"
#include "duilib/UIlib.h"
#include "ui/wnd_shadow.h"

// Where a window's layout comes from. Every window of the installer uses
// {UILIB_ZIPRESOURCE, IDR_SKIN_ARCHIVE, L"", L"<Layout>.xml", L"<Layout>"}.
struct FrameConfig {
  int resourceKind = DuiLib::UILIB_ZIPRESOURCE;  // an archive in a resource
  int resourceId = IDR_SKIN_ARCHIVE;             // the "ZIPRES" resource
  std::wstring skinFolder;       // below the executable's directory
  std::wstring skinFile;         // for example L"MainWnd.xml"
  std::wstring windowClassName;  // the layout name without its extension
};

// The installer's own base, built on the toolkit's window.
class CDuiFrame : public DuiLib::WindowImplBase {
 public:
  // The configuration is copied.
  explicit CDuiFrame(const FrameConfig& config);

  // The window's drop shadow (turned on by InitWindow when the layout's
  // Window element has showshadow="true").
  CWndShadow& GetShadow() { return shadow_; }

 protected:
  LPCTSTR GetWindowClassName() const override;
  // Clears the caption and maximise-box bits and turns the shadow on from the
  // layout. Subclasses call this first.
  void InitWindow() override;
  DuiLib::CDuiString GetSkinFolder() override;
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override;
  LPCTSTR GetResourceID() const override;
  // Swallows Escape (answered 0), so it never closes a window; everything
  // else goes to the toolkit's default filter.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam,
                         bool& bHandled) override;

  int resourceKind_;
  int resourceId_;
  std::wstring skinFolder_;
  std::wstring skinFile_;
  std::wstring windowClassName_;

 private:
  void ApplyShadowAttributes();
  CWndShadow shadow_;
};
