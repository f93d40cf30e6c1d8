// Misuses the standard library one way per run, for the test of the
// installer's quiet logic errors (built twice: with them and, as the
// reference, with the run time's own helpers):
//   logic_error_probe at|substr|reserve|null|vector   the misuse, uncaught
//   logic_error_probe alloc|array                     an allocator past its
//       limit; prints "caught bad_alloc" and ends with 0 when caught
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

volatile size_t far = 5;

void Misuse(const wchar_t* how) {
  if (std::wcscmp(how, L"at") == 0) std::wstring().at(far);
  if (std::wcscmp(how, L"substr") == 0) std::string("ab").substr(far);
  if (std::wcscmp(how, L"reserve") == 0) std::string().reserve(std::string().max_size() + far);
  if (std::wcscmp(how, L"null") == 0) std::string(static_cast<const char*>(nullptr) + far - 5);
  if (std::wcscmp(how, L"vector") == 0) std::vector<int>(2).at(far);
  if (std::wcscmp(how, L"alloc") == 0) static_cast<void>(std::allocator<int>().allocate(0x20000000u + far));
  if (std::wcscmp(how, L"array") == 0) static_cast<void>(std::allocator<int>().allocate(0x40000000u + far));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  try {
    Misuse(argv[1]);
  } catch (const std::bad_alloc&) {
    std::puts("caught bad_alloc");
    return 0;
  }
  std::puts("no misuse");
  return 1;
}
