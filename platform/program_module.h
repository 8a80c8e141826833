// A module of this program family (a shared object the program opens itself), found beside
// the running program (build tree, portable copies) or in its installed folder.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Opens the module fileName from the running program's folder, else from installedDir
// (relative to that folder), and returns the address of its entry symbol. The module stays
// open until the process ends. nullptr when none opens or has the entry; error then says why.
void* OpenModuleEntry(const std::string& fileName, const std::filesystem::path& installedDir,
                      const char* entry, std::string* error);

}  // namespace platform
