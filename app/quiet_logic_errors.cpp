// The C++ run time raises std::logic_error and its kin (length_error,
// out_of_range, invalid_argument, ...) through these helpers when a library
// call is misused. Nothing in the installer catches them, so today such a
// throw always ends the process through std::terminate, without unwinding.
// These definitions take the run time's place at link time and end the
// process there at once through the same handler: building the exception
// would bring in its reference-counted message string and the run time's
// whole instantiation of it (about 70 KB of the installer). The exceptions
// without a message are still thrown: std::bad_alloc is caught where large
// input is converted.
#include <bits/functexcept.h>

#include <exception>
#include <new>
#include <typeinfo>

namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }

void __throw_logic_error(const char*) { terminate(); }
void __throw_domain_error(const char*) { terminate(); }
void __throw_invalid_argument(const char*) { terminate(); }
void __throw_length_error(const char*) { terminate(); }
void __throw_out_of_range(const char*) { terminate(); }
void __throw_out_of_range_fmt(const char*, ...) { terminate(); }
void __throw_runtime_error(const char*) { terminate(); }
void __throw_range_error(const char*) { terminate(); }
void __throw_overflow_error(const char*) { terminate(); }
void __throw_underflow_error(const char*) { terminate(); }

}  // namespace std
