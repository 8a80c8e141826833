/*
 * Tries two paths in turn, beside the executable and then under its installed folder, and returns
 * the first entry address it finds; error holds the last failure.
 */
#include "platform/program_module.h"

#include <dlfcn.h>

#include "platform/executable_dir.h"

namespace platform {

void* OpenModuleEntry(const std::string& fileName, const std::filesystem::path& installedDir,
                      const char* entry, std::string* error) {
    const std::filesystem::path programDir = ExecutableDir();
    *error = "no module " + fileName;
    for (const std::filesystem::path& candidate :
         {programDir / fileName, programDir / installedDir / fileName}) {
        std::error_code missing;
        // A missing candidate is skipped without changing error, so "no module" stays when neither
        // path exists.
        if (!std::filesystem::is_regular_file(candidate, missing)) continue;
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (void* address = module ? dlsym(module, entry) : nullptr) return address;
        *error = dlerror();
    }
    return nullptr;
}

}  // namespace platform
