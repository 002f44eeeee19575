#include "SmbClientLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace namoru {

namespace {

template <typename F>
bool Find(void* library, const char* name, F* into) {
  void* symbol = ::dlsym(library, name);
  *into = reinterpret_cast<F>(symbol);
  return symbol != nullptr;
}

const SmbClientLibrary* Load() {
  // The library's own soname: the run-time package's, from the system's
  // library folders only.
  void* library = ::dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "namoru: libsmbclient: %s\n", ::dlerror());
    return nullptr;
  }
  static SmbClientLibrary f;
  const bool all =
      Find(library, "smbc_new_context", &f.new_context) && Find(library, "smbc_init_context", &f.init_context) &&
      Find(library, "smbc_free_context", &f.free_context) && Find(library, "smbc_setDebug", &f.setDebug) &&
      Find(library, "smbc_setTimeout", &f.setTimeout) &&
      Find(library, "smbc_setOptionUserData", &f.setOptionUserData) &&
      Find(library, "smbc_getOptionUserData", &f.getOptionUserData) &&
      Find(library, "smbc_setOptionProtocols", &f.setOptionProtocols) &&
      Find(library, "smbc_setOptionFullTimeNames", &f.setOptionFullTimeNames) &&
      Find(library, "smbc_setOptionCaseSensitive", &f.setOptionCaseSensitive) &&
      Find(library, "smbc_setOptionNoAutoAnonymousLogin", &f.setOptionNoAutoAnonymousLogin) &&
      Find(library, "smbc_setOptionUseKerberos", &f.setOptionUseKerberos) &&
      Find(library, "smbc_setOptionUseCCache", &f.setOptionUseCCache) &&
      Find(library, "smbc_setOptionFallbackAfterKerberos", &f.setOptionFallbackAfterKerberos) &&
      Find(library, "smbc_setOptionDebugToStderr", &f.setOptionDebugToStderr) &&
      Find(library, "smbc_setFunctionAuthDataWithContext", &f.setFunctionAuthDataWithContext) &&
      Find(library, "smbc_getFunctionStat", &f.getFunctionStat) &&
      Find(library, "smbc_getFunctionOpendir", &f.getFunctionOpendir) &&
      Find(library, "smbc_getFunctionReaddirPlus2", &f.getFunctionReaddirPlus2) &&
      Find(library, "smbc_getFunctionClosedir", &f.getFunctionClosedir) &&
      Find(library, "smbc_getFunctionSetxattr", &f.getFunctionSetxattr) &&
      Find(library, "smbc_getFunctionChmod", &f.getFunctionChmod) &&
      Find(library, "smbc_getFunctionOpen", &f.getFunctionOpen) &&
      Find(library, "smbc_getFunctionClose", &f.getFunctionClose) &&
      Find(library, "smbc_getFunctionUnlink", &f.getFunctionUnlink) &&
      Find(library, "smbc_getFunctionRename", &f.getFunctionRename) &&
      Find(library, "smbc_getFunctionMkdir", &f.getFunctionMkdir);
  if (!all) {
    std::fprintf(stderr, "namoru: libsmbclient: %s\n", ::dlerror());
    return nullptr;  // the library stays loaded: some of its functions may be in use
  }
  return &f;
}

}  // namespace

const SmbClientLibrary* SmbClient() {
  static const SmbClientLibrary* const library = Load();
  return library;
}

}  // namespace namoru
