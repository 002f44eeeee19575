#pragma once
// libsmbclient, loaded the first time a share is used. Linked at start, its
// hundred libraries would cost every start of the programs about 13 MiB and
// 80 ms, shares or not.

#include <libsmbclient.h>

#include <mutex>

namespace namoru {

// The functions of libsmbclient that the SMB backend calls, under their own
// names without the "smbc_" prefix.
struct SmbClientLibrary {
  decltype(&::smbc_new_context) new_context;
  decltype(&::smbc_init_context) init_context;
  decltype(&::smbc_free_context) free_context;
  decltype(&::smbc_setDebug) setDebug;
  decltype(&::smbc_setTimeout) setTimeout;
  decltype(&::smbc_setOptionUserData) setOptionUserData;
  decltype(&::smbc_getOptionUserData) getOptionUserData;
  decltype(&::smbc_setOptionProtocols) setOptionProtocols;
  decltype(&::smbc_setOptionFullTimeNames) setOptionFullTimeNames;
  decltype(&::smbc_setOptionCaseSensitive) setOptionCaseSensitive;
  decltype(&::smbc_setOptionNoAutoAnonymousLogin) setOptionNoAutoAnonymousLogin;
  decltype(&::smbc_setOptionUseKerberos) setOptionUseKerberos;
  decltype(&::smbc_setOptionUseCCache) setOptionUseCCache;
  decltype(&::smbc_setOptionFallbackAfterKerberos) setOptionFallbackAfterKerberos;
  decltype(&::smbc_setOptionDebugToStderr) setOptionDebugToStderr;
  decltype(&::smbc_setFunctionAuthDataWithContext) setFunctionAuthDataWithContext;
  decltype(&::smbc_getFunctionStat) getFunctionStat;
  decltype(&::smbc_getFunctionOpendir) getFunctionOpendir;
  decltype(&::smbc_getFunctionReaddirPlus2) getFunctionReaddirPlus2;
  decltype(&::smbc_getFunctionClosedir) getFunctionClosedir;
  decltype(&::smbc_getFunctionSetxattr) getFunctionSetxattr;
  decltype(&::smbc_getFunctionChmod) getFunctionChmod;
  decltype(&::smbc_getFunctionOpen) getFunctionOpen;
  decltype(&::smbc_getFunctionClose) getFunctionClose;
  decltype(&::smbc_getFunctionRead) getFunctionRead;
  decltype(&::smbc_getFunctionLseek) getFunctionLseek;
  decltype(&::smbc_getFunctionUnlink) getFunctionUnlink;
  decltype(&::smbc_getFunctionRename) getFunctionRename;
  decltype(&::smbc_getFunctionMkdir) getFunctionMkdir;
  decltype(&::smbc_getFunctionFstat) getFunctionFstat;
  decltype(&::smbc_version) version;
  // Whether contexts may be used on several threads at once (each by one).
  bool threads = false;
  // Held while a context is made, set up or freed: the library counts its
  // contexts in shared state (and would shut itself down at none).
  mutable std::mutex contexts;
};

// The library, loaded on the first call; nothing when it cannot be loaded
// or lacks one of the functions (then every later call says so at once).
const SmbClientLibrary* SmbClient();

}  // namespace namoru
