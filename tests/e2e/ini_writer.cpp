// Rewrites one key of a profile file forever, for the kill test: ini_writer FILE.
// Value n is "v<n>-" followed by n % 300 "x", so a torn file cannot pass for a whole one.
#include <string>

#include "settings/profile_file.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const settings::ProfileFile file(argv[1]);
    for (long n = 1;; ++n)
        file.WriteString("Settings", "Host",
                         "v" + std::to_string(n) + "-" + std::string(n % 300, 'x'));
}
