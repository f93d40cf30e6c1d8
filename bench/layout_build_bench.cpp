// Layout building benchmark: a layout of n controls built, placed and freed,
// for growing n in three shapes (flat, chains at the builder's depth limit,
// a tree of four children per container). Prints the time per control
// against the time per control of the smallest layout of the same shape:
// ratios near 1 mean the work grows linearly with the layout.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "duilib/UIlib.h"

namespace {

using DuiLib::CControlUI;

double Now() {
  LARGE_INTEGER now, frequency;
  ::QueryPerformanceCounter(&now);
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void Flat(std::string& xml, size_t n) {
  xml += "<VerticalLayout>";
  for (size_t i = 0; i < n; ++i) xml += "<Control height=\"1\"/>";
  xml += "</VerticalLayout>";
}

void Chains(std::string& xml, size_t n) {
  const size_t depth = DuiLib::CDialogBuilder::kMaxLayoutDepth - 1;
  xml += "<VerticalLayout>";
  for (size_t done = 0; done < n; done += depth) {
    for (size_t i = 0; i < depth; ++i) xml += "<Container>";
    for (size_t i = 0; i < depth; ++i) xml += "</Container>";
  }
  xml += "</VerticalLayout>";
}

void Tree(std::string& xml, size_t n) {
  if (n <= 1) {
    xml += "<Control/>";
    return;
  }
  xml += "<HorizontalLayout>";
  for (int i = 0; i < 4; ++i) Tree(xml, (n - 1) / 4);
  xml += "</HorizontalLayout>";
}

// Milliseconds to build, place and free the layout, best of three; the
// number of controls it holds in `count`.
double Measure(void (*shape)(std::string&, size_t), size_t n, size_t& count) {
  std::string xml = "<Window size=\"600,400\">";
  shape(xml, n);
  xml += "</Window>";
  const std::vector<unsigned char> bytes(xml.begin(), xml.end());
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    DuiLib::CPaintManagerUI manager;
    DuiLib::CDialogBuilder builder;
    const double start = Now();
    CControlUI* root = builder.CreateFromBytes(bytes, nullptr, &manager);
    if (root == nullptr) return -1;
    root->SetManager(&manager, nullptr, true);
    root->SetPos(RECT{0, 0, 600, 400}, false);
    delete root;
    best = std::min(best, Now() - start);
  }
  count = 0;
  for (size_t at = xml.find("<C"); at != std::string::npos; at = xml.find("<C", at + 1)) ++count;
  for (size_t at = xml.find("Layout"); at != std::string::npos; at = xml.find("Layout", at + 1)) {
    if (xml[at - 1] != '/') ++count;
  }
  return best;
}

}  // namespace

int wmain() {
  struct Shape {
    const char* name;
    void (*make)(std::string&, size_t);
  };
  const Shape shapes[] = {{"flat", Flat}, {"chains", Chains}, {"tree", Tree}};
  for (const Shape& shape : shapes) {
    double reference = 0;
    for (size_t n : {2000u, 8000u, 32000u}) {
      size_t count = 0;
      const double ms = Measure(shape.make, n, count);
      if (ms < 0) {
        std::printf("%-6s %6u controls: the layout did not build\n", shape.name,
                    static_cast<unsigned>(n));
        return 1;
      }
      const double perControl = ms / static_cast<double>(count);
      if (reference == 0) reference = perControl;
      std::printf("%-6s %6u controls: %8.1f ms, time per control %.2f x the smallest\n",
                  shape.name, static_cast<unsigned>(count), ms, perControl / reference);
    }
  }
  return 0;
}
