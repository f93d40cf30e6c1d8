/*
 * Runs one window of the toolkit: it turns Windows messages into events for a tree of controls and
 * keeps the focus, timers, fonts, images and notifications those controls share. Messages enter
 * through MessageHandler, where the filters see them first and mouse, key and timer messages then
 * reach a control as a TEventUI. NeedUpdate only marks the layout stale; the next Render or Tab
 * step lays the tree out before relying on it. Controls are held by raw pointer in several
 * members, so ReapObjects has to clear them before a control goes away. The resource path,
 * archive, language strings and list of managers are process-wide, and the queue of asynchronous
 * notifications is guarded by m_asyncLock.
 */
#include "duilib/ui_manager.h"

#include <objbase.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <fstream>

#include "duilib/archive_reader.h"
#include "duilib/ui_control.h"
#include "duilib/ui_controls.h"
#include "duilib/ui_image_decode.h"

namespace DuiLib {

namespace {

// One event of `type` for `target`, stamped now.
void SendEventTo(CControlUI* target, int type, POINT pt = {0, 0}, WPARAM wParam = 0,
                 LPARAM lParam = 0) {
  TEventUI event;
  event.Type = type;
  event.pSender = target;
  event.ptMouse = pt;
  event.wParam = wParam;
  event.lParam = lParam;
  event.dwTimestamp = ::GetTickCount();
  target->Event(event);
}

// Queued notifications are drained when this reaches the window.
constexpr UINT kAsyncNotifyMessage = WM_APP + 0x3F0;
// Passed to ReadFileBytes, which refuses a larger file before allocating anything for it.
constexpr size_t kMaxImageBytes = 16u * 1024u * 1024u;

HINSTANCE g_instance = nullptr;
CDuiString g_resourcePath;
// Set and cleared together with g_archiveOwner. The handle has a meaning only for the reader that
// opened it, so reading, completing and closing go through the owner.
void* g_archive = nullptr;
IArchiveReader* g_archiveOwner = nullptr;
std::map<int, CDuiString> g_languageStrings;
std::vector<CPaintManagerUI*> g_managers;
// Zero or less means no override. Init reads it, so it has to be set before a window is
// initialised.
int g_dpiOverride = 0;

// Succeeds only with the whole file: an empty file, one over `maxBytes` or a short read gives
// false and an empty `out`. A file that cannot be opened leaves `out` as it was, which is why
// LoadSkinFile clears it beforehand.
bool ReadFileBytes(const CDuiString& path, std::vector<unsigned char>& out,
                   size_t maxBytes) {
  Utils::unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                         nullptr));
  if (!file) return false;
  LARGE_INTEGER size = {};
  bool ok = ::GetFileSizeEx(file.get(), &size) != FALSE && size.QuadPart > 0 &&
            static_cast<unsigned long long>(size.QuadPart) <= maxBytes;
  if (ok) {
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    ok = ::ReadFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &read,
                    nullptr) != FALSE &&
         read == out.size();
  }
  if (!ok) out.clear();
  return ok;
}

// Metrics of `font` as the window's DC measures it.
void ReadTextMetrics(HWND window, HFONT font, TEXTMETRICW& out) {
  const Utils::unique_window_dc dc = Utils::GetWindowDc(window);
  // Declared after `dc`, so it is destroyed first, while the DC still exists.
  const Utils::unique_selection selected = Utils::SelectInto(dc.get(), font);
  ::GetTextMetricsW(dc.get(), &out);
}

// Tells a drive path ("C:\a.png", a colon at index 1) or a network path (two leading backslashes)
// from a relative one. A single leading backslash counts as relative, so such a name still gets
// the resource path put in front.
bool IsAbsolutePath(const CDuiString& path) {
  return (path.size() > 1 && path[1] == L':') ||
         (path.size() > 1 && path[0] == L'\\' && path[1] == L'\\');
}

}  // namespace

// --- process-wide ------------------------------------------------------------

void CPaintManagerUI::SetInstance(HINSTANCE instance) { g_instance = instance; }

HINSTANCE CPaintManagerUI::GetInstance() {
  return g_instance != nullptr ? g_instance : ::GetModuleHandleW(nullptr);
}

CDuiString CPaintManagerUI::GetInstancePath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(GetInstance(), path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return CDuiString();
  CDuiString result(path, length);
  const size_t slash = result.find_last_of(L"\\/");
  return slash == CDuiString::npos ? CDuiString() : result.substr(0, slash + 1);
}

// Keeps a separator at the end, so that callers can append a name directly. Null or empty text
// gets none: a name joined to it stays relative to the current directory instead of pointing at
// the root of the drive.
void CPaintManagerUI::SetResourcePath(LPCTSTR path) {
  g_resourcePath = path != nullptr ? path : L"";
  if (!g_resourcePath.empty() && g_resourcePath.back() != L'\\' &&
      g_resourcePath.back() != L'/')
    g_resourcePath += L'\\';
}

const CDuiString& CPaintManagerUI::GetResourcePath() { return g_resourcePath; }

// The first archive that opens stays: later calls return true without looking at their arguments.
// A failure leaves both globals null, so a later call can try again.
bool CPaintManagerUI::AttachArchiveFromResource(HINSTANCE module, LPCTSTR id) {
  if (g_archive != nullptr) return true;
  IArchiveReader* reader = GetArchiveReader();
  if (reader == nullptr) return false;
  HRSRC resource = ::FindResourceW(module, id, L"ZIPRES");
  if (resource == nullptr) return false;
  const DWORD size = ::SizeofResource(module, resource);
  HGLOBAL loaded = ::LoadResource(module, resource);
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) return false;
  // The resource lives as long as the module: the reader reads it in place.
  g_archive = reader->Open(static_cast<const unsigned char*>(data), size);
  g_archiveOwner = g_archive != nullptr ? reader : nullptr;
  return g_archive != nullptr;
}

bool CPaintManagerUI::HasCachedArchive() { return g_archive != nullptr; }

bool CPaintManagerUI::ReadArchiveEntry(const CDuiString& name,
                                       std::vector<unsigned char>& out) {
  if (g_archive == nullptr || g_archiveOwner == nullptr) return false;
  return g_archiveOwner->Read(g_archive, name, out);
}

