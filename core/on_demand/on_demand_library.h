#pragma once
// A system library loaded on the first call into it rather than when the worker starts: the
// loader's time for poppler, librsvg or pango (about 10 ms each, with what they pull in) is
// spent only by the commands that use them. The few functions we call are defined with
// TARNWICK_ON_DEMAND, each forwarding to the library's own, found on first use.
#include <string>

namespace tarnwick::on_demand {

class OnDemandLibrary {
 public:
  // soname: "libpoppler-glib.so.8"; purpose: what the user is told it is for; loaded, when
  // given, runs once right after the library is loaded (with dlopen's handle).
  constexpr OnDemandLibrary(const char* soname, const char* purpose,
                            void (*loaded)(void* handle) = nullptr)
      : soname_(soname), purpose_(purpose), loaded_(loaded) {}

  // The library's own function; loads the library on first use. Throws std::runtime_error
  // naming the library when it or the function cannot be found.
  void* symbol(const char* name);

 private:
  const char* soname_;
  const char* purpose_;
  void (*loaded_)(void* handle);
  void* handle_ = nullptr;
};

}  // namespace tarnwick::on_demand

// Defines the C function name (as its header declares it: ret name params) to call the
// library's own. args names the parameters in order.
#define TARNWICK_ON_DEMAND(library, ret, name, params, args)                             \
  extern "C" ret name params {                                                           \
    static const auto real = reinterpret_cast<decltype(&name)>((library).symbol(#name)); \
    return real args;                                                                    \
  }
