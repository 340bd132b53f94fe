// SPDX-License-Identifier: MIT
#include "platform/printer/cups_library.h"

#include <dlfcn.h>

namespace korbilan {
namespace {

// The name carries the ABI version; the plain libcups.so usually comes only with development
// packages.
constexpr const char* kLibrary = "libcups.so.2";

template <typename Function>
bool find(void* handle, const char* name, Function& function, std::string& why) {
  // The type comes from the table member passed in, not from the symbol, so a name paired with the
  // wrong member would compile and then be called with the wrong signature.
  function = reinterpret_cast<Function>(dlsym(handle, name));
  if (function == nullptr) why = std::string(kLibrary) + " has no " + name;
  return function != nullptr;
}

struct Loaded {
  CupsLibrary library{};
  bool usable = false;
  std::string why;
};

Loaded load() {
  Loaded loaded;
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    loaded.why = "the print library " + std::string(kLibrary) + " cannot be loaded" +
                 (error != nullptr ? std::string(": ") + error : std::string());
    return loaded;
  }
  CupsLibrary& l = loaded.library;
  std::string& why = loaded.why;
  loaded.usable =
      find(handle, "cupsServer", l.server, why) && find(handle, "ippPort", l.port, why) &&
      find(handle, "cupsEncryption", l.encryption, why) &&
      find(handle, "httpConnect2", l.connect, why) &&
      find(handle, "httpSetTimeout", l.setTimeout, why) &&
      find(handle, "httpClose", l.close, why) && find(handle, "httpError", l.error, why) &&
      find(handle, "cupsGetNamedDest", l.getNamedDest, why) &&
      find(handle, "cupsFreeDests", l.freeDests, why) &&
      find(handle, "cupsGetOption", l.getOption, why) &&
      find(handle, "cupsAddOption", l.addOption, why) &&
      find(handle, "cupsFreeOptions", l.freeOptions, why) &&
      find(handle, "cupsUser", l.user, why) &&
      find(handle, "cupsEncodeOptions2", l.encodeOptions, why) &&
      find(handle, "cupsStartDocument", l.startDocument, why) &&
      find(handle, "cupsWriteRequestData", l.writeRequestData, why) &&
      find(handle, "cupsFinishDocument", l.finishDocument, why) &&
      find(handle, "httpClearFields", l.clearFields, why) &&
      find(handle, "httpSetField", l.setField, why) &&
      find(handle, "httpSetLength", l.setLength, why) && find(handle, "httpPost", l.post, why) &&
      find(handle, "ippLength", l.length, why) && find(handle, "ippWrite", l.write, why) &&
      find(handle, "httpFlushWrite", l.flushWrite, why) &&
      find(handle, "cupsGetResponse", l.getResponse, why) &&
      find(handle, "cupsGetJobs2", l.getJobs, why) &&
      find(handle, "cupsFreeJobs", l.freeJobs, why) &&
      find(handle, "cupsLastErrorString", l.lastErrorString, why) &&
      find(handle, "cupsLastError", l.lastError, why) &&
      find(handle, "cupsSetPasswordCB2", l.setPasswordCallback, why) &&
      find(handle, "ippAddStrings", l.addStrings, why) &&
      find(handle, "ippNewRequest", l.newRequest, why) &&
      find(handle, "httpAssembleURIf", l.assembleUri, why) &&
      find(handle, "ippAddString", l.addString, why) &&
      find(handle, "cupsDoRequest", l.doRequest, why) &&
      find(handle, "ippGetStatusCode", l.statusCode, why) &&
      find(handle, "ippFindAttribute", l.findAttribute, why) &&
      find(handle, "ippGetInteger", l.getInteger, why) &&
      find(handle, "ippGetBoolean", l.getBoolean, why) &&
      find(handle, "ippGetString", l.getString, why) &&
      find(handle, "ippGetCount", l.getCount, why) &&
      find(handle, "ippDelete", l.deleteMessage, why);
  // Kept loaded for the rest of the run: the functions stay in use.
  return loaded;
}

}  // namespace

const CupsLibrary* cupsLibrary(std::string& why) {
  // Initialised once, even with several threads calling; a failed load is not tried again.
  static const Loaded loaded = load();
  // Overwritten on each call, and empty after a successful load.
  why = loaded.why;
  return loaded.usable ? &loaded.library : nullptr;
}

}  // namespace korbilan