void CPaintManagerUI::CompleteCachedArchive() {
  if (g_archive != nullptr && g_archiveOwner != nullptr) g_archiveOwner->Complete(g_archive);
}

// Closes through the reader that opened the archive and then clears both globals, after which
// AttachArchiveFromResource opens one afresh.
void CPaintManagerUI::ReleaseCachedArchiveForTesting() {
  if (g_archive != nullptr && g_archiveOwner != nullptr) g_archiveOwner->Close(g_archive);
  g_archive = nullptr;
  g_archiveOwner = nullptr;
}

// Null is stored as an empty text, so a token with this id is replaced by nothing, whereas a token
// with an unknown id stays visible.
void CPaintManagerUI::AddMultiLanguageString(int id, LPCTSTR text) {
  g_languageStrings[id] = text != nullptr ? text : L"";
}

// The pointer leads into the table's own string: it holds until this id is set again or the table
// is cleared. Null means the id is unknown, which differs from an empty text.
LPCTSTR CPaintManagerUI::GetMultiLanguageString(int id) {
  const auto it = g_languageStrings.find(id);
  return it == g_languageStrings.end() ? nullptr : it->second.c_str();
}

void CPaintManagerUI::RemoveAllMultiLanguageStrings() { g_languageStrings.clear(); }

// "%[12]" is replaced by text 12 of the table; unknown ids stay as written.
CDuiString CPaintManagerUI::ProcessMultiLanguageTokens(const CDuiString& text) {
  if (text.find(L"%[") == CDuiString::npos) return text;
  CDuiString result;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = text.find(L"%[", pos);
    if (start == CDuiString::npos) break;
    const size_t end = text.find(L']', start + 2);
    // A "%[" that is not closed ends the search; everything from `pos` on is then appended
    // unchanged after the loop.
    if (end == CDuiString::npos) break;
    // In "a%[12]b" `start` is 1 and `end` is 5: "a" is copied, the digits are the 2 characters
    // from index 3, and `pos` moves on to 6. Since the search goes on in the source text, a token
    // inside a replacement text is not expanded.
    result.append(text, pos, start - pos);
    const CDuiString digits = text.substr(start + 2, end - start - 2);
    wchar_t* stop = nullptr;
    const long id = std::wcstol(digits.c_str(), &stop, 10);
    // The number must fill the brackets: "12x" stops the conversion at "x" and stays as written.
    // Empty brackets need their own test, because converting an empty string also stops at its
    // terminator, with id 0.
    LPCTSTR value = (!digits.empty() && *stop == L'\0') ? GetMultiLanguageString(id) : nullptr;
    if (value != nullptr) {
      result += value;
    } else {
      result.append(text, start, end - start + 1);
    }
    pos = end + 1;
  }
  result.append(text, pos, CDuiString::npos);
  return result;
}

// Handles keys sent to a child window, such as the native window of an edit, whose root window
// belongs to a manager. Keys for the root window itself are left to MessageHandler. True means the
// message was used up here.
bool CPaintManagerUI::TranslateMessage(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return false;
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
  HWND root = ::GetAncestor(msg->hwnd, GA_ROOT);
  if (root == nullptr || root == msg->hwnd) return false;
  for (CPaintManagerUI* manager : g_managers) {
    if (manager->m_hWndPaint != root) continue;
    for (IMessageFilterUI* filter : manager->m_filters) {
      bool handled = false;
      filter->MessageHandler(msg->message, msg->wParam, msg->lParam, handled);
      if (handled) return true;
    }
    // Taken before the child window sees it, so Tab moves the toolkit's focus. GetKeyState is
    // negative while Shift is held, so a value of zero or more means forward.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) {
      manager->SetNextTabControl(::GetKeyState(VK_SHIFT) >= 0);
      return true;
    }
    return false;
  }
  return false;
}

// --- one window --------------------------------------------------------------

CPaintManagerUI::CPaintManagerUI() { g_managers.push_back(this); }

CPaintManagerUI::~CPaintManagerUI() {
  m_accessibility.Disconnect();
  g_managers.erase(std::remove(g_managers.begin(), g_managers.end(), this),
                   g_managers.end());
  for (const TimerInfo& timer : m_timers) {
    if (m_hWndPaint != nullptr) ::KillTimer(m_hWndPaint, timer.localId);
  }
  m_timers.clear();
  // The member is cleared before the tree is deleted, so that a call back into the manager from a
  // dying control finds no tree to search or lay out. The queue is emptied only afterwards, which
  // also drops what was queued during the deletion.
  CControlUI* root = m_pRoot;
  m_pRoot = nullptr;
  delete root;
  {
    std::lock_guard<Utils::Mutex> lock(m_asyncLock);
    m_asyncNotify.clear();
  }
  m_images.clear();
}

void CPaintManagerUI::SetDpiOverrideForTesting(int dpi) { g_dpiOverride = dpi; }

// Timers, posted notifications, layout and invalidation do nothing useful until the window is
// known here. The DPI is taken at the same time because AddFont and GetImageEx build at m_dpi.
void CPaintManagerUI::Init(HWND hWnd) {
  m_hWndPaint = hWnd;
  m_dpi = g_dpiOverride > 0 ? g_dpiOverride : GetWindowDpi(hWnd);
}

// Fonts need no clearing, since m_fonts is keyed by DPI and a return to an earlier DPI finds them
// again. The image keys hold only name, mask and drawn size, so old entries would be taken for new
// ones. Image pointers handed out earlier must not be used after this.
void CPaintManagerUI::SetDpi(int dpi) {
  if (dpi <= 0 || dpi == m_dpi) return;
  m_dpi = dpi;
  // Images are decoded at the sizes they are drawn at, which all change.
  m_images.clear();
  for (CEditUI* edit : m_edits) edit->OnDpiChanged();
  NeedUpdate();
}

// With an archive as the source there is no fallback to disk. An empty entry counts as a failure,
// as an empty file does, and every failure leaves `out` empty.
bool CPaintManagerUI::LoadSkinFile(const CDuiString& name,
                                   std::vector<unsigned char>& out,
                                   size_t maxBytes) const {
  out.clear();
  if (m_resourceType == UILIB_ZIPRESOURCE) {
    if (!ReadArchiveEntry(name, out) || out.empty() || out.size() > maxBytes) {
      out.clear();
      return false;
    }
    return true;
  }
  const CDuiString path = IsAbsolutePath(name) ? name : GetResourcePath() + name;
  return ReadFileBytes(path, out, maxBytes);
}

