/*
 * Resolves library functions by name, opening the library on the first request. One process-wide
 * mutex covers all library objects, so concurrent first calls load a library once.
 */
#include "core/on_demand/on_demand_library.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>

#include "core/on_demand/library_messages.h"

namespace tarnwick::on_demand {
namespace {

std::mutex& loading() {
  static std::mutex m;
  return m;
}

std::string lastError() {
  const char* e = ::dlerror();
  return e ? e : "unknown error";
}

}  // namespace

void* OnDemandLibrary::symbol(const char* name) {
  std::lock_guard lock(loading());
  if (!handle_) {
    // Before the library's constructors can print anything.
    routeLibraryMessages();
    // A failed load leaves the handle null, so the next call tries again.
    handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_GLOBAL);
    if (!handle_) {
      throw std::runtime_error(std::string("The ") + purpose_ + " (" + soname_ +
                               ") could not be loaded: " + lastError());
    }
    // Runs under the lock, so the callback must not call symbol() itself.
    if (loaded_) loaded_(handle_);
  }
  void* function = ::dlsym(handle_, name);
  if (!function) {
    throw std::runtime_error(std::string("The ") + purpose_ + " (" + soname_ + ") lacks " + name);
  }
  return function;
}

}  // namespace tarnwick::on_demand
