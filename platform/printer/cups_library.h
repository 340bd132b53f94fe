// SPDX-License-Identifier: MIT
// The print library, loaded when a print queue is first asked for (dlopen
// of libcups.so.2), so that a run that prints to no queue, and --help, never
// pay for its load. The header gives the types; the functions come from the
// loaded library.
#pragma once

#include <cups/cups.h>

#include <string>

namespace korbilan {

struct CupsLibrary {
  decltype(&::cupsServer) server;
  decltype(&::ippPort) port;
  decltype(&::cupsEncryption) encryption;
  decltype(&::httpConnect2) connect;
  decltype(&::httpSetTimeout) setTimeout;
  decltype(&::httpClose) close;
  decltype(&::httpError) error;
  decltype(&::cupsGetNamedDest) getNamedDest;
  decltype(&::cupsFreeDests) freeDests;
  decltype(&::cupsGetOption) getOption;
  decltype(&::cupsAddOption) addOption;
  decltype(&::cupsFreeOptions) freeOptions;
  decltype(&::cupsUser) user;
  decltype(&::cupsEncodeOptions2) encodeOptions;
  decltype(&::cupsStartDocument) startDocument;
  decltype(&::cupsWriteRequestData) writeRequestData;
  decltype(&::cupsFinishDocument) finishDocument;
  decltype(&::httpClearFields) clearFields;
  decltype(&::httpSetField) setField;
  decltype(&::httpSetLength) setLength;
  decltype(&::httpPost) post;
  decltype(&::ippLength) length;
  decltype(&::ippWrite) write;
  decltype(&::httpFlushWrite) flushWrite;
  decltype(&::cupsGetResponse) getResponse;
  decltype(&::cupsGetJobs2) getJobs;
  decltype(&::cupsFreeJobs) freeJobs;
  decltype(&::cupsLastErrorString) lastErrorString;
  decltype(&::cupsLastError) lastError;
  decltype(&::cupsSetPasswordCB2) setPasswordCallback;
  decltype(&::ippAddStrings) addStrings;
  decltype(&::ippNewRequest) newRequest;
  decltype(&::httpAssembleURIf) assembleUri;
  decltype(&::ippAddString) addString;
  decltype(&::cupsDoRequest) doRequest;
  decltype(&::ippGetStatusCode) statusCode;
  decltype(&::ippFindAttribute) findAttribute;
  decltype(&::ippGetInteger) getInteger;
  decltype(&::ippGetBoolean) getBoolean;
  decltype(&::ippGetString) getString;
  decltype(&::ippGetCount) getCount;
  decltype(&::ippDelete) deleteMessage;
};

// The library, loaded once; nothing, with why set to the loader's words,
// when it cannot be loaded.
const CupsLibrary* cupsLibrary(std::string& why);

}  // namespace korbilan