// Takes ownership of `root`: the tree is deleted by the next AttachDialog or by the destructor.
// The old root is deleted before the new one is stored, so `root` must not be the tree already
// attached. Null is refused and keeps the current tree.
bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  if (root == nullptr) return false;
  delete m_pRoot;
  m_pRoot = root;
  // These pointed into the old tree. They are cleared directly, without leave or focus events,
  // because the controls that would receive them are gone.
  m_pFocus = nullptr;
  m_pEventHover = nullptr;
  m_pEventClick = nullptr;
  root->SetManager(this, nullptr, true);
  NeedUpdate();
  return true;
}

// Searches depth first and tests a control before its children, so with duplicate names a parent
// wins over its descendants and an earlier sibling's branch over a later one.
static CControlUI* FindByName(CControlUI* control, LPCTSTR name) {
  if (control == nullptr) return nullptr;
  if (control->GetName() == name) return control;
  for (int i = 0; i < control->GetCount(); ++i) {
    if (CControlUI* found = FindByName(control->GetItemAt(i), name)) return found;
  }
  return nullptr;
}

CControlUI* CPaintManagerUI::FindControl(LPCTSTR name) const {
  if (name == nullptr || *name == L'\0') return nullptr;
  return FindByName(m_pRoot, name);
}

// The search includes `parent` itself, which is returned when it bears the name.
CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, LPCTSTR name) {
  if (name == nullptr || *name == L'\0') return nullptr;
  return FindByName(parent, name);
}

// The deepest visible control under the point; later siblings lie on top.
static CControlUI* FindAt(CControlUI* control, POINT pt) {
  if (control == nullptr || !control->IsVisible()) return nullptr;
  const RECT& rc = control->GetPos();
  // PtInRect leaves out the right and bottom edges, so of two controls that meet at x = 10 only
  // the right one takes that column. A child is reached only through its parent's rectangle: the
  // part that sticks out cannot be hit.
  if (!::PtInRect(&rc, pt)) return nullptr;
  for (int i = control->GetCount() - 1; i >= 0; --i) {
    if (CControlUI* found = FindAt(control->GetItemAt(i), pt)) return found;
  }
  return control;
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const { return FindAt(m_pRoot, pt); }

// Has to run before the control is freed: it drops the pointers held for focus, hover, press and
// root, the control's timers and its queued notifications, without sending any event. Children are
// not visited, so each control needs a call of its own. The list m_edits is not touched here;
// edits leave it through UnregisterEdit.
void CPaintManagerUI::ReapObjects(CControlUI* control) {
  if (control == m_pFocusToRestore) m_pFocusToRestore = nullptr;
  m_accessibility.Forget(control);
  if (control == m_pFocus) m_pFocus = nullptr;
  if (control == m_pEventHover) m_pEventHover = nullptr;
  if (control == m_pEventClick) m_pEventClick = nullptr;
  if (control == m_pRoot) m_pRoot = nullptr;
  KillTimer(control);
  std::lock_guard<Utils::Mutex> lock(m_asyncLock);
  for (auto it = m_asyncNotify.begin(); it != m_asyncNotify.end();) {
    it = it->pSender == control ? m_asyncNotify.erase(it) : it + 1;
  }
}

// The size is kept as given, in layout lengths, and scaled only for the call that resizes the
// window.
void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = {cx, cy};
  if (m_hWndPaint != nullptr && cx > 0 && cy > 0) {
    ::SetWindowPos(m_hWndPaint, nullptr, 0, 0, Scale(cx), Scale(cy),
                   SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  }
}

void CPaintManagerUI::AddWindowCustomAttribute(LPCTSTR name, LPCTSTR value) {
  m_customAttributes[name] = value;
}

// Walks all entries because the names are compared without regard to case. A missing attribute and
// one with an empty value both give an empty string.
CDuiString CPaintManagerUI::GetWindowCustomAttribute(LPCTSTR name) const {
  for (const auto& entry : m_customAttributes) {
    if (::lstrcmpiW(entry.first.c_str(), name) == 0) return entry.second;
  }
  return CDuiString();
}

// Defining an id again drops its fonts at every DPI, since MakeFont would otherwise go on
// returning the old ones; pointers and handles obtained for that id end here. The font is made at
// once as a test: a description that yields no font is removed again and does not become the
// default.
void CPaintManagerUI::AddFont(int id, LPCTSTR name, int size, bool bold,
                              bool underline, bool italic, bool isDefault) {
  m_fontSpecs[id] = FontSpec{name != nullptr ? name : L"", size, bold, underline, italic};
  for (auto it = m_fonts.begin(); it != m_fonts.end();) {
    it = it->first.second == id ? m_fonts.erase(it) : std::next(it);
  }
  if (MakeFont(id, m_dpi) == nullptr) {
    m_fontSpecs.erase(id);
    return;
  }
  if (isDefault) m_defaultFont = id;
}

// Text is drawn at the scaled size, never stretched: one font per DPI.
const TFontInfo* CPaintManagerUI::MakeFont(int id, int dpi) {
  const auto spec = m_fontSpecs.find(id);
  if (spec == m_fontSpecs.end()) return nullptr;
  const auto made = m_fonts.find({dpi, id});
  if (made != m_fonts.end()) return &made->second;
  const FontSpec& f = spec->second;
  LOGFONTW lf = {};
  // A negative height asks GDI for the height of the characters, without the internal leading.
  // Size 14 at 120 DPI is 17.5, which ScaleFontForDpi cuts to 17, so -17 is passed.
  lf.lfHeight = -ScaleFontForDpi(f.size, dpi);
  lf.lfWeight = f.bold ? FW_BOLD : FW_NORMAL;
  lf.lfUnderline = f.underline ? TRUE : FALSE;
  lf.lfItalic = f.italic ? TRUE : FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  ::lstrcpynW(lf.lfFaceName, f.name.c_str(), LF_FACESIZE);
  HFONT font = ::CreateFontIndirectW(&lf);
  if (font == nullptr) return nullptr;
  // The entry is created only once the font exists, so a failure leaves nothing behind and the
  // next call tries again.
  TFontInfo& info = m_fonts[{dpi, id}];
  info.hFont.reset(font);
  info.sFontName = f.name;
  // This stays the unscaled size; the metrics in `tm` are those of the font at `dpi`.
  info.iSize = f.size;
  info.bBold = f.bold;
  info.bUnderline = f.underline;
  info.bItalic = f.italic;
  ReadTextMetrics(m_hWndPaint, font, info.tm);
  return &info;
}

// Falls back from the font asked for to the default font and then to the system's message font, so
// the result is not null; GetFont dereferences it without a test. The system font is kept per DPI
// too, and one that could not be created is tried again at the next call.
const TFontInfo* CPaintManagerUI::GetFontInfo(int index) {
  if (const TFontInfo* font = MakeFont(index, m_dpi)) return font;
  if (const TFontInfo* font = MakeFont(m_defaultFont, m_dpi)) return font;
  TFontInfo& system = m_systemFonts[m_dpi];
  if (!system.hFont) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    // The system's message font is at the system's DPI.
    const Utils::unique_window_dc screen = Utils::GetScreenDc();
    const int systemDpi = screen ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : kLayoutDpi;
    // Brings the height from the system's DPI to the window's: -12 at a system DPI of 96 becomes
    // -18 for a window at 144.
    if (systemDpi > 0 && systemDpi != m_dpi)
      metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, m_dpi, systemDpi);
    system.hFont.reset(::CreateFontIndirectW(&metrics.lfMessageFont));
    ReadTextMetrics(m_hWndPaint, system.hFont.get(), system.tm);
  }
  return &system;
}

