/*
 * Gives the data folder as one fixed absolute path, regardless of user, environment or arguments.
 */
#include "platform/data_folder.h"

namespace corvane::platform {

std::filesystem::path data_folder() { return std::filesystem::path(L"D:\\claude-memory"); }

}  // namespace corvane::platform
