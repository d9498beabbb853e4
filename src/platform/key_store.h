#pragma once
// The protected store of the page's API key: at most one key, for the current user, kept only in a
// form the operating system protects for that user (the Secret Service on Linux, DPAPI on
// Windows). The key is never written in plain text, never logged and never part of an error text.

#include <optional>
#include <string>

#include "common/result.h"

namespace corvane::platform {

// The stored key exactly as it was stored, or nullopt when none is stored, when the stored form
// cannot be turned back into the key, or when the store cannot be reached.
std::optional<std::string> load_api_key();

// Replaces the stored key with `key`, unchanged; the empty text removes the stored key (removing
// when none is stored is no error). On failure the error text is the system's and the previous key
// stays as it was.
Status store_api_key(const std::string& key);

}  // namespace corvane::platform