HFONT CPaintManagerUI::GetFont(int index) { return GetFontInfo(index)->hFont.get(); }

// Archive first, then a plain file path, then one under the resource path.
static bool ReadImageBytes(const CDuiString& name, std::vector<unsigned char>& bytes) {
  if (CPaintManagerUI::ReadArchiveEntry(name, bytes)) return true;
  if (ReadFileBytes(name, bytes, kMaxImageBytes)) return true;
  // A relative name has already been tried as it stands, against the current directory. Putting
  // the resource path before an absolute one would make no valid path.
  return !IsAbsolutePath(name) &&
         ReadFileBytes(CPaintManagerUI::GetResourcePath() + name, bytes, kMaxImageBytes);
}

// "res\a\b.png" drawn for twice the size is "res\a\b@2x.png".
static CDuiString DoubleSizeName(const CDuiString& name) {
  const size_t slash = name.find_last_of(L"\\/");
  const size_t dot = name.find_last_of(L'.');
  // A dot before the last separator belongs to a folder: "skin.v2\logo" becomes "skin.v2\logo@2x"
  // and is not split inside the folder's name.
  if (dot == CDuiString::npos || (slash != CDuiString::npos && dot < slash)) return name + L"@2x";
  return name.substr(0, dot) + L"@2x" + name.substr(dot);
}

std::unique_ptr<TImageInfo> CPaintManagerUI::DecodeImage(const std::vector<unsigned char>& bytes,
                                                         bool hasMask, DWORD mask, SIZE drawn) {
  // COM only for the formats WIC decodes, and only once one is met.
  if (!IsPng(bytes.data(), bytes.size()) && !m_comApartment)
    m_comApartment = Utils::InitializeComApartment();
  return CRenderEngine::LoadImageFromMemory(bytes.data(), bytes.size(), hasMask, mask, drawn);
}

// The result belongs to the cache: callers may draw with it but must not free it or keep it beyond
// a change of DPI. Null stands for an empty name or an image that could not be read or decoded.
const TImageInfo* CPaintManagerUI::GetImageEx(const CDuiString& name, bool hasMask,
                                              DWORD mask, SIZE drawn) {
  if (name.empty()) return nullptr;
  if (m_dpi != kLayoutDpi) return GetScaledImage(name, hasMask, mask, drawn);
  // The extra bit marks that there is a mask at all: a black mask gives 0x01000000 and no mask
  // gives 0, so the two are cached apart.
  const DWORD maskKey = hasMask ? (mask | 0x01000000u) : 0u;
  const ImageKey key{name, maskKey, drawn.cx, drawn.cy};
  // A failed decode is remembered too, so a missing frame costs one lookup.
  const auto it = m_images.find(key);
  if (it != m_images.end()) return it->second.get();
  const ImageKey ownSize{name, maskKey, 0, 0};
  const auto own = m_images.find(ownSize);
  // DecodePng only ever shrinks, so an image no larger than `drawn` in both directions would come
  // out the same again. One of 32 x 32 wanted at 64 x 64 is shared under the new key without
  // reading the file. An image known to be unreadable is shared in the same way, as null.
  if (own != m_images.end() &&
      (!own->second || (own->second->nX <= drawn.cx && own->second->nY <= drawn.cy))) {
    m_images[key] = own->second;
    return own->second.get();
  }
  std::vector<unsigned char> bytes;
  std::shared_ptr<const TImageInfo> image;
  if (ReadImageBytes(name, bytes)) image = DecodeImage(bytes, hasMask, mask, drawn);
  m_images[key] = image;
  // Decoded at its own size: later draws at that size find it there.
  if (image && !image->scaledDown) m_images.emplace(ownSize, image);
  return image.get();
}

