#include "SmbClientLibrary.h"

#include <dlfcn.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace namoru {

namespace {

template <typename F>
bool Find(void* library, const char* name, F* into) {
  void* symbol = ::dlsym(library, name);
  *into = reinterpret_cast<F>(symbol);
  return symbol != nullptr;
}

// Samba's own table of thread functions (lib/util/smb_threads.h): locks and
// thread-local slots for the library's stack of temporary memory, which is
// otherwise one for the whole process. Not in the public header; its layout is
// the one of the library versions it was checked against.
enum SambaLockType { kSambaLock = 1, kSambaUnlock };
struct SambaThreadFunctions {
  int (*createMutex)(const char* name, void** lock, const char* location);
  void (*destroyMutex)(void* lock, const char* location);
  int (*lockMutex)(void* lock, int type, const char* location);
  int (*createTls)(const char* name, void** key, const char* location);
  void (*destroyTls)(void** key, const char* location);
  int (*setTls)(void* key, const void* value, const char* location);
  void* (*getTls)(void* key, const char* location);
};

// The library's thread-local slots: a slot is a number, never given twice, and
// each thread keeps its own value of each.
std::atomic<std::uintptr_t> nextSlot{1};

std::unordered_map<std::uintptr_t, const void*>& SlotValues() {
  thread_local std::unordered_map<std::uintptr_t, const void*> values;
  return values;
}

const SambaThreadFunctions kPosixThreads = {
    [](const char*, void** lock, const char*) {
      auto* m = new pthread_mutex_t;
      pthread_mutex_init(m, nullptr);
      *lock = m;
      return 0;
    },
    [](void* lock, const char*) {
      pthread_mutex_destroy(static_cast<pthread_mutex_t*>(lock));
      delete static_cast<pthread_mutex_t*>(lock);
    },
    [](void* lock, int type, const char*) {
      auto* m = static_cast<pthread_mutex_t*>(lock);
      return type == kSambaUnlock ? pthread_mutex_unlock(m) : pthread_mutex_lock(m);
    },
    [](const char*, void** key, const char*) {
      *key = reinterpret_cast<void*>(nextSlot.fetch_add(1));
      return 0;
    },
    [](void** key, const char*) {
      SlotValues().erase(reinterpret_cast<std::uintptr_t>(*key));
      *key = nullptr;
    },
    [](void* key, const void* value, const char*) {
      if (!key) return EINVAL;
      SlotValues()[reinterpret_cast<std::uintptr_t>(key)] = value;
      return 0;
    },
    // Asked before the slot is made (the library then makes it).
    [](void* key, const char*) -> void* {
      const auto& values = SlotValues();
      const auto it = values.find(reinterpret_cast<std::uintptr_t>(key));
      return it == values.end() ? nullptr : const_cast<void*>(it->second);
    },
};

// Hands the library the thread functions, before any context exists, where
// its version is one whose table is known; otherwise contexts stay on one thread.
bool UseThreads(void* library, const char* version) {
  if (!version || std::strncmp(version, "4.17.", 5) != 0) return false;
  int (*set)(const SambaThreadFunctions*) = nullptr;
  if (!Find(library, "smb_thread_set_functions", &set)) return false;
  return set(&kPosixThreads) == 0;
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
      Find(library, "smbc_getFunctionRead", &f.getFunctionRead) &&
      Find(library, "smbc_getFunctionLseek", &f.getFunctionLseek) &&
      Find(library, "smbc_getFunctionUnlink", &f.getFunctionUnlink) &&
      Find(library, "smbc_getFunctionRename", &f.getFunctionRename) &&
      Find(library, "smbc_getFunctionMkdir", &f.getFunctionMkdir) &&
      Find(library, "smbc_getFunctionFstat", &f.getFunctionFstat) &&
      Find(library, "smbc_version", &f.version);
  if (!all) {
    std::fprintf(stderr, "namoru: libsmbclient: %s\n", ::dlerror());
    return nullptr;  // the library stays loaded: some of its functions may be in use
  }
  f.threads = UseThreads(library, f.version());
  // One context kept for the life of the process: the library never shuts
  // its shared state down under contexts still in use on other threads.
  if (SMBCCTX* keeper = f.new_context()) {
    f.setDebug(keeper, 0);
    f.setOptionDebugToStderr(keeper, 1);  // never into the result lines on standard output
    if (!f.init_context(keeper)) f.free_context(keeper, 0);
  }
  return &f;
}

}  // namespace

const SmbClientLibrary* SmbClient() {
  static const SmbClientLibrary* const library = Load();
  return library;
}

}  // namespace namoru
