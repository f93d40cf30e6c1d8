// The drop shadow: its bitmap computed pixel by pixel on small shapes, its
// setters, and its window following a real parent under the test display.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/wnd_shadow.h"

namespace {

using Spans = std::vector<CWndShadow::RowSpan>;

Spans FullRows(int width, int height) {
  return Spans(height, CWndShadow::RowSpan{0, width});
}

// Shadow pixel (x, y), y counted from the top of the shadow.
std::uint32_t At(const std::vector<std::uint32_t>& bitmap, int width,
                 int height, int x, int y) {
  return bitmap[static_cast<std::size_t>(height - 1 - y) * width + x];
}

std::uint32_t Premultiplied(COLORREF color, unsigned f) {
  return (f << 24) | (((color & 0xFF) * f / 255) << 16) |
         ((((color >> 8) & 0xFF) * f / 255) << 8) |
         (((color >> 16) & 0xFF) * f / 255);
}

TEST(WndShadowSetters, RefuseOutOfRangeAndKeepTheOldValue) {
  CWndShadow shadow;
  EXPECT_EQ(0, shadow.GetShadowSize());
  EXPECT_EQ(5, shadow.GetShadowSharpness());
  EXPECT_EQ(150, shadow.GetShadowDarkness());
  EXPECT_EQ(5, shadow.GetShadowOffsetX());
  EXPECT_EQ(5, shadow.GetShadowOffsetY());

  ASSERT_TRUE(shadow.SetShadowSize(6));
  ASSERT_TRUE(shadow.SetShadowSharpness(10));
  ASSERT_TRUE(shadow.SetShadowDarkness(20));
  ASSERT_TRUE(shadow.SetShadowPosition(1, 1));
  EXPECT_FALSE(shadow.SetShadowSize(21));
  EXPECT_FALSE(shadow.SetShadowSize(-21));
  EXPECT_FALSE(shadow.SetShadowSharpness(21));
  EXPECT_FALSE(shadow.SetShadowSharpness(-1));
  EXPECT_FALSE(shadow.SetShadowDarkness(256));
  EXPECT_FALSE(shadow.SetShadowDarkness(-1));
  EXPECT_FALSE(shadow.SetShadowPosition(0, -21));
  EXPECT_FALSE(shadow.SetShadowPosition(21, 0));
  EXPECT_EQ(6, shadow.GetShadowSize());
  EXPECT_EQ(10, shadow.GetShadowSharpness());
  EXPECT_EQ(20, shadow.GetShadowDarkness());
  EXPECT_EQ(1, shadow.GetShadowOffsetX());
  EXPECT_EQ(1, shadow.GetShadowOffsetY());

  // The range ends are allowed.
  EXPECT_TRUE(shadow.SetShadowSize(-20));
  EXPECT_TRUE(shadow.SetShadowSharpness(0));
  EXPECT_TRUE(shadow.SetShadowDarkness(255));
  EXPECT_TRUE(shadow.SetShadowPosition(-20, 20));
  EXPECT_TRUE(shadow.SetShadowColor(0x26003B76));
  EXPECT_EQ(0x26003B76u, shadow.GetShadowColor());
}

// Without size or softness the shadow is the window's own outline: moved by
// the offsets, it shows only where it sticks out (right column, bottom row).
TEST(WndShadowBitmap, HardShadowShowsWhereTheOffsetMovesItOut) {
  CWndShadow shadow;
  shadow.SetShadowSize(0);
  shadow.SetShadowSharpness(0);
  shadow.SetShadowDarkness(200);
  shadow.SetShadowColor(RGB(0xFF, 0x80, 0x00));
  const std::uint32_t full = Premultiplied(RGB(0xFF, 0x80, 0x00), 200);

  shadow.SetShadowPosition(0, 0);
  std::vector<std::uint32_t> bitmap =
      shadow.ComputeShadowBitmap(FullRows(4, 4), 4, 4);
  ASSERT_EQ(16u, bitmap.size());
  for (std::uint32_t p : bitmap) EXPECT_EQ(0u, p) << "hidden under the window";

  shadow.SetShadowPosition(1, 1);
  bitmap = shadow.ComputeShadowBitmap(FullRows(4, 4), 4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::uint32_t expected = (x == 3 || y == 3) ? full : 0u;
      EXPECT_EQ(expected, At(bitmap, 4, 4, x, y)) << x << "," << y;
    }
  }
  // Bottom-up storage: the shadow's bottom row is the bitmap's first.
  EXPECT_EQ(full, bitmap[0]);
  EXPECT_EQ(0u, bitmap[12]);
}