// Above 96 DPI the image drawn at twice the size is taken where the skin has
// one; every image comes at the size it is drawn at (`drawn`), or, for one
// drawn in pieces, at its own size times the window's scale, so that its
// source rectangle and corners scale like the layout.
const TImageInfo* CPaintManagerUI::GetScaledImage(const CDuiString& name, bool hasMask,
                                                  DWORD mask, SIZE drawn) {
  const DWORD maskKey = hasMask ? (mask | 0x01000000u) : 0u;
  const ImageKey key{name, maskKey, drawn.cx, drawn.cy};
  const auto it = m_images.find(key);
  if (it != m_images.end()) return it->second.get();
  std::vector<unsigned char> bytes;
  int imageScale = 1;
  // The file of twice the size is looked for only above 96 DPI. Its pixels count as half a layout
  // unit each, which `imageScale` carries into the size computed below.
  if (m_dpi > kLayoutDpi && ReadImageBytes(DoubleSizeName(name), bytes)) {
    imageScale = 2;
  } else if (!ReadImageBytes(name, bytes)) {
    // A failed read may still have left something in `bytes`; below, an empty buffer is the sign
    // that there is no image.
    bytes.clear();
  }
  std::unique_ptr<TImageInfo> image;
  // A 1x image drawn whole and smaller (the background, drawn for twice the
  // window) comes straight at that size, as at 96 DPI: its decode skips
  // what is not shown. Everything else is scaled with averaging.
  const bool plainShrink = imageScale == 1 && drawn.cx > 0 && drawn.cy > 0;
  if (!bytes.empty()) image = DecodeImage(bytes, hasMask, mask, plainShrink ? drawn : SIZE{0, 0});
  if (image) {
    SIZE size = drawn;
    if (size.cx <= 0 || size.cy <= 0) {
      // At 144 DPI a 1x image 20 pixels wide gives 20 * 144 / 96 = 30, and its 2x version of 40
      // pixels gives 40 * 144 / 192 = 30, so both fill the same place. The lower bound of 1
      // matters because ResampleImage returns null for a size of 0.
      size = {std::max(1, ::MulDiv(image->nX, m_dpi, kLayoutDpi * imageScale)),
              std::max(1, ::MulDiv(image->nY, m_dpi, kLayoutDpi * imageScale))};
    }
    // An image already decoded at this size comes back as it is. Null for a size out of range is
    // cached below like any failed decode, so the files are not searched again for this key.
    image = ResampleImage(std::move(image), size.cx, size.cy);
  }
  std::shared_ptr<const TImageInfo> shared(std::move(image));
  m_images[key] = shared;
  return shared.get();
}

// A notifier added twice is kept once, so it hears each notification once and a single
// RemoveNotifier is enough.
void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end())
    m_notifiers.push_back(notifier);
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), notifier),
                    m_notifiers.end());
}

// A synchronous notification runs the notifiers on the calling thread before it returns. An
// asynchronous one is copied into the queue and delivered when the posted message reaches the
// window. A timestamp of 0 counts as not set.
void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool async) {
  if (msg.dwTimestamp == 0) msg.dwTimestamp = ::GetTickCount();
  if (async) {
    {
      std::lock_guard<Utils::Mutex> lock(m_asyncLock);
      m_asyncNotify.push_back(msg);
    }
    // Posted after the lock is released. Without a window nothing is posted, and the notification
    // waits in the queue until a later message drains it.
    if (m_hWndPaint != nullptr) ::PostMessageW(m_hWndPaint, kAsyncNotifyMessage, 0, 0);
    return;
  }
  // A notifier may remove itself or others while being notified.
  const std::vector<INotifyUI*> notifiers = m_notifiers;
  for (INotifyUI* notifier : notifiers) {
    // The copy keeps the loop valid, and this lookup keeps it from calling a notifier that an
    // earlier one removed and perhaps destroyed. One added during the round is first called for
    // the next notification.
    if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end())
      notifier->Notify(msg);
  }
}

void CPaintManagerUI::SendNotify(CControlUI* control, LPCTSTR type, WPARAM wParam,
                                 LPARAM lParam, bool async) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = control;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.dwTimestamp = ::GetTickCount();
  ::GetCursorPos(&msg.ptMouse);
  if (m_hWndPaint != nullptr) ::ScreenToClient(m_hWndPaint, &msg.ptMouse);
  SendNotify(msg, async);
}

// Each notification is taken off the queue and the lock released before it is sent, because a
// notifier may queue another or destroy a control, and both take m_asyncLock. What is queued
// meanwhile goes out in the same run; the message posted for it then finds the queue empty.
void CPaintManagerUI::DeliverQueuedNotifications() {
  for (;;) {
    TNotifyUI msg;
    {
      std::lock_guard<Utils::Mutex> lock(m_asyncLock);
      if (m_asyncNotify.empty()) return;
      msg = m_asyncNotify.front();
      m_asyncNotify.pop_front();
    }
    SendNotify(msg, false);
  }
}

void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
  if (std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end())
    m_filters.push_back(filter);
}

void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
  m_filters.erase(std::remove(m_filters.begin(), m_filters.end(), filter), m_filters.end());
}

// Different controls may use the same `id`, while Windows tells timers apart only by window and
// number, so each gets a number of its own that WM_TIMER maps back. A timer that is already
// running is refused: to change its interval it has to be killed first.
bool CPaintManagerUI::SetTimer(CControlUI* control, UINT id, UINT elapse) {
  if (control == nullptr || m_hWndPaint == nullptr) return false;
  if (HasTimer(control, id)) return false;
  // Numbers count up and are not handed back, so a WM_TIMER still waiting for a killed timer does
  // not hit a newer one.
  const UINT localId = m_nextTimerId++;
  if (::SetTimer(m_hWndPaint, localId, elapse, nullptr) == 0) return false;
  m_timers.push_back({control, id, localId, elapse});
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, UINT id) {
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
    if (it->sender == control && it->id == id) {
      if (m_hWndPaint != nullptr) ::KillTimer(m_hWndPaint, it->localId);
      m_timers.erase(it);
      return true;
    }
  }
  return false;
}

void CPaintManagerUI::KillTimer(CControlUI* control) {
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->sender == control) {
      if (m_hWndPaint != nullptr) ::KillTimer(m_hWndPaint, it->localId);
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
}

bool CPaintManagerUI::HasTimer(CControlUI* control, UINT id) const {
  return GetTimerIntervalForTesting(control, id) != 0;
}

UINT CPaintManagerUI::GetTimerIntervalForTesting(CControlUI* control, UINT id) const {
  for (const TimerInfo& timer : m_timers) {
    // An interval of 0 is reported as 1, since 0 means that there is no such timer and HasTimer
    // relies on that.
    if (timer.sender == control && timer.id == id) return std::max(1u, timer.elapse);
  }
  return 0;
}

void CPaintManagerUI::DropFocus(CControlUI* control) {
  if (control == nullptr || control != m_pFocus) return;
  SetFocus(nullptr);
  // Set after SetFocus, which clears this member on every call.
  m_pFocusToRestore = control;
}

