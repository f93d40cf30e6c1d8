// The layout builder with layout and paint: a layout is built into controls
// (with the installer's own animation controls), placed at several window
// sizes and painted into a memory bitmap, images coming from the shipped
// skin. Painting must not move any control.
#include <windows.h>

#include <memory>

#include "duilib/UIlib.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/skin_with_input.h"
#include "ui/sequence_controls.h"
#include "utils/unique_handle.h"

namespace {

using DuiLib::CControlUI;

class SequenceControls : public DuiLib::IDialogBuilderCallback {
 public:
  CControlUI* CreateControl(LPCTSTR name) override { return DuiLib::CreateSequenceControl(name); }
};

// Borrowed from the static owner in SetUp, so it stays valid for every input; nothing may release
// it through this variable.
HDC g_dc = nullptr;

void SetUp() {
  Fuzz::Check(Fuzz::AttachSkinWithInput(), "the shipped skin cannot be attached");
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 600;
  // A negative height makes the bitmap top-down, with row 0 at the top. Its 600 by 400 pixels
  // match the paint rectangle in RunOne.
  info.bmiHeader.biHeight = -400;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  static const Utils::unique_hdc dc(::CreateCompatibleDC(nullptr));
  static const Utils::unique_hgdiobj bitmap(
      ::CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  ::SelectObject(dc.get(), bitmap.get());
  g_dc = dc.get();
}

// Parents come before their children and children in index order, so two walks over an unchanged
// tree list the same control at the same place.
void CollectRects(CControlUI* control, std::vector<RECT>& rects) {
  rects.push_back(control->GetPos());
  for (int i = 0; i < control->GetCount(); ++i) CollectRects(control->GetItemAt(i), rects);
}

bool SameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  // A different count means that painting added or removed controls.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!::EqualRect(&a[i], &b[i])) return false;
  }
  return true;
}

void RunOne(const Fuzz::Input& input) {
  DuiLib::CPaintManagerUI manager;
  SequenceControls callback;
  DuiLib::CDialogBuilder builder;
  // Declared after the manager, callback and builder, so the controls are destroyed while all
  // three still exist.
  std::unique_ptr<CControlUI> root(builder.CreateFromBytes(input, &callback, &manager));
  // A refused layout is a valid outcome, not a finding.
  if (!root) return;
  root->SetManager(&manager, nullptr, false);
  // The full bitmap, a single pixel, nothing at all, and a flat strip with a negative origin, 4050
  // wide and 80 high. The same tree goes through all four, so each placement starts from what the
  // one before left.
  const RECT sizes[] = {{0, 0, 600, 400}, {0, 0, 1, 1}, {0, 0, 0, 0}, {-50, -50, 4000, 30}};
  for (const RECT& size : sizes) {
    root->SetPos(size, false);
    std::vector<RECT> placed;
    CollectRects(root.get(), placed);
    for (const RECT& rc : placed) {
      // Zero width or height is allowed; only crossed edges fail.
      Fuzz::Check(rc.right >= rc.left && rc.bottom >= rc.top, "a control got a negative size");
    }
    root->DoPaint(g_dc, RECT{0, 0, 600, 400});
    std::vector<RECT> painted;
    CollectRects(root.get(), painted);
    Fuzz::Check(SameRects(placed, painted), "painting moved a control");
  }
}

}  // namespace

const Fuzz::Target& Fuzz::FuzzTargetDefinition() {
  static const Target target{"layout", 3000, 256 * 1024, SetUp, RunOne};
  return target;
}