// The layouts' values on a 40x40 square: the shadow is 52x52, hidden under
// the window moved by (1,1), and fades with the distance from the square
// eroded by sharpness - size = 4 pixels.
TEST(WndShadowBitmap, LayoutValuesFadeWithTheDistanceFromTheShape) {
  const COLORREF color = 0x26003B76;
  CWndShadow shadow;
  shadow.SetShadowSize(6);
  shadow.SetShadowSharpness(10);
  shadow.SetShadowDarkness(20);
  shadow.SetShadowPosition(1, 1);
  shadow.SetShadowColor(color);
  const int side = 52;
  const std::vector<std::uint32_t> bitmap =
      shadow.ComputeShadowBitmap(FullRows(40, 40), 40, 40);
  ASSERT_EQ(static_cast<std::size_t>(side * side), bitmap.size());

  int visible = 0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      std::uint32_t expected = 0;
      const bool underWindow = x >= 5 && x < 45 && y >= 5 && y < 45;
      if (!underWindow) {
        const int dx = x < 10 ? 10 - x : (x > 41 ? x - 41 : 0);
        const int dy = y < 10 ? 10 - y : (y > 41 ? y - 41 : 0);
        const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
        if (d <= 10) {
          expected = Premultiplied(color, static_cast<unsigned>((1 - d / 11) * 20));
        }
      }
      if (expected != 0) ++visible;
      ASSERT_EQ(expected, At(bitmap, side, side, x, y)) << x << "," << y;
    }
  }
  EXPECT_GT(visible, 0);
  // Spot values: 5 pixels of shadow left and top, 7 right and bottom.
  EXPECT_EQ(Premultiplied(color, 12), At(bitmap, side, side, 45, 25));
  EXPECT_EQ(Premultiplied(color, 9), At(bitmap, side, side, 4, 25));
  EXPECT_EQ(Premultiplied(color, 1), At(bitmap, side, side, 0, 25));
  EXPECT_EQ(0x0C050200u, At(bitmap, side, side, 45, 25));
}

// A shadow smaller than the window (negative size) on a concave shape:
// erosion runs sharpness - size times and the rows shift up and left.
TEST(WndShadowBitmap, NegativeSizeKeepsInsideTheShape) {
  CWndShadow shadow;
  shadow.SetShadowSize(-1);
  shadow.SetShadowSharpness(0);
  shadow.SetShadowDarkness(255);
  shadow.SetShadowPosition(3, 0);
  shadow.SetShadowColor(RGB(0, 0, 0xFF));
  // 6x4 window: rows 0 and 3 full, rows 1 and 2 only the left half.
  Spans rows = {{0, 6}, {0, 3}, {0, 3}, {0, 6}};
  const std::vector<std::uint32_t> bitmap = shadow.ComputeShadowBitmap(rows, 6, 4);
  ASSERT_EQ(8u, bitmap.size());  // 4x2
  const std::uint32_t full = Premultiplied(RGB(0, 0, 0xFF), 255);
  // Shadow rows 0,1 are parent rows 1,2 shifted left by one, [-1,2), eroded
  // once (sharpness - size = 1) to [0,1). The cut, the parent's rows moved
  // by size - x offset = -4, is [-4,-1): it misses the shadow.
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(full, At(bitmap, 4, 2, 0, y)) << y;
    for (int x = 1; x < 4; ++x) EXPECT_EQ(0u, At(bitmap, 4, 2, x, y)) << x << "," << y;
  }
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeParent(int x, int y, int width, int height, bool withRegion) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ShadowTestParent";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    registered = RegisterClassW(&wc) != 0;
  }
  HWND hwnd = CreateWindowExW(0, L"ShadowTestParent", L"parent", WS_POPUP, x, y,
                              width, height, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (hwnd != nullptr && withRegion) {
    SetWindowRgn(hwnd, CreateRoundRectRgn(0, 0, width + 1, height + 1, 6, 6), FALSE);
  }
  return hwnd;
}

void Pump() {
  MSG msg;
  for (int round = 0; round < 5; ++round) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

RECT WindowRect(HWND hwnd) {
  RECT rect = {};
  GetWindowRect(hwnd, &rect);
  return rect;
}

class WndShadowWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registered_ = CWndShadow::RegisterShadowClass(GetModuleHandleW(nullptr));
  }
  void SetUp() override { ASSERT_TRUE(registered_); }
  static bool registered_;
};
bool WndShadowWindow::registered_ = false;

TEST_F(WndShadowWindow, RegistersOnce) {
  EXPECT_FALSE(CWndShadow::RegisterShadowClass(GetModuleHandleW(nullptr)));
}

TEST_F(WndShadowWindow, ReadsTheRowsOfTheRegion) {
  HWND parent = MakeParent(0, 0, 10, 5, false);
  ASSERT_NE(nullptr, parent);
  // No region: no shape, so every row is empty and nothing is drawn.
  Spans rows = CWndShadow::ReadRegionSpans(parent, 10, 5);
  ASSERT_EQ(5u, rows.size());
  for (const auto& r : rows) {
    EXPECT_EQ(10, r.start);
    EXPECT_EQ(0, r.end);
  }
  CWndShadow shadow;
  for (std::uint32_t p : shadow.ComputeShadowBitmap(rows, 10, 5)) EXPECT_EQ(0u, p);

  HRGN region = CreateRectRgn(2, 1, 7, 3);
  CombineRgn(region, region, CreateRectRgn(0, 2, 9, 3), RGN_OR);  // leaks one small region
  SetWindowRgn(parent, region, FALSE);
  rows = CWndShadow::ReadRegionSpans(parent, 10, 5);
  const int expected[5][2] = {{10, 0}, {2, 7}, {0, 9}, {10, 0}, {10, 0}};
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(expected[y][0], rows[y].start) << y;
    EXPECT_EQ(expected[y][1], rows[y].end) << y;
  }
  DestroyWindow(parent);
}