void CPaintManagerUI::ControlBack(CControlUI* control) {
  if (control == nullptr || control != m_pFocusToRestore || m_pFocus != nullptr) return;
  const HWND focus = ::GetFocus();
  // While the system's focus is outside this window nothing is taken back. The control stays
  // remembered, and WM_SETFOCUS tries again when the window gets the focus.
  if (focus == nullptr || (focus != m_hWndPaint && !::IsChild(m_hWndPaint, focus))) return;
  if (control->IsVisible() && control->IsEnabled()) SetFocus(control);
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
  // A focus put anywhere, or taken away on purpose, is not given back later.
  m_pFocusToRestore = nullptr;
  // No events are sent for a control that already has the focus. An edit only gets the system's
  // focus back for its native window, which may have lost it in the meantime.
  if (control == m_pFocus) {
    if (control != nullptr && control->GetInterface(L"Edit") != nullptr) {
      HWND edit = static_cast<CEditUI*>(control->GetInterface(L"Edit"))->GetNativeWindow();
      if (edit != nullptr && ::GetFocus() != edit) ::SetFocus(edit);
    }
    return;
  }
  CControlUI* old = m_pFocus;
  // Cleared before the old control hears of it, so a handler that calls back into the manager does
  // not find the focus still on that control.
  m_pFocus = nullptr;
  if (old != nullptr) {
    old->SetFocusedState(false);
    SendEventTo(old, UIEVENT_KILLFOCUS);
  }
  // A control that is hidden or disabled leaves the focus nowhere. The system's focus is then
  // moved from a child window to this one, or keys would go on reaching the native edit.
  if (control == nullptr || !control->IsVisible() || !control->IsEnabled()) {
    if (m_hWndPaint != nullptr && ::GetFocus() != m_hWndPaint &&
        ::IsChild(m_hWndPaint, ::GetFocus()))
      ::SetFocus(m_hWndPaint);
    return;
  }
  // Stored before the system's focus moves, because Windows reports that move during the call: the
  // EN_SETFOCUS of an edit comes back through MessageHandler, which finds the focus already right
  // and does not start again.
  m_pFocus = control;
  control->SetFocusedState(true);
  HWND target = m_hWndPaint;
  if (auto* edit = static_cast<CEditUI*>(control->GetInterface(L"Edit"))) {
    if (edit->GetNativeWindow() != nullptr) target = edit->GetNativeWindow();
  }
  if (target != nullptr && ::GetFocus() != target) ::SetFocus(target);
  SendEventTo(control, UIEVENT_SETFOCUS);
  // Readers take a focus event only for what has the system's focus too.
  const HWND focus = ::GetFocus();
  if (focus != nullptr && (focus == m_hWndPaint || ::IsChild(m_hWndPaint, focus)))
    NotifyAccessible(EVENT_OBJECT_FOCUS, control);
}

void CPaintManagerUI::NotifyAccessible(DWORD event, CControlUI* control) {
  m_accessibility.Notify(event, control);
}

LRESULT CPaintManagerUI::AnswerGetObject(HWND hwnd, WPARAM wParam, CControlUI* control) {
  // The objects live in this thread's apartment; Windows wants one joined
  // before LresultFromObject (Wine does not).
  if (!m_comApartment) m_comApartment = Utils::InitializeComApartment();
  return m_accessibility.AnswerGetObject(hwnd, wParam, control);
}

// The Tab order is the order of the tree, parents before children. A hidden control hides its
// whole branch, whereas a disabled or empty one is only left out itself and its children are still
// visited.
void CPaintManagerUI::CollectTabStops(CControlUI* control,
                                      std::vector<CControlUI*>& out) const {
  if (control == nullptr || !control->IsVisible()) return;
  if ((control->GetControlFlags() & UIFLAG_TABSTOP) != 0 && control->IsEnabled() &&
      control->GetWidth() > 0 && control->GetHeight() > 0)
    out.push_back(control);
  for (int i = 0; i < control->GetCount(); ++i) CollectTabStops(control->GetItemAt(i), out);
}

bool CPaintManagerUI::SetNextTabControl(bool forward) {
  // CollectTabStops leaves out controls without width or height, so the sizes have to be current
  // first.
  if (m_bUpdateNeeded) UpdateLayout();
  std::vector<CControlUI*> stops;
  CollectTabStops(m_pRoot, stops);
  if (stops.empty()) return false;
  const auto it = std::find(stops.begin(), stops.end(), m_pFocus);
  size_t next = 0;
  if (it == stops.end()) {
    next = forward ? 0 : stops.size() - 1;
  } else {
    const size_t index = static_cast<size_t>(it - stops.begin());
    // Adding the size before subtracting keeps the unsigned value from going below zero: with 3
    // stops, going back from index 0 gives (0 + 3 - 1) % 3 = 2, the last one.
    next = forward ? (index + 1) % stops.size() : (index + stops.size() - 1) % stops.size();
  }
  m_bFocusCue = true;
  SetFocus(stops[next]);
  return true;
}

// Gives the focus with the same cue as a Tab step; a mouse press clears that cue. The extra
// Invalidate is needed when the control already has the focus, since SetFocus then returns early
// and the cue would not be drawn.
void CPaintManagerUI::SetFocusShown(CControlUI* control) {
  m_bFocusCue = true;
  SetFocus(control);
  if (control != nullptr) control->Invalidate();
}

// Only sets a mark and asks for a repaint, so many changes in a row cost one layout.
void CPaintManagerUI::NeedUpdate() {
  m_bUpdateNeeded = true;
  Invalidate();
}

void CPaintManagerUI::UpdateLayout() {
  // Cleared before the layout runs, so a control that calls NeedUpdate while being placed gets
  // another layout instead of having its request wiped out.
  m_bUpdateNeeded = false;
  if (m_pRoot == nullptr || m_hWndPaint == nullptr) return;
  RECT client;
  ::GetClientRect(m_hWndPaint, &client);
  // A minimised window has an empty client area; the controls then keep their last positions until
  // WM_SIZE asks for a new layout.
  if (client.right <= client.left || client.bottom <= client.top) return;
  m_pRoot->SetPos(client, false);
}

