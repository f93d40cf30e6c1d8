// CDialogBuilder: builds a control tree from an XML layout (root element
// Window, then Font elements, then one root container). Window attributes
// and fonts go to the manager; elements the toolkit does not know are
// offered to the callback, and skipped (with their children) when it gives
// nothing.
#pragma once

#include <vector>

#include "duilib/ui_defs.h"

namespace DuiLib {

class CDialogBuilder {
 public:
  // Layout bytes are capped: larger files do not build.
  static constexpr size_t kMaxLayoutBytes = 4u * 1024u * 1024u;
  // Controls nest at most this deep (the root container is level 1): every
  // step of layout, painting and destruction recurses once per level on the
  // window thread's stack. A deeper layout does not build.
  static constexpr size_t kMaxLayoutDepth = 256;

  // Reads `file` the way the manager's resource type says and builds it.
  // Null when the layout is missing, empty, too large, nested too deep or not
  // well-formed.
  CControlUI* Create(const CDuiString& file, IDialogBuilderCallback* callback,
                     CPaintManagerUI* manager);
  // Builds from UTF-8 bytes (a leading byte-order mark is skipped); null as
  // for Create.
  CControlUI* CreateFromBytes(const std::vector<unsigned char>& bytes,
                              IDialogBuilderCallback* callback,
                              CPaintManagerUI* manager);
  // The stock element names; null for any other.
  static CControlUI* CreateStockControl(LPCTSTR element);
};

}  // namespace DuiLib