TEST_F(WndShadowWindow, FollowsItsParent) {
  HWND parent = MakeParent(200, 150, 120, 80, true);
  ASSERT_NE(nullptr, parent);
  auto shadow = std::make_unique<CWndShadow>();
  shadow->CreateShadow(parent);
  shadow->SetShadowSize(6);
  shadow->SetShadowSharpness(10);
  shadow->SetShadowDarkness(20);
  shadow->SetShadowPosition(1, 1);
  HWND window = shadow->GetShadowWindow();
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(parent, GetWindow(window, GW_OWNER));
  const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
  EXPECT_TRUE(exStyle & WS_EX_LAYERED);
  EXPECT_TRUE(exStyle & WS_EX_TRANSPARENT);
  EXPECT_EQ(MA_NOACTIVATE, SendMessageW(window, WM_MOUSEACTIVATE,
                                        reinterpret_cast<WPARAM>(parent),
                                        MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)));
  EXPECT_EQ(CWndShadow::kStatusEnabled, shadow->GetShadowStatus());
  EXPECT_FALSE(IsWindowVisible(window)) << "the parent is still hidden";

  ShowWindow(parent, SW_SHOWNORMAL);
  UpdateWindow(parent);
  Pump();
  ASSERT_TRUE(IsWindowVisible(window));
  RECT r = WindowRect(window);
  EXPECT_EQ(200 - 5, r.left);
  EXPECT_EQ(150 - 5, r.top);
  EXPECT_EQ(120 + 12, r.right - r.left);
  EXPECT_EQ(80 + 12, r.bottom - r.top);
  EXPECT_NE(window, GetForegroundWindow());

  // Moving moves the shadow along, keeping its size.
  SetWindowPos(parent, nullptr, 300, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  r = WindowRect(window);
  EXPECT_EQ(300 - 5, r.left);
  EXPECT_EQ(100 - 5, r.top);
  EXPECT_EQ(132, r.right - r.left);

  // Growing waits for the parent's next paint; shrinking rebuilds at once.
  SetWindowPos(parent, nullptr, 0, 0, 150, 90, SWP_NOMOVE | SWP_NOZORDER);
  r = WindowRect(window);
  EXPECT_EQ(132, r.right - r.left) << "no rebuild before the paint";
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  Pump();
  r = WindowRect(window);
  EXPECT_EQ(162, r.right - r.left);
  EXPECT_EQ(102, r.bottom - r.top);
  SetWindowPos(parent, nullptr, 0, 0, 100, 60, SWP_NOMOVE | SWP_NOZORDER);
  r = WindowRect(window);
  EXPECT_EQ(112, r.right - r.left);
  EXPECT_EQ(72, r.bottom - r.top);

  // Minimised or maximised: hidden; restored: shown again.
  ShowWindow(parent, SW_MINIMIZE);
  Pump();
  EXPECT_FALSE(IsWindowVisible(window));
  ShowWindow(parent, SW_RESTORE);
  Pump();
  EXPECT_TRUE(IsWindowVisible(window));
  ShowWindow(parent, SW_MAXIMIZE);
  Pump();
  EXPECT_FALSE(IsWindowVisible(window));
  ShowWindow(parent, SW_RESTORE);
  Pump();
  EXPECT_TRUE(IsWindowVisible(window));

  // Hidden with the parent, shown with it.
  ShowWindow(parent, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(CWndShadow::kStatusEnabled, shadow->GetShadowStatus());
  ShowWindow(parent, SW_SHOWNOACTIVATE);
  Pump();
  EXPECT_TRUE(IsWindowVisible(window));

  // Closing the parent takes the shadow window with it; the parent's
  // procedure is its own again by its final message.
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(nullptr, shadow->GetShadowWindow());
  shadow.reset();
}

// A shadow object that dies before its window gives the window its own
// procedure back: later messages must not reach the dead shadow.
TEST_F(WndShadowWindow, ShadowDyingFirstUnhooksTheParent) {
  HWND parent = MakeParent(50, 50, 60, 40, true);
  ASSERT_NE(nullptr, parent);
  const LONG_PTR own = GetWindowLongPtrW(parent, GWLP_WNDPROC);
  HWND window = nullptr;
  {
    CWndShadow shadow;
    shadow.CreateShadow(parent);
    window = shadow.GetShadowWindow();
    EXPECT_NE(own, GetWindowLongPtrW(parent, GWLP_WNDPROC));
  }
  EXPECT_EQ(own, GetWindowLongPtrW(parent, GWLP_WNDPROC));
  Pump();  // the posted close
  EXPECT_FALSE(IsWindow(window));
  ShowWindow(parent, SW_SHOWNOACTIVATE);
  SetWindowPos(parent, nullptr, 70, 70, 80, 50, SWP_NOZORDER);
  Pump();
  DestroyWindow(parent);
}

}  // namespace