void CPaintManagerUI::Invalidate() {
  if (m_hWndPaint != nullptr) ::InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

void CPaintManagerUI::Invalidate(const RECT& rc) {
  if (m_hWndPaint != nullptr) ::InvalidateRect(m_hWndPaint, &rc, FALSE);
}

void CPaintManagerUI::Render(HDC hDC, const RECT& rcPaint) {
  // Layout is a step of its own, done before any painting starts.
  if (m_bUpdateNeeded) UpdateLayout();
  if (m_pRoot == nullptr) {
    ::FillRect(hDC, &rcPaint, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    return;
  }
  // Saved so that the clip set here, and whatever the controls leave selected or changed in the
  // DC, does not carry over to the next band or to the caller.
  const int saved = ::SaveDC(hDC);
  ::IntersectClipRect(hDC, rcPaint.left, rcPaint.top, rcPaint.right, rcPaint.bottom);
  m_pRoot->DoPaint(hDC, rcPaint);
  ::RestoreDC(hDC, saved);
}

// Rows of the window drawn at a time: the offscreen bitmap is one band of
// about this many pixels, reused down the area to paint, so a large window
// (or one at 150 %) is not held twice in memory for its double buffering.
static constexpr LONG kBandPixels = 64 * 1024;

void CPaintManagerUI::Paint() {
  PAINTSTRUCT ps;
  const Utils::unique_paint_dc paintDc = Utils::BeginPaintDc(m_hWndPaint, ps);
  const HDC hdc = paintDc.get();
  RECT client;
  ::GetClientRect(m_hWndPaint, &client);
  if (client.right <= 0 || client.bottom <= 0 || ::IsRectEmpty(&ps.rcPaint)) return;
  // A band is as wide as the client area: at 1920 pixels it has 65536 / 1920 = 34 rows. The lower
  // bound of 1 covers widths beyond kBandPixels, and the test above keeps the divisor from being
  // 0.
  const SIZE band = {client.right,
                     std::min<LONG>(client.bottom, std::max<LONG>(1, kBandPixels / client.right))};
  if (!m_hDcOffscreen || band.cx != m_szOffscreen.cx || band.cy != m_szOffscreen.cy) {
    // The bitmap is deselected before the DC and the bitmap are freed, since GDI does not delete a
    // bitmap that is selected into a DC.
    m_offscreenSelection.reset();
    m_hDcOffscreen.reset();
    m_hbmpOffscreen.reset();
    m_offscreenBits = nullptr;
    m_hbmpOffscreen.reset(CreateTopDownDib(band.cx, band.cy, &m_offscreenBits));
    // The DC is null at this point, so the next paint tries to build both again.
    if (!m_hbmpOffscreen) return;
    m_hDcOffscreen.reset(::CreateCompatibleDC(hdc));
    m_offscreenSelection = Utils::SelectInto(m_hDcOffscreen.get(), m_hbmpOffscreen.get());
    m_szOffscreen = band;
  }
  const HDC offscreen = m_hDcOffscreen.get();
  // Covers only the area to paint: 100 rows from 0 in bands of 34 are drawn as 0 to 34, 34 to 68
  // and 68 to 100. The first Render does any pending layout.
  for (LONG top = ps.rcPaint.top; top < ps.rcPaint.bottom; top += band.cy) {
    const RECT rows = {ps.rcPaint.left, top, ps.rcPaint.right,
                       std::min<LONG>(ps.rcPaint.bottom, top + band.cy)};
    // Black where nothing paints, as a fresh whole-window bitmap would be.
    ::GdiFlush();
    // The bitmap's memory is written directly, so GDI's batched drawing has to be finished first;
    // otherwise it could land on top of the cleared rows.
    std::memset(m_offscreenBits, 0, static_cast<size_t>(band.cx) * band.cy * 4);
    // The band shows the window's rows from `top` on.
    ::SetViewportOrgEx(offscreen, 0, -top, nullptr);
    // The controls draw in window coordinates: the shifted origin puts the window's row `top` on
    // the bitmap's row 0. It is set back before the copy, which therefore reads from row 0.
    // Columns are not shifted, so the copy starts at rows.left in both.
    Render(offscreen, rows);
    ::SetViewportOrgEx(offscreen, 0, 0, nullptr);
    ::BitBlt(hdc, rows.left, rows.top, rows.right - rows.left, rows.bottom - rows.top, offscreen,
             rows.left, 0, SRCCOPY);
  }
}

// Sends the leave event to the old control before the enter event to the new one, and nothing when
// the control is the same, so moves within a control do not repeat the enter event.
void CPaintManagerUI::SetHot(CControlUI* control, POINT pt) {
  if (control == m_pEventHover) return;
  TEventUI event;
  event.ptMouse = pt;
  event.dwTimestamp = ::GetTickCount();
  if (m_pEventHover != nullptr) {
    event.Type = UIEVENT_MOUSELEAVE;
    event.pSender = m_pEventHover;
    m_pEventHover->Event(event);
  }
  m_pEventHover = control;
  if (control != nullptr) {
    event.Type = UIEVENT_MOUSEENTER;
    event.pSender = control;
    control->Event(event);
  }
}

// Tab counts as handled even when there is no stop to go to. Other keys go to the focused control
// and count as handled whatever it does with them; without a focus they are left to the caller.
// The chKey member carries the virtual key code here, not a typed character.
bool CPaintManagerUI::OnKeyDown(WPARAM key) {
  if (key == VK_TAB) {
    SetNextTabControl(::GetKeyState(VK_SHIFT) >= 0);
    return true;
  }
  if (m_pFocus == nullptr) return false;
  TEventUI event;
  event.Type = UIEVENT_KEYDOWN;
  event.pSender = m_pFocus;
  event.chKey = static_cast<wchar_t>(key);
  event.wParam = key;
  event.dwTimestamp = ::GetTickCount();
  m_pFocus->Event(event);
  return true;
}

// The list lets the manager find the control that belongs to a native edit window and tell edits
// about a new DPI. An edit must be unregistered before it is freed.
void CPaintManagerUI::RegisterEdit(CEditUI* edit) {
  if (std::find(m_edits.begin(), m_edits.end(), edit) == m_edits.end()) m_edits.push_back(edit);
}

void CPaintManagerUI::UnregisterEdit(CEditUI* edit) {
  m_edits.erase(std::remove(m_edits.begin(), m_edits.end(), edit), m_edits.end());
}

// True means that `lRes` is the answer and the message is finished. False leaves it to the caller,
// even where work was done here, as for mouse messages and WM_SIZE.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                     LRESULT& lRes) {
  if (m_hWndPaint == nullptr) return false;
  for (IMessageFilterUI* filter : std::vector<IMessageFilterUI*>(m_filters)) {
    bool handled = false;
    const LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = result;
      return true;
    }
  }
  switch (uMsg) {
    case kAsyncNotifyMessage:
      DeliverQueuedNotifications();
      lRes = 0;
      return true;
    case WM_ERASEBKGND:
      // Claims the background as erased: Paint covers the whole area from its bitmap, and erasing
      // first would flicker.
      lRes = 1;
      return true;
    case WM_PAINT:
      Paint();
      lRes = 0;
      return true;
    case WM_PRINTCLIENT: {
      RECT client;
      ::GetClientRect(m_hWndPaint, &client);
      Render(reinterpret_cast<HDC>(wParam), client);
      lRes = 0;
      return true;
    }
    case WM_SIZE:
      NeedUpdate();
      return false;
    case WM_TIMER:
      // Runs over a copy because the control may set or kill timers while it handles the event.
      // The control receives its own id, not the number used with Windows.
      for (const TimerInfo& timer : std::vector<TimerInfo>(m_timers)) {
        if (timer.localId != wParam) continue;
        SendEventTo(timer.sender, UIEVENT_TIMER, {0, 0}, timer.id, lParam);
        lRes = 0;
        return true;
      }
      return false;
    case WM_MOUSEMOVE: {
      const POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (!m_bMouseTracking) {
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_hWndPaint, 0};
        m_bMouseTracking = ::TrackMouseEvent(&tme) != FALSE;
      }
      CControlUI* control = FindControl(pt);
      if (control != nullptr && !control->IsEnabled()) control = nullptr;
      // While a button is held the hover stays where it was, and the pressed control gets the
      // moves even when the pointer is outside it.
      if (m_pEventClick == nullptr) SetHot(control, pt);
      if (m_pEventClick != nullptr) {
        SendEventTo(m_pEventClick, UIEVENT_MOUSEMOVE, pt);
      }
      return false;
    }
    case WM_MOUSELEAVE:
      // Windows ends the tracking once it has sent this message, so the next move has to ask for
      // it again.
      m_bMouseTracking = false;
      if (m_pEventClick == nullptr) SetHot(nullptr, {-1, -1});
      return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      CControlUI* control = FindControl(pt);
      if (control == nullptr || !control->IsEnabled()) return false;
      ::SetCapture(m_hWndPaint);
      m_pEventClick = control;
      m_bFocusCue = false;
      // A press on a control that is not a tab stop takes the focus away from the one that had it.
      if ((control->GetControlFlags() & UIFLAG_TABSTOP) != 0) {
        SetFocus(control);
      } else if (m_pFocus != nullptr) {
        SetFocus(nullptr);
      }
      SendEventTo(control, uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, pt,
                  wParam);
      return false;
    }
    case WM_LBUTTONUP: {
      const POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      CControlUI* control = m_pEventClick;
      // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED during the
      // call, and that branch would otherwise send the control a second release at {-1, -1}.
      m_pEventClick = nullptr;
      if (::GetCapture() == m_hWndPaint) ::ReleaseCapture();
      if (control == nullptr) return false;
      SendEventTo(control, UIEVENT_BUTTONUP, pt, wParam);
      // The button may have closed or rebuilt the window; the hot control
      // follows on the next mouse move.
      return false;
    }
    case WM_KEYDOWN:
      if (OnKeyDown(wParam)) {
        lRes = 0;
        return true;
      }
      return false;
    case WM_SETFOCUS:
      // Back from a box or another window: the focus is where it was.
      if (m_pFocus == nullptr && m_pFocusToRestore != nullptr) {
        ControlBack(m_pFocusToRestore);
      } else if (m_pFocus != nullptr) {
        // The toolkit's focus on an edit means that its native window should have the system's
        // focus, so it is passed on. For other controls the event for readers is sent here,
        // because the toolkit's focus did not change and SetFocus is not run.
        auto* edit = static_cast<CEditUI*>(m_pFocus->GetInterface(L"Edit"));
        if (edit != nullptr && edit->GetNativeWindow() != nullptr) {
          ::SetFocus(edit->GetNativeWindow());
        } else {
          NotifyAccessible(EVENT_OBJECT_FOCUS, m_pFocus);
        }
      }
      return false;
    case WM_GETOBJECT:
      // OBJID_CLIENT is negative, and on 64-bit Windows the upper half of lParam may or may not
      // carry its sign, so only the low 32 bits are compared.
      if (static_cast<DWORD>(lParam) != static_cast<DWORD>(OBJID_CLIENT)) return false;
      lRes = AnswerGetObject(m_hWndPaint, wParam, nullptr);
      return lRes != 0;
    case CAccessibility::kActionMessage:
      m_accessibility.RunPostedAction(wParam);
      lRes = 0;
      return true;
    case WM_DESTROY:
      m_accessibility.Disconnect();
      return false;
    case WM_COMMAND:
      // An edit can take the system's focus by itself, for instance when its native window is
      // clicked and this window sees no press. The toolkit's focus follows it here. A zero lParam
      // means a menu or an accelerator.
      if (HIWORD(wParam) == EN_SETFOCUS && lParam != 0) {
        for (CEditUI* edit : m_edits) {
          if (edit->GetNativeWindow() == reinterpret_cast<HWND>(lParam)) {
            if (m_pFocus != edit) SetFocus(edit);
            break;
          }
        }
      }
      return false;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      // Read-only and disabled edits ask for their colours with WM_CTLCOLORSTATIC, so both
      // messages are answered alike. Native windows that belong to no registered edit are left to
      // the caller.
      for (CEditUI* edit : m_edits) {
        if (edit->GetNativeWindow() == reinterpret_cast<HWND>(lParam)) {
          lRes = edit->OnCtlColor(reinterpret_cast<HDC>(wParam));
          return true;
        }
      }
      return false;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
      // The capture went to this window itself, so a press that has begun goes on.
      if (uMsg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lParam) == m_hWndPaint)
        return false;
      if (m_pEventClick != nullptr) {
        CControlUI* control = m_pEventClick;
        // Cleared before the event, so that the press is ended once even if the handler causes
        // another of these messages. The release is reported at {-1, -1}, a point outside the
        // client area.
        m_pEventClick = nullptr;
        SendEventTo(control, UIEVENT_BUTTONUP, {-1, -1});
      }
      return false;
    default:
      return false;
  }
}

}  // namespace DuiLib
