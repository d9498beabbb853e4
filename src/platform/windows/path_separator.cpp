/*
 * Windows separates folders in a path with a backslash.
 */
#include "platform/path_separator.h"

namespace corvane::platform {

char folder_separator() { return '\\'; }

}  // namespace corvane::platform
